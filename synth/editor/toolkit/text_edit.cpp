/*
 * Keeps one line of text with a caret index from 0 to the text's length, applies editing keys to
 * it and draws it with the caret.
 */
#include "toolkit/text_edit.h"

#include "toolkit/text.h"

namespace quillon::ui {

void CTextEdit::setText(std::string text) {
    // A text longer than the limit is cut to it, and the caret goes to the end.
    if (text.size() > m_nMaxLength) text.resize(m_nMaxLength);
    m_text = std::move(text);
    m_nCaret = m_text.size();
}

bool CTextEdit::key(const CKeyEvent& event) {
    switch (event.m_key) {
    case CKeyEvent::Text:
        for (char c : event.m_text) {
            // Only printable ASCII bytes are inserted, so each caret position is a character
            // boundary; other bytes are dropped, including every byte of a multi-byte character.
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                continue;
            // Typing stops at the limit; the rest of the typed text is dropped.
            if (m_text.size() >= m_nMaxLength) break;
            m_text.insert(m_nCaret++, 1, c);
        }
        return true;
    case CKeyEvent::Backspace:
        // Removes the byte before the caret and moves the caret back onto its place.
        if (m_nCaret > 0) m_text.erase(--m_nCaret, 1);
        return true;
    case CKeyEvent::Delete:
        if (m_nCaret < m_text.size()) m_text.erase(m_nCaret, 1);
        return true;
    case CKeyEvent::Left:
        if (m_nCaret > 0) --m_nCaret;
        return true;
    case CKeyEvent::Right:
        if (m_nCaret < m_text.size()) ++m_nCaret;
        return true;
    case CKeyEvent::Home:
        m_nCaret = 0;
        return true;
    case CKeyEvent::End:
        m_nCaret = m_text.size();
        return true;
    default:
        // Other keys are left to the caller.
        return false;
    }
}

void CTextEdit::paint(cairo_t* cr, double x, double baseline, bool showCaret) const {
    drawText(cr, m_text, x, baseline);
    if (!showCaret) return;
    // The caret sits at the width of the text before it, measured in the font already set on cr;
    // the line runs from 10 above the baseline to 2 below it, at x + 0.5 to fill one pixel column.
    const double cx = x + textWidth(cr, m_text.substr(0, m_nCaret));
    cairo_move_to(cr, cx + 0.5, baseline - 10);
    cairo_line_to(cr, cx + 0.5, baseline + 2);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
}

} // namespace quillon::ui

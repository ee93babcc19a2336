/*
 * Wraps a CTextEdit in a framed control that edits while it holds the frame's focus. A click or
 * startEditing saves the current text and takes the focus. Enter gives up the focus, and
 * onFocusLost then commits, telling the listener only when the text differs from the saved one.
 * Escape restores the saved text and clears editing before dropping the focus, so onFocusLost does
 * not commit.
 */
#include "toolkit/text_field.h"

#include "toolkit/frame.h"
#include "toolkit/text.h"

#include <algorithm>

namespace quillon::ui {

void CTextField::setText(std::string text) {
    // Text from outside is ignored while editing, so it cannot overwrite what the user is typing.
    if (m_bEditing) return;
    m_edit.setText(std::move(text));
    invalidate();
}

void CTextField::startEditing() {
    if (!frame()) return;
    if (!m_bEditing) {
        // The text is saved only when editing starts; a second call while editing keeps the first
        // saved text.
        m_saved = m_edit.text();
        m_bEditing = true;
    }
    frame()->setFocus(this);
    invalidate();
}

bool CTextField::onMouseDown(const CMouseEvent& event) {
    if (event.m_button != EButton::Left || !frame()) return false;
    if (!m_bEditing) {
        m_saved = m_edit.text();
        m_bEditing = true;
        frame()->setFocus(this);
    }
    invalidate();
    return false;
}

bool CTextField::onKey(const CKeyEvent& event) {
    if (!m_bEditing) return false;
    if (event.m_key == CKeyEvent::Enter) {
        if (frame()) frame()->setFocus(nullptr); // commits
        return true;
    }
    if (event.m_key == CKeyEvent::Escape) {
        m_edit.setText(m_saved);
        m_bEditing = false;
        if (frame()) frame()->setFocus(nullptr);
        invalidate();
        return true;
    }
    const bool handled = m_edit.key(event);
    invalidate();
    return handled;
}

void CTextField::onFocusLost() {
    if (m_bEditing) commit();
}

void CTextField::commit() {
    // Editing is cleared before changed(), so a setText made in response is not ignored.
    m_bEditing = false;
    invalidate();
    if (m_edit.text() != m_saved) changed();
}

double CTextField::fitFont(cairo_t* cr) const {
    double size = kFontSize;
    setFont(cr, size, false, true);
    // Shrinks in half-point steps until the text fits textSpace() or the minimum is reached, which
    // gives at most the sizes 10, 9.5, 9, 8.5 and 8.
    while (size > kMinFontSize && textWidth(cr, m_edit.text()) > textSpace()) {
        size = std::max(kMinFontSize, size - 0.5);
        setFont(cr, size, false, true);
    }
    return size;
}

void CTextField::paint(cairo_t* cr) {
    const CRect& r = m_rect;
    // The offsets of 0.5 and the width less 1 put the 1-pixel border on pixel centres inside the
    // rect.
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1);
    cairo_set_source_rgb(cr, 0.07, 0.09, 0.08);
    cairo_fill_preserve(cr);
    if (m_bEditing)
        cairo_set_source_rgb(cr, 0.9, 0.7, 0.25);
    else
        cairo_set_source_rgb(cr, 0.45, 0.47, 0.45);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // Clipping to the area inside the border keeps a text that is still too wide at 8 px from
    // drawing over the border.
    cairo_rectangle(cr, r.x + 1, r.y + 1, r.w - 2, r.h - 2);
    cairo_clip(cr);
    fitFont(cr);
    cairo_set_source_rgb(cr, 0.55, 0.95, 0.7);
    // The text starts 4 in from the left with its baseline 4 above the bottom, and the caret shows
    // only while editing.
    m_edit.paint(cr, r.x + 4, r.bottom() - 4, m_bEditing);
}

} // namespace quillon::ui

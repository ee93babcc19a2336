/*
 * Tracks the one note the mouse sounds on the keyboard band, with -1 in m_nNote meaning none. A
 * left press starts the note under the mouse, and a drag onto another key stops the old note
 * before starting the new one. Release stops the note, and paint shades the sounding key.
 */
#include "panel/keyboard_strip.h"

#include "panel/panel_layout.h"

namespace quillon::editor {

void CKeyboardStrip::paint(cairo_t* cr) {
    if (m_nNote < 0) return;
    // Shade the key that sounds.
    const double w = double(kPanelWidth) / kKeyboardKeys;
    const double x = (m_nNote - kKeyboardFirstNote) * w;
    cairo_rectangle(cr, x, m_rect.y, w, m_rect.h);
    cairo_set_source_rgba(cr, 0.98, 0.66, 0.26, 0.8);
    cairo_fill(cr);
}

bool CKeyboardStrip::onMouseDown(const ui::CMouseEvent& event) {
    if (event.m_button != ui::EButton::Left) return false;
    m_nNote = keyboardNote(event.m_x);
    m_onNote(m_nNote, true);
    invalidate();
    return true;
}

void CKeyboardStrip::onMouseMove(const ui::CMouseEvent& event) {
    const int note = keyboardNote(event.m_x);
    // Moves count only while a note sounds and only onto a different key, so dragging within one
    // key sends nothing.
    if (m_nNote < 0 || note == m_nNote) return;
    m_onNote(m_nNote, false);
    m_nNote = note;
    m_onNote(m_nNote, true);
    invalidate();
}

void CKeyboardStrip::onMouseUp(const ui::CMouseEvent& /*event*/) {
    if (m_nNote < 0) return;
    m_onNote(m_nNote, false);
    m_nNote = -1;
    invalidate();
}

} // namespace quillon::editor

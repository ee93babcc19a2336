/*
 * Paints and drives the two-frame buttons. An on/off button flips its value and reports the change
 * on a left press. A kick button tracks whether the pointer stays over it, and reports a pulse of
 * 1 only when the button is released inside it.
 */
#include "toolkit/buttons.h"

namespace quillon::ui {

void paintFrame(cairo_t* cr, cairo_surface_t* strip, const CRect& rect, int frame) {
    if (!strip) return;
    cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
    cairo_clip(cr);
    // Shifting the strip up by frame × h puts that frame under the clip. With frame 1 and h 20,
    // the strip starts 20 above rect.y, so the lower frame shows.
    cairo_set_source_surface(cr, strip, rect.x, rect.y - frame * rect.h);
    cairo_paint(cr);
}

void COnOffButton::paint(cairo_t* cr) {
    paintFrame(cr, m_strip.get(), m_rect, value() != 0.0f ? 1 : 0);
}

bool COnOffButton::onMouseDown(const CMouseEvent& event) {
    if (event.m_button != EButton::Left) return false;
    beginEdit();
    setValue(value() != 0.0f ? 0.0f : 1.0f);
    changed();
    endEdit();
    // Returning false means the button does not take the press, so it gets no moves or release
    // afterwards.
    return false;
}

void CKickButton::paint(cairo_t* cr) {
    paintFrame(cr, m_strip.get(), m_rect, m_bPressed ? 1 : 0);
}

bool CKickButton::onMouseDown(const CMouseEvent& event) {
    if (event.m_button != EButton::Left) return false;
    m_bPressed = true;
    invalidate();
    return true;
}

void CKickButton::onMouseMove(const CMouseEvent& event) {
    const bool inside = m_rect.contains(event.m_x, event.m_y);
    if (inside != m_bPressed) {
        m_bPressed = inside;
        invalidate();
    }
}

void CKickButton::onMouseUp(const CMouseEvent& event) {
    const bool inside = m_rect.contains(event.m_x, event.m_y);
    m_bPressed = false;
    invalidate();
    if (!inside) return;
    setValue(1.0f);
    changed();
    setValue(0.0f);
}

} // namespace quillon::ui

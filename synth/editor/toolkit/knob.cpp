/*
 * Implements dragging, the wheel and painting for the knob. A press begins an edit and sets
 * m_target, each move passes through step, and the release ends the edit. Step updates the target
 * from either the mouse angle or the mouse travel. It then sets the value to the target, or with
 * inertia only part of the way toward it, and reports the change. Control-click and each wheel
 * notch are complete edits of their own.
 */
#include "toolkit/knob.h"

#include "toolkit/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillon::ui {

CKnob::CKnob(const CRect& rect, int tag, CSharedSurface strip, int frames,
             IControlListener* listener)
    : CControl(rect, tag, listener), m_strip(std::move(strip)), m_nFrames(frames) {}

std::string CKnob::readoutText() const {
    if (!m_bDragging) return {};
    if (m_readout) return m_readout(value());
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value()));
    return text;
}

void CKnob::paint(cairo_t* cr) {
    if (!m_strip) return;
    // Picks the strip frame nearest the value; for example, value 0.5 with 31 frames gives
    // lround(15) = frame 15.
    const int frame =
        std::clamp(static_cast<int>(std::lround(value() * (m_nFrames - 1))), 0, m_nFrames - 1);
    cairo_save(cr);
    cairo_rectangle(cr, m_rect.x, m_rect.y, m_rect.w, m_rect.h);
    cairo_clip(cr);
    // The strip is shifted up by frame × height so the chosen frame lands in the rect, and the
    // clip hides the rest; frame 3 of a 40-pixel knob is drawn at y − 120.
    cairo_set_source_surface(cr, m_strip.get(), m_rect.x, m_rect.y - frame * m_rect.h);
    cairo_paint(cr);
    cairo_restore(cr);

    const std::string text = readoutText();
    if (text.empty()) return;
    // Over the caption below the knob, as wide as the text needs.
    setFont(cr, 9.0, true, true);
    // The box is at least the knob's width, otherwise the text width plus 4 pixels on each side.
    const double w = std::max(m_rect.w, textWidth(cr, text) + 8);
    const double x = std::round(m_rect.centreX() - w / 2);
    const double y = m_rect.bottom() - 1;
    cairo_rectangle(cr, x, y, w, 12);
    cairo_set_source_rgb(cr, 0.06, 0.07, 0.07);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.98, 0.66, 0.26);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.98, 0.96, 0.9);
    drawText(cr, text, m_rect.centreX(), y + 9.5, EAlign::Centre);
}

double CKnob::angleValue(double x, double y) const noexcept {
    // Angle clockwise on screen from straight down, 0..2π.
    const double dx = x - m_rect.centreX();
    const double dy = y - m_rect.centreY();
    // Straight down gives 0 and straight left gives π/2, because screen y grows downward. A point
    // straight up gives π, which maps to (π − π/4) / 1.5π = 0.5.
    double a = std::atan2(-dx, dy);
    if (a < 0) a += 2 * 3.141592653589793;
    return (a - kStartAngle) / kSweep;
}

bool CKnob::onMouseDown(const CMouseEvent& event) {
    if (event.m_button != EButton::Left) return false;
    // The reset is one whole edit and returns false, so the frame holds no capture and no drag
    // starts.
    if (event.m_modifiers & kModControl) {
        beginEdit();
        setValue(defaultValue());
        changed();
        endEdit();
        return false;
    }
    const bool circular = m_pBehaviour && m_pBehaviour->m_bCircular;
    m_bCircular = (event.m_modifiers & kModAlt) ? !circular : circular;
    m_bDragging = true;
    invalidate(); // shows the readout
    m_lastX = event.m_x;
    m_lastY = event.m_y;
    // A circular drag aims at the clicked angle. A linear drag starts from the current value, so
    // only relative travel counts.
    m_target = m_bCircular ? std::clamp(angleValue(event.m_x, event.m_y), 0.0, 1.0) : value();
    beginEdit();
    // In circular mode the knob starts moving toward the click at once, before any move event.
    if (m_bCircular) step(event);
    return true;
}

void CKnob::onMouseMove(const CMouseEvent& event) {
    if (m_bDragging) step(event);
}

void CKnob::onMouseUp(const CMouseEvent& /*event*/) {
    if (!m_bDragging) return;
    m_bDragging = false;
    invalidate(); // takes the readout away
    endEdit();
}

bool CKnob::onWheel(const CMouseEvent& event) {
    if (m_bDragging) return true; // the mouse moves it now
    const double notch = (event.m_modifiers & kModShift) ? kFineWheelStep : kWheelStep;
    const double v = value() + (event.m_button == EButton::WheelUp ? notch : -notch);
    beginEdit();
    setValue(static_cast<float>(std::clamp(v, 0.0, 1.0)));
    changed();
    endEdit();
    return true;
}

void CKnob::step(const CMouseEvent& event) {
    // Without a behaviour the knob drags linearly with inertia.
    const bool inertia = !m_pBehaviour || m_pBehaviour->m_bInertia;
    if (m_bCircular) {
        double target = std::clamp(angleValue(event.m_x, event.m_y), 0.0, 1.0);
        // Running past an end across the gap would jump to the other end: stay at that end.
        if (std::abs(target - m_target) > 0.5) target = m_target > 0.5 ? 1.0 : 0.0;
        m_target = target;
    } else {
        // Rightward plus upward travel since the last step; Shift may change during the drag.
        const double travel = (event.m_x - m_lastX) + (m_lastY - event.m_y);
        const double scale = (event.m_modifiers & kModShift) ? kFineStep : kLinearStep;
        m_target = std::clamp(m_target + travel * scale, 0.0, 1.0);
    }
    m_lastX = event.m_x;
    m_lastY = event.m_y;
    double v = m_target;
    if (inertia) {
        // Each step closes 8% of the gap; a value of 0.2 with a target of 0.7 becomes 0.24. The
        // knob only settles as more move events arrive.
        v = value() + kInertia * (m_target - value());
        // In circular mode the value would only approach 0 under inertia, so tiny values snap to
        // exactly 0.
        if (m_bCircular && v < kInertiaFloor) v = 0.0;
    }
    setValue(static_cast<float>(std::clamp(v, 0.0, 1.0)));
    changed();
}

} // namespace quillon::ui

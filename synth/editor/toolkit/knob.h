#pragma once
// A knob drawn from a vertical film strip. The left button turns it: in circular mode the value
// follows the mouse angle around the centre, in linear mode it follows horizontal plus upward
// travel. Control + click restores the default value, Shift gives fine steps in linear mode and
// Alt uses the other mode for one drag. With inertia each mouse step moves the value only part of
// the way toward where the mouse points, so the knob glides behind it. While the knob is
// dragged, a readout of its value is drawn over its caption.
#include "toolkit/cairo_ptr.h"
#include "toolkit/control.h"

#include <functional>
#include <string>

namespace quillon::ui {

struct CKnobBehaviour {
    bool m_bCircular = false;
    bool m_bInertia = true;
};

class CKnob : public CControl {
public:
    static constexpr double kLinearStep = 1.0 / 200;    // value per pixel
    static constexpr double kFineStep = 1.0 / 2000;     // with Shift
    static constexpr double kWheelStep = 1.0 / 50;      // value per wheel notch
    static constexpr double kFineWheelStep = 1.0 / 500; // with Shift
    static constexpr double kInertia = 0.08;            // share of the distance per mouse step
    static constexpr double kInertiaFloor = 0.00001;    // circular values below this become 0
    // The knob turns from 7:30 (value 0) clockwise to 4:30 (value 1).
    static constexpr double kStartAngle = 0.25 * 3.141592653589793;
    static constexpr double kSweep = 1.5 * 3.141592653589793;

    // strip: frames stacked top to bottom, each rect.w × rect.h pixels.
    CKnob(const CRect& rect, int tag, CSharedSurface strip, int frames,
          IControlListener* listener = nullptr);

    void setBehaviour(const CKnobBehaviour* behaviour) noexcept { m_pBehaviour = behaviour; }
    bool isDragging() const noexcept { return m_bDragging; }
    // Text of the readout for a value (the value as 0.00 to 1.00 when none is set).
    using Readout = std::function<std::string(float value)>;
    void setReadout(Readout readout) { m_readout = std::move(readout); }
    // The readout shown now: empty unless the knob is dragged.
    std::string readoutText() const;

    void paint(cairo_t* cr) override;
    bool onMouseDown(const CMouseEvent& event) override;
    void onMouseMove(const CMouseEvent& event) override;
    void onMouseUp(const CMouseEvent& event) override;
    // One notch turns the knob by kWheelStep, or kFineWheelStep with Shift, as one edit.
    bool onWheel(const CMouseEvent& event) override;

    // Value 0..1 that the angle of (x, y) around the centre points at (may lie outside 0..1 in
    // the gap at the bottom, where it is clamped).
    double angleValue(double x, double y) const noexcept;

private:
    void step(const CMouseEvent& event);

    CSharedSurface m_strip;
    int m_nFrames;
    Readout m_readout;
    const CKnobBehaviour* m_pBehaviour = nullptr;
    bool m_bDragging = false;
    bool m_bCircular = false; // mode of the current drag
    double m_lastX = 0.0, m_lastY = 0.0;
    // The value the mouse points at (held to 0..1, so turning back answers at once).
    double m_target = 0.0;
};

} // namespace quillon::ui

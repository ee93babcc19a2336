#pragma once
// Two-frame controls: an on/off button or a two-state switch that toggles between 0 and 1 on a
// click, and a momentary button that reports a click when the button is released over it.
#include "toolkit/cairo_ptr.h"
#include "toolkit/control.h"

namespace quillon::ui {

class COnOffButton : public CControl {
public:
    // strip: the off frame above the on frame, each rect.w × rect.h. Values other than 0 show on.
    COnOffButton(const CRect& rect, int tag, CSharedSurface strip,
                 IControlListener* listener = nullptr)
        : CControl(rect, tag, listener), m_strip(std::move(strip)) {}

    void paint(cairo_t* cr) override;
    bool onMouseDown(const CMouseEvent& event) override;

private:
    CSharedSurface m_strip;
};

// Same behaviour as the on/off button; its own bitmap shows the two positions of a lever.
class CTwoStateSwitch : public COnOffButton {
public:
    using COnOffButton::COnOffButton;
};

class CKickButton : public CControl {
public:
    // strip: the resting frame above the pressed frame.
    CKickButton(const CRect& rect, int tag, CSharedSurface strip,
                IControlListener* listener = nullptr)
        : CControl(rect, tag, listener), m_strip(std::move(strip)) {}

    void paint(cairo_t* cr) override;
    bool onMouseDown(const CMouseEvent& event) override;
    void onMouseMove(const CMouseEvent& event) override;
    // Sets the value to 1, tells the listener, and rests at 0 again.
    void onMouseUp(const CMouseEvent& event) override;

private:
    CSharedSurface m_strip;
    bool m_bPressed = false;
};

// Draws frame 0 or 1 of a two-frame strip into rect.
void paintFrame(cairo_t* cr, cairo_surface_t* strip, const CRect& rect, int frame);

} // namespace quillon::ui

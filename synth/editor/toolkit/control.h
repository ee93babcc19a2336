#pragma once
// Base of every control in a frame: a rectangle, a tag (the parameter index it shows) and a
// normalised value, drawn with Cairo and driven by the frame's events.
#include "toolkit/events.h"

#include <cairo.h>

namespace quillon::ui {

class CControl;
class CFrame;

// The owner of a control hears of value changes and of the start and end of a drag.
class IControlListener {
public:
    virtual ~IControlListener() = default;
    virtual void valueChanged(CControl& control) = 0;
    virtual void beginEdit(CControl& /*control*/) {}
    virtual void endEdit(CControl& /*control*/) {}
};

class CControl {
public:
    CControl(const CRect& rect, int tag, IControlListener* listener = nullptr)
        : m_rect(rect), m_nTag(tag), m_pListener(listener) {}
    virtual ~CControl() = default;
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    int tag() const noexcept { return m_nTag; }
    const CRect& rect() const noexcept { return m_rect; }
    float value() const noexcept { return m_fValue; }
    // Shows a value set from outside; listeners are not told.
    void setValue(float value) noexcept {
        if (value != m_fValue) {
            m_fValue = value;
            invalidate();
        }
    }
    float defaultValue() const noexcept { return m_fDefault; }
    void setDefaultValue(float value) noexcept { m_fDefault = value; }
    void setListener(IControlListener* listener) noexcept { m_pListener = listener; }

    virtual void paint(cairo_t* cr) = 0;
    virtual bool hitTest(double x, double y) const { return m_rect.contains(x, y); }
    // A control that takes a button press gets the moves and the release until the button is up.
    virtual bool onMouseDown(const CMouseEvent& /*event*/) { return false; }
    virtual void onMouseMove(const CMouseEvent& /*event*/) {}
    virtual void onMouseUp(const CMouseEvent& /*event*/) {}
    // Keys reach the control that has the focus.
    // A turn of the mouse wheel over the control (WheelUp or WheelDown); true when handled.
    virtual bool onWheel(const CMouseEvent& /*event*/) { return false; }
    virtual bool onKey(const CKeyEvent& /*event*/) { return false; }
    virtual void onFocusLost() {}

    void invalidate() noexcept;
    void attach(CFrame* frame) noexcept { m_pFrame = frame; }
    CFrame* frame() const noexcept { return m_pFrame; }

protected:
    void changed() {
        if (m_pListener) m_pListener->valueChanged(*this);
    }
    void beginEdit() {
        if (m_pListener) m_pListener->beginEdit(*this);
    }
    void endEdit() {
        if (m_pListener) m_pListener->endEdit(*this);
    }
    CRect m_rect;

private:
    int m_nTag;
    float m_fValue = 0.0f;
    float m_fDefault = 0.0f;
    IControlListener* m_pListener;
    CFrame* m_pFrame = nullptr;
};

} // namespace quillon::ui

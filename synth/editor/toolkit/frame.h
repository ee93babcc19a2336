#pragma once
// A frame holds the controls of one panel over a background bitmap. It routes mouse and key
// events to the control under the mouse (or the one holding the mouse or the focus), keeps one
// modal overlay (a pop-up menu or a dialog) above the controls and redraws when something changed.
#include "toolkit/cairo_ptr.h"
#include "toolkit/control.h"

#include <memory>
#include <vector>

namespace quillon::ui {

// Clicks that no control takes.
class IFrameListener {
public:
    virtual ~IFrameListener() = default;
    // A right button press, with the control under the mouse (or null).
    virtual void rightClick(CControl* control, const CMouseEvent& event) = 0;
    // A key that neither an overlay nor the focused control took; true when handled.
    virtual bool keyNotHandled(const CKeyEvent& /*event*/) { return false; }
};

class CFrame {
public:
    CFrame(int width, int height);
    ~CFrame();
    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    int width() const noexcept { return m_nWidth; }
    int height() const noexcept { return m_nHeight; }
    CRect bounds() const noexcept { return {0, 0, double(m_nWidth), double(m_nHeight)}; }
    void setBackground(CSharedSurface background);
    void setListener(IFrameListener* listener) noexcept { m_pListener = listener; }

    template <class T> T& add(std::unique_ptr<T> control) {
        T& ref = *control;
        control->attach(this);
        m_controls.push_back(std::move(control));
        invalidate();
        return ref;
    }
    // The first control with this tag, or null.
    CControl* control(int tag) const noexcept;
    const std::vector<std::unique_ptr<CControl>>& controls() const noexcept { return m_controls; }

    // Events; true when something took them.
    bool mouse(const CMouseEvent& event);
    bool key(const CKeyEvent& event);

    // The modal overlay above every control; opening one replaces any other. Closing during an
    // event keeps the object alive until the event is handled.
    void openOverlay(std::unique_ptr<CControl> overlay);
    void closeOverlay();
    CControl* overlay() const noexcept { return m_overlay.get(); }

    // Ends a drag in progress as if the button came up (before a dialog, or when the window goes).
    void releaseMouse();

    void setFocus(CControl* control);
    CControl* focus() const noexcept { return m_pFocus; }

    void invalidate() noexcept { m_bDirty = true; }
    bool needsRedraw() const noexcept { return m_bDirty; }
    // Draws background, controls and overlay, and clears the redraw flag.
    void paint(cairo_t* cr);

private:
    CControl* hit(double x, double y) const;
    void retire();

    int m_nWidth;
    int m_nHeight;
    CSharedSurface m_background;
    std::vector<std::unique_ptr<CControl>> m_controls;
    std::unique_ptr<CControl> m_overlay;
    std::vector<std::unique_ptr<CControl>> m_retired;
    CControl* m_pCapture = nullptr;
    EButton m_captureButton = EButton::Left;
    CControl* m_pFocus = nullptr;
    IFrameListener* m_pListener = nullptr;
    bool m_bDirty = true;
};

} // namespace quillon::ui

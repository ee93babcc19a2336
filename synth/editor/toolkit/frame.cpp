/*
 * Implements the frame's event routing, overlay lifetime and painting. Every mouse event goes to
 * an open overlay. Without one, a press goes to the topmost control under the mouse, and a control
 * that accepts the press holds the mouse until the same button comes up. Keys go to the overlay or
 * the focused control, and only then to the listener. A closed overlay is moved to a retired list
 * that is cleared at the end of each event, so an overlay can close itself from inside its own
 * handler and still finish the call.
 */
#include "toolkit/frame.h"

namespace quillon::ui {

// A control that is not attached to a frame has nothing to mark, so the call does nothing.
void CControl::invalidate() noexcept {
    if (m_pFrame) m_pFrame->invalidate();
}

CFrame::CFrame(int width, int height) : m_nWidth(width), m_nHeight(height) {}

CFrame::~CFrame() = default;

void CFrame::setBackground(CSharedSurface background) {
    m_background = std::move(background);
    invalidate();
}

// Searches in the order the controls were added, so with duplicate tags the earliest control wins.
CControl* CFrame::control(int tag) const noexcept {
    for (const auto& c : m_controls)
        if (c->tag() == tag) return c.get();
    return nullptr;
}

// Walks from the last control added to the first, so the control painted on top gets the click.
CControl* CFrame::hit(double x, double y) const {
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if ((*it)->hitTest(x, y)) return it->get();
    return nullptr;
}

// Destroys the overlays closed during the event just handled; mouse and key call this only after
// the handler has returned.
void CFrame::retire() {
    m_retired.clear();
}

bool CFrame::mouse(const CMouseEvent& event) {
    if (m_overlay) {
        // An overlay is modal: it takes every event, inside it or not.
        if (event.m_kind == CMouseEvent::Down)
            m_overlay->onMouseDown(event);
        else if (event.m_kind == CMouseEvent::Move)
            m_overlay->onMouseMove(event);
        else
            m_overlay->onMouseUp(event);
        retire();
        return true;
    }
    bool handled = false;
    switch (event.m_kind) {
    case CMouseEvent::Down: {
        if (m_pCapture) return true; // a second button while dragging
        CControl* target = hit(event.m_x, event.m_y);
        if (event.m_button == EButton::WheelUp || event.m_button == EButton::WheelDown)
            return target && target->onWheel(event); // the focus stays where it is
        // A press on any other control, or on empty space, drops the focus; pressing the focused
        // control keeps it.
        if (m_pFocus && target != m_pFocus) setFocus(nullptr);
        if (event.m_button == EButton::Right) {
            if (m_pListener) m_pListener->rightClick(target, event);
            handled = true;
        } else if (target) {
            // Only a control that returns true becomes the capture and receives the later moves
            // and the release.
            if (target->onMouseDown(event)) {
                m_pCapture = target;
                m_captureButton = event.m_button;
            }
            handled = true;
        }
        break;
    }
    case CMouseEvent::Move:
        if (m_pCapture) {
            m_pCapture->onMouseMove(event);
            handled = true;
        }
        break;
    case CMouseEvent::Up:
        // Only the button that started the drag ends it; another one pressed meanwhile was
        // ignored, and so is its release.
        if (m_pCapture && event.m_button == m_captureButton) {
            // Capture is cleared before onMouseUp, so that handler already sees no drag in
            // progress.
            CControl* target = m_pCapture;
            m_pCapture = nullptr;
            target->onMouseUp(event);
            handled = true;
        }
        break;
    }
    retire();
    return handled;
}

bool CFrame::key(const CKeyEvent& event) {
    bool handled = false;
    if (m_overlay)
        handled = m_overlay->onKey(event);
    else if (m_pFocus)
        handled = m_pFocus->onKey(event);
    // While an overlay is open, a key it refuses is not passed to the listener.
    if (!handled && !m_overlay && m_pListener) handled = m_pListener->keyNotHandled(event);
    retire();
    return handled;
}

void CFrame::releaseMouse() {
    if (!m_pCapture) return;
    CControl* target = m_pCapture;
    // Clearing first keeps the synthetic release from being sent twice if the handler comes back
    // here.
    m_pCapture = nullptr;
    const CRect r = target->rect();
    // The synthetic release is a left-button Up at the control's centre with no modifiers.
    target->onMouseUp({CMouseEvent::Up, r.centreX(), r.centreY(), EButton::Left, 0});
}

void CFrame::openOverlay(std::unique_ptr<CControl> overlay) {
    // The old overlay is retired and the focus and any drag are dropped before the new overlay
    // attaches, so no control underneath keeps keys or the mouse.
    closeOverlay();
    setFocus(nullptr);
    releaseMouse();
    overlay->attach(this);
    m_overlay = std::move(overlay);
    invalidate();
}

void CFrame::closeOverlay() {
    if (!m_overlay) return;
    // A capture pointer to the overlay would dangle once the retired list is cleared.
    if (m_pCapture == m_overlay.get()) m_pCapture = nullptr;
    m_retired.push_back(std::move(m_overlay));
    invalidate();
}

void CFrame::setFocus(CControl* control) {
    if (control == m_pFocus) return;
    CControl* old = m_pFocus;
    m_pFocus = control;
    // The new focus is set first, so focus() already returns it inside the old control's
    // onFocusLost.
    if (old) old->onFocusLost();
    invalidate();
}

void CFrame::paint(cairo_t* cr) {
    cairo_save(cr);
    if (m_background) {
        cairo_set_source_surface(cr, m_background.get(), 0, 0);
        cairo_paint(cr);
    } else {
        // Without a background bitmap the frame is filled dark grey.
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    // Controls are painted in the order they were added, each inside its own save and restore, so
    // one control's clip or colour does not reach the next.
    for (const auto& c : m_controls) {
        cairo_save(cr);
        c->paint(cr);
        cairo_restore(cr);
    }
    if (m_overlay) {
        cairo_save(cr);
        m_overlay->paint(cr);
        cairo_restore(cr);
    }
    // The redraw flag is cleared only after a full paint.
    m_bDirty = false;
}

} // namespace quillon::ui

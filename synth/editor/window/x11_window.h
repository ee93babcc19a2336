#pragma once
// The editor's X11 child window inside the host's window. It has its own display connection and
// is driven from one thread only (the one calling effEditIdle): handleEvents hands the pending
// events to the frame as plain events, present redraws the frame when something changed.
#include "toolkit/cairo_ptr.h"
#include "toolkit/frame.h"

#include <memory>

// Xlib's own types, declared here so that its macros stay out of the editor's headers.
struct _XDisplay;
union _XEvent;

namespace quillon::editor {

class CX11Window {
public:
    // A child window of parent for a frame of width × height units, shown at scale pixels per
    // unit, mapped; null when there is no display or parent is not a window.
    static std::unique_ptr<CX11Window> create(unsigned long parent, int width, int height,
                                              double scale = 1.0);
    // Pixels per unit the screen asks for: GDK_SCALE when set, else the X resource Xft.dpi
    // over 96, else 1 (at least 1, at most 4).
    static double screenScale();
    double scale() const noexcept { return m_fScale; }
    ~CX11Window();
    CX11Window(const CX11Window&) = delete;
    CX11Window& operator=(const CX11Window&) = delete;

    unsigned long window() const noexcept { return m_window; }
    // Hands the events that arrived to the frame.
    void handleEvents(ui::CFrame& frame);
    // Redraws the window when the frame changed (once the window has been exposed and as long as
    // it exists).
    void present(ui::CFrame& frame);

private:
    // visual: the window's Xlib Visual.
    CX11Window(_XDisplay* display, unsigned long parent, unsigned long window, void* visual,
               int width, int height, double scale);
    void handle(const _XEvent& event, ui::CFrame& frame);

    _XDisplay* m_display;
    double m_fScale;        // pixels per frame unit
    unsigned long m_parent; // X11 window ids
    unsigned long m_window;
    bool m_bHasFocus = false; // the editor took the keyboard for a text or a dialog
    ui::CSurfacePtr m_target; // the window
    ui::CSurfacePtr m_buffer; // the frame is drawn here first, then copied in one go
    bool m_bExposed = false;
    bool m_bGone = false; // destroyed with the host's window
};

} // namespace quillon::editor

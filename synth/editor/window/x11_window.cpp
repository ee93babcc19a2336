#include "window/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillon::editor {

namespace {

// Xlib's default error handler ends the process, and errors arrive whenever the connection is
// read, long after the request that failed: a window id that names nothing, focus to a window
// that is not shown, or drawing into a window the host destroyed before closing the editor. Every
// request of an editor's connection is therefore made inside a trap that notes the errors of that
// connection and waits for the server's answers before it ends. Errors of other connections still
// go to the handler that was installed before. Traps may nest (a host that handles its events
// inside a call the editor makes may call effEditIdle again, for this editor or another one); the
// outermost one installs the handler and puts the previous one back.
class CErrorTrap;
CErrorTrap* g_innermostTrap = nullptr;
XErrorHandler g_previousHandler = nullptr;

class CErrorTrap {
public:
    explicit CErrorTrap(Display* display) : m_display(display), m_pOuter(g_innermostTrap) {
        if (!m_pOuter) g_previousHandler = XSetErrorHandler(&handler);
        g_innermostTrap = this;
    }
    ~CErrorTrap() {
        if (m_display) XSync(m_display, False);
        g_innermostTrap = m_pOuter;
        if (!m_pOuter) XSetErrorHandler(g_previousHandler);
    }
    CErrorTrap(const CErrorTrap&) = delete;
    CErrorTrap& operator=(const CErrorTrap&) = delete;

    // Waits for the answers to every request so far; true when one of them failed.
    bool failed() {
        XSync(m_display, False);
        const bool failed = m_bError;
        m_bError = false;
        return failed;
    }
    // Closes the connection; the answers it still waits for reach the trap.
    void closeDisplay() {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }

private:
    static int handler(Display* display, XErrorEvent* event) {
        for (CErrorTrap* trap = g_innermostTrap; trap; trap = trap->m_pOuter) {
            if (trap->m_display == display) {
                trap->m_bError = true;
                return 0;
            }
        }
        return g_previousHandler ? g_previousHandler(display, event) : 0;
    }

    Display* m_display;
    CErrorTrap* m_pOuter;
    bool m_bError = false;
};

bool isWindow(Display* display, Window id) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, id, &attributes) != 0;
}

constexpr long kEventMask =
    ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;

unsigned modifiers(unsigned state) {
    unsigned m = 0;
    if (state & ShiftMask) m |= ui::kModShift;
    if (state & ControlMask) m |= ui::kModControl;
    if (state & Mod1Mask) m |= ui::kModAlt;
    return m;
}

} // namespace

double CX11Window::screenScale() {
    double scale = 0.0;
    if (const char* gdk = std::getenv("GDK_SCALE"); gdk && *gdk) scale = std::atof(gdk);
    if (!(scale > 0.0)) {
        if (Display* display = XOpenDisplay(nullptr)) {
            XrmInitialize();
            if (const char* resources = XResourceManagerString(display)) {
                XrmDatabase db = XrmGetStringDatabase(resources);
                char* type = nullptr;
                XrmValue value{};
                if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
                    scale = std::atof(value.addr) / 96.0;
                if (db) XrmDestroyDatabase(db);
            }
            XCloseDisplay(display);
        }
    }
    return std::isfinite(scale) ? std::clamp(scale, 1.0, 4.0) : 1.0;
}

std::unique_ptr<CX11Window> CX11Window::create(unsigned long parent, int width, int height,
                                               double scale) {
    scale = std::isfinite(scale) ? std::clamp(scale, 1.0, 4.0) : 1.0;
    if (parent == 0) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    CErrorTrap trap(display);
    if (!isWindow(display, parent) || trap.failed()) {
        trap.closeDisplay();
        return nullptr;
    }
    const Window id =
        XCreateSimpleWindow(display, parent, 0, 0, unsigned(std::lround(width * scale)),
                            unsigned(std::lround(height * scale)), 0, 0, 0);
    // No key events at first: X11 reports a key to the window under the pointer when it asks for
    // keys, and the host's keyboard would go dead while the pointer rests on the panel. The keys
    // are asked for only while the editor takes the focus (handleEvents).
    XSelectInput(display, id, kEventMask);
    XMapWindow(display, id);
    // The parent may have gone since it was looked at.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, id, &attributes) == 0 || trap.failed()) {
        XDestroyWindow(display, id);
        trap.closeDisplay();
        return nullptr;
    }
    return std::unique_ptr<CX11Window>(
        new CX11Window(display, parent, id, attributes.visual, width, height, scale));
}

CX11Window::CX11Window(Display* display, unsigned long parent, unsigned long window, void* visual,
                       int width, int height, double scale)
    : m_display(display), m_fScale(scale), m_parent(parent), m_window(window),
      m_target(cairo_xlib_surface_create(display, window, static_cast<Visual*>(visual),
                                         static_cast<int>(std::lround(width * scale)),
                                         static_cast<int>(std::lround(height * scale)))),
      m_buffer(ui::makeImage(width, height, scale)) {
    // The frame draws in its own units on both; the pixels are the scaled ones.
    cairo_surface_set_device_scale(m_target.get(), scale, scale);
}

CX11Window::~CX11Window() {
    CErrorTrap trap(m_display); // the host may have destroyed the window already
    m_target.reset();           // before the connection goes
    m_buffer.reset();
    if (!m_bGone) XDestroyWindow(m_display, m_window);
    trap.closeDisplay();
}

void CX11Window::handleEvents(ui::CFrame& frame) {
    CErrorTrap trap(m_display);
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        handle(event, frame);
    }
    // Keys go to the editor only while it edits a text or shows a dialog; then the host gets its
    // keyboard back. Without the key masks the presses and releases pass on to the host's window
    // even while the pointer is over the panel.
    const bool wantsKeys = frame.focus() || frame.overlay();
    if (!m_bGone && wantsKeys != m_bHasFocus) {
        XSelectInput(m_display, m_window,
                     wantsKeys ? kEventMask | KeyPressMask | KeyReleaseMask : kEventMask);
        // Refused while the window is not shown (the host hid it): asked again at the next idle.
        XSetInputFocus(m_display, wantsKeys ? m_window : m_parent, RevertToParent, CurrentTime);
        if (!trap.failed()) m_bHasFocus = wantsKeys;
    }
}

void CX11Window::handle(const XEvent& event, ui::CFrame& frame) {
    switch (event.type) {
    case DestroyNotify:
        // Gone with the host's window: nothing is drawn into it or destroyed again.
        if (event.xdestroywindow.window == m_window) m_bGone = true;
        break;
    case Expose:
        m_bExposed = true;
        frame.invalidate();
        break;
    case ButtonPress:
    case ButtonRelease: {
        const XButtonEvent& b = event.xbutton;
        const bool wheel = b.button == Button4 || b.button == Button5;
        if (b.button < Button1 || b.button > Button5 || (wheel && event.type == ButtonRelease))
            break;
        ui::CMouseEvent e;
        e.m_kind = event.type == ButtonPress ? ui::CMouseEvent::Down : ui::CMouseEvent::Up;
        e.m_x = b.x / m_fScale;
        e.m_y = b.y / m_fScale;
        e.m_button = b.button == Button1   ? ui::EButton::Left
                     : b.button == Button2 ? ui::EButton::Middle
                     : b.button == Button3 ? ui::EButton::Right
                     : b.button == Button4 ? ui::EButton::WheelUp
                                           : ui::EButton::WheelDown;
        e.m_modifiers = modifiers(b.state);
        frame.mouse(e);
        break;
    }
    case MotionNotify: {
        ui::CMouseEvent e;
        e.m_kind = ui::CMouseEvent::Move;
        e.m_x = event.xmotion.x / m_fScale;
        e.m_y = event.xmotion.y / m_fScale;
        e.m_modifiers = modifiers(event.xmotion.state);
        frame.mouse(e);
        break;
    }
    case KeyPress: {
        XKeyEvent key = event.xkey;
        char text[32] = {};
        KeySym sym = NoSymbol;
        const int n = XLookupString(&key, text, sizeof text - 1, &sym, nullptr);
        ui::CKeyEvent e;
        e.m_modifiers = modifiers(key.state);
        switch (sym) {
        case XK_Return:
        case XK_KP_Enter:
            e.m_key = ui::CKeyEvent::Enter;
            break;
        case XK_Escape:
            e.m_key = ui::CKeyEvent::Escape;
            break;
        case XK_BackSpace:
            e.m_key = ui::CKeyEvent::Backspace;
            break;
        case XK_Delete:
            e.m_key = ui::CKeyEvent::Delete;
            break;
        case XK_Left:
            e.m_key = ui::CKeyEvent::Left;
            break;
        case XK_Right:
            e.m_key = ui::CKeyEvent::Right;
            break;
        case XK_Home:
            e.m_key = ui::CKeyEvent::Home;
            break;
        case XK_End:
            e.m_key = ui::CKeyEvent::End;
            break;
        case XK_Up:
            e.m_key = ui::CKeyEvent::Up;
            break;
        case XK_Down:
            e.m_key = ui::CKeyEvent::Down;
            break;
        case XK_Page_Up:
            e.m_key = ui::CKeyEvent::PageUp;
            break;
        case XK_Page_Down:
            e.m_key = ui::CKeyEvent::PageDown;
            break;
        case XK_Menu:
        case XK_F10:
            e.m_key = ui::CKeyEvent::Menu;
            break;
        default:
            if (n <= 0) return;
            e.m_text.assign(text, static_cast<std::size_t>(n));
        }
        frame.key(e);
        break;
    }
    default:
        break;
    }
}

void CX11Window::present(ui::CFrame& frame) {
    if (m_bGone || !m_bExposed || !frame.needsRedraw()) return;
    CErrorTrap trap(m_display);
    {
        ui::CContextPtr cr(cairo_create(m_buffer.get()));
        frame.paint(cr.get());
    }
    cairo_surface_flush(m_buffer.get());
    ui::CContextPtr cr(cairo_create(m_target.get()));
    cairo_set_source_surface(cr.get(), m_buffer.get(), 0, 0);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    cr.reset();
    cairo_surface_flush(m_target.get());
    // Drawing fails when the host destroyed the window and its notice has not been read yet.
    if (trap.failed() && !isWindow(m_display, m_window)) m_bGone = true;
}

} // namespace quillon::editor

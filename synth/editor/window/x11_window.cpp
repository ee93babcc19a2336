#include "window/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <atomic>

namespace quillon::editor {

namespace {

std::atomic<bool> g_xError{false};

int noteError(Display*, XErrorEvent*) {
    g_xError = true;
    return 0;
}

// Runs requests that may fail (a window id that names nothing, focus to a window that is not
// shown). Xlib's default error handler would end the process, so a quiet one is installed while
// they run and the host's restored afterwards. False when an error came back.
template <class F> bool quietly(Display* display, F requests) {
    XSync(display, False);
    g_xError = false;
    auto* previous = XSetErrorHandler(&noteError);
    const bool ok = requests();
    XSync(display, False);
    XSetErrorHandler(previous);
    return ok && !g_xError;
}

bool isWindow(Display* display, Window id) {
    return quietly(display, [&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, id, &attributes) != 0;
    });
}

unsigned modifiers(unsigned state) {
    unsigned m = 0;
    if (state & ShiftMask) m |= ui::kModShift;
    if (state & ControlMask) m |= ui::kModControl;
    if (state & Mod1Mask) m |= ui::kModAlt;
    return m;
}

} // namespace

std::unique_ptr<CX11Window> CX11Window::create(unsigned long parent, int width, int height) {
    if (parent == 0) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    if (!isWindow(display, parent)) {
        XCloseDisplay(display);
        return nullptr;
    }
    const Window window =
        XCreateSimpleWindow(display, parent, 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
    XSelectInput(display, window,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    XFlush(display);
    return std::unique_ptr<CX11Window>(new CX11Window(display, parent, window, width, height));
}

CX11Window::CX11Window(Display* display, unsigned long parent, unsigned long window, int width,
                       int height)
    : m_display(display), m_parent(parent), m_window(window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    m_target.reset(cairo_xlib_surface_create(display, window, attributes.visual, width, height));
    m_buffer = ui::makeImage(width, height);
}

CX11Window::~CX11Window() {
    m_target.reset(); // before the connection goes
    m_buffer.reset();
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
}

void CX11Window::handleEvents(ui::CFrame& frame) {
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        handle(event, frame);
    }
    // Keys go to the editor only while it edits a text or shows a dialog; then the host gets its
    // keyboard back.
    const bool wantsKeys = frame.focus() || frame.overlay();
    if (wantsKeys != m_bHasFocus) {
        quietly(m_display, [&] {
            XSetInputFocus(m_display, wantsKeys ? m_window : m_parent, RevertToParent, CurrentTime);
            return true;
        });
        m_bHasFocus = wantsKeys;
    }
}

void CX11Window::handle(const XEvent& event, ui::CFrame& frame) {
    switch (event.type) {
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
        e.m_x = b.x;
        e.m_y = b.y;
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
        e.m_x = event.xmotion.x;
        e.m_y = event.xmotion.y;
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
    if (!m_bExposed || !frame.needsRedraw()) return;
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
    XFlush(m_display);
}

} // namespace quillon::editor

// The built module's editor in a real X11 window: effEditOpen into a parent window of the test's
// own, effEditIdle, a synthetic click on an on/off button, effEditClose.
#include "test_host.h"

#include "panel/panel_layout.h"
#include "quillon/parameters.h"
#include "quillon_plugin/plugin.h"
#include "window/quillon_editor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace quillon::editor {
namespace {

// A host that handles its events inside the automation call of a click, and so calls
// effEditIdle again from inside the editor's own event handling.
CQuillonPlugin* g_reentrant = nullptr;

std::intptr_t reentrantHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                            float) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    if (opcode == vst2::audioMasterAutomate && g_reentrant)
        g_reentrant->dispatcher(vst2::effEditIdle, 0, 0, nullptr, 0.0f);
    return 0;
}

int hostErrorHandler(Display*, XErrorEvent*) {
    return 0;
}

class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("REGISTRY_FILE",
                 (std::filesystem::temp_directory_path() /
                  ("quillon_x11_registry_" + std::to_string(::getpid())))
                     .c_str(),
                 1);
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr) << "no X server (run under xvfb-run)";
        m_parent =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 700, 460, 0, 0, 0);
        XMapWindow(m_display, m_parent);
        XSync(m_display, False);
    }
    void TearDown() override {
        if (m_display) {
            if (m_parent) XDestroyWindow(m_display, m_parent);
            XCloseDisplay(m_display);
        }
        ::unsetenv("REGISTRY_FILE");
    }
    std::vector<Window> children() {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned n = 0;
        XQueryTree(m_display, m_parent, &root, &parent, &list, &n);
        std::vector<Window> out(list, list + n);
        if (list) XFree(list);
        return out;
    }
    // Calls effEditIdle every 10 ms until done() or about two seconds passed.
    template <class F> bool idleUntil(test::CTestHost& host, F done) {
        for (int i = 0; i < 200; ++i) {
            host.call(vst2::effEditIdle);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void sendButton(Window w, int type, double x, double y) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = m_display;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(m_display);
        e.xbutton.x = static_cast<int>(x);
        e.xbutton.y = static_cast<int>(y);
        e.xbutton.button = Button1;
        e.xbutton.same_screen = True;
        const long mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
        ASSERT_NE(XSendEvent(m_display, w, True, mask, &e), 0);
        XFlush(m_display);
    }

    void sendKey(Window w, KeySym sym) {
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = m_display;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(m_display);
        e.xkey.keycode = XKeysymToKeycode(m_display, sym);
        e.xkey.same_screen = True;
        ASSERT_NE(XSendEvent(m_display, w, True, KeyPressMask, &e), 0);
        XFlush(m_display);
    }
    Window focus() {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(m_display, &w, &revert);
        return w;
    }

    // Copies what the window shows into a PNG in the build's screenshots folder.
    void screenshot(Window w, const char* name) {
        XImage* image =
            XGetImage(m_display, w, 0, 0, kPanelWidth, kPanelHeight, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        cairo_surface_t* s =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPanelWidth, kPanelHeight);
        auto* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < kPanelHeight; ++y)
            for (int x = 0; x < kPanelWidth; ++x)
                reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
                    static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
        cairo_surface_mark_dirty(s);
        std::filesystem::create_directories(QUILLON_SCREENSHOT_DIR);
        EXPECT_EQ(cairo_surface_write_to_png(
                      s, (std::string(QUILLON_SCREENSHOT_DIR) + "/" + name).c_str()),
                  CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
        XDestroyImage(image);
    }

    Display* m_display = nullptr;
    Window m_parent = 0;
};

TEST_F(EditorWindowTest, OpensInTheHostWindowTakesAClickAndClosesCleanly) {
    test::CTestHost host;
    vst2::AEffect* effect = host.effect();
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->flags & vst2::effFlagsHasEditor);
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(host.call(vst2::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, kPanelWidth);
    EXPECT_EQ(rect->bottom - rect->top, kPanelHeight);

    // A window id that names nothing is refused without ending the process.
    EXPECT_EQ(host.call(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(0x7fffff0)), 0);

    for (int round = 0; round < 2; ++round) { // open, use, close, and the same again
        ASSERT_EQ(host.call(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(m_parent)), 1);
        XSync(m_display, False);
        const std::vector<Window> child = children();
        ASSERT_EQ(child.size(), 1u);
        XWindowAttributes a;
        ASSERT_NE(XGetWindowAttributes(m_display, child[0], &a), 0);
        EXPECT_EQ(a.width, kPanelWidth);
        EXPECT_EQ(a.height, kPanelHeight);
        EXPECT_EQ(a.map_state, IsViewable);

        // The panel is drawn: the background's corner is not the window's black.
        EXPECT_TRUE(idleUntil(host, [&] {
            XImage* image = XGetImage(m_display, child[0], 3, 3, 1, 1, AllPlanes, ZPixmap);
            const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
            if (image) XDestroyImage(image);
            return pixel != 0;
        }));

        const ui::CRect button = findControl(quillon::kDelayOn)->m_rect;
        const float before = effect->getParameter(effect, quillon::kDelayOn);
        sendButton(child[0], ButtonPress, button.centreX(), button.centreY());
        sendButton(child[0], ButtonRelease, button.centreX(), button.centreY());
        EXPECT_TRUE(idleUntil(
            host, [&] { return effect->getParameter(effect, quillon::kDelayOn) != before; }));
        EXPECT_EQ(effect->getParameter(effect, quillon::kDelayOn), before == 0.0f ? 1.0f : 0.0f);
        if (round == 0) {
            host.call(vst2::effEditIdle); // the button's new state drawn
            screenshot(child[0], "quillon_editor_x11.png");
        }
        ASSERT_FALSE(host.m_automated.empty());
        EXPECT_EQ(host.m_automated.back().first, quillon::kDelayOn);

        // Typing into the program name: the editor takes the keyboard while it edits and gives
        // it back to the host's window afterwards.
        const ui::CRect name = kProgramName;
        sendButton(child[0], ButtonPress, name.centreX(), name.centreY());
        sendButton(child[0], ButtonRelease, name.centreX(), name.centreY());
        EXPECT_TRUE(idleUntil(host, [&] { return focus() == child[0]; }));
        for (KeySym sym : {XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_X, XK_1, XK_Return})
            sendKey(child[0], sym);
        EXPECT_TRUE(idleUntil(host, [&] { return focus() == m_parent; }));
        EXPECT_EQ(host.text(vst2::effGetProgramName), "x1");

        host.call(vst2::effEditClose);
        XSync(m_display, False);
        EXPECT_TRUE(children().empty());
    }
    host.call(vst2::effEditIdle); // idle with the window closed does nothing
}

TEST_F(EditorWindowTest, AtTheHostsScaleTheWindowAndItsHitAreasGrow) {
    test::CTestHost host;
    vst2::AEffect* effect = host.effect();
    ASSERT_NE(effect, nullptr);
    // The host tells the screen's scale before it asks for the rectangle.
    EXPECT_EQ(host.call(vst2::effVendorSpecific, quillon::kVendorScaleFactor, 0, nullptr, 2.0f), 1);
    vst2::ERect* rect = nullptr;
    ASSERT_EQ(host.call(vst2::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 2 * kPanelWidth);
    EXPECT_EQ(rect->bottom - rect->top, 2 * kPanelHeight);

    ASSERT_EQ(host.call(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(m_parent)), 1);
    XSync(m_display, False);
    const std::vector<Window> child = children();
    ASSERT_EQ(child.size(), 1u);
    XWindowAttributes a;
    ASSERT_NE(XGetWindowAttributes(m_display, child[0], &a), 0);
    EXPECT_EQ(a.width, 2 * kPanelWidth);
    EXPECT_EQ(a.height, 2 * kPanelHeight);

    // A click at twice the button's place reaches the button; at its unscaled place it does not.
    const ui::CRect button = findControl(quillon::kDelayOn)->m_rect;
    const float before = effect->getParameter(effect, quillon::kDelayOn);
    sendButton(child[0], ButtonPress, button.centreX(), button.centreY());
    sendButton(child[0], ButtonRelease, button.centreX(), button.centreY());
    host.call(vst2::effEditIdle);
    EXPECT_EQ(effect->getParameter(effect, quillon::kDelayOn), before);
    sendButton(child[0], ButtonPress, 2 * button.centreX(), 2 * button.centreY());
    sendButton(child[0], ButtonRelease, 2 * button.centreX(), 2 * button.centreY());
    EXPECT_TRUE(
        idleUntil(host, [&] { return effect->getParameter(effect, quillon::kDelayOn) != before; }));
    host.call(vst2::effEditClose);
}

// Hosts may destroy their window before they close the editor, with or without idle calls in
// between; the editor's child window goes with it. Nothing of that may end the process, and the
// editor opens again into a new window afterwards.
TEST_F(EditorWindowTest, SurvivesTheHostDestroyingItsWindowFirst) {
    test::CTestHost host;
    vst2::AEffect* effect = host.effect();
    ASSERT_NE(effect, nullptr);
    for (const bool idleBetween : {true, false}) {
        ASSERT_EQ(host.call(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(m_parent)), 1);
        for (int i = 0; i < 5; ++i) {
            host.call(vst2::effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A change waits to be drawn while the window goes away.
        effect->setParameter(effect, quillon::kFrequency, idleBetween ? 0.9f : 0.1f);
        XDestroyWindow(m_display, m_parent);
        XSync(m_display, False);
        m_parent = 0;
        if (idleBetween)
            for (int i = 0; i < 5; ++i) {
                host.call(vst2::effEditIdle);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        host.call(vst2::effEditClose);
        host.call(vst2::effEditIdle);

        m_parent =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 700, 460, 0, 0, 0);
        XMapWindow(m_display, m_parent);
        XSync(m_display, False);
    }
    ASSERT_EQ(host.call(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(m_parent)), 1);
    XSync(m_display, False);
    const std::vector<Window> child = children();
    ASSERT_EQ(child.size(), 1u);
    EXPECT_TRUE(idleUntil(host, [&] {
        XImage* image = XGetImage(m_display, child[0], 3, 3, 1, 1, AllPlanes, ZPixmap);
        const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
        if (image) XDestroyImage(image);
        return pixel != 0;
    }));
    host.call(vst2::effEditClose);
}

// A dialog opened while the host's window is hidden gets the keyboard once the window shows.
TEST_F(EditorWindowTest, DialogOpenedWhileHiddenTakesTheKeyboardWhenShown) {
    test::CTestHost host;
    ASSERT_EQ(host.call(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(m_parent)), 1);
    XSync(m_display, False);
    const std::vector<Window> child = children();
    ASSERT_EQ(child.size(), 1u);
    XUnmapWindow(m_display, m_parent);
    XSync(m_display, False);
    host.call(vst2::effVendorSpecific, kVendorLoadProgram); // the editor's own file dialog
    for (int i = 0; i < 5; ++i) {
        host.call(vst2::effEditIdle);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(focus(), child[0]);
    XMapWindow(m_display, m_parent);
    XSync(m_display, False);
    EXPECT_TRUE(idleUntil(host, [&] { return focus() == child[0]; }));
    sendKey(child[0], XK_Escape); // closes the dialog: the host gets the keyboard back
    EXPECT_TRUE(idleUntil(host, [&] { return focus() == m_parent; }));
    host.call(vst2::effEditClose);
}

// The editor keeps Xlib's errors of its own connection from ending the process; when its idle is
// called again from inside its own event handling, the host's error handler is still the one in
// place afterwards.
TEST_F(EditorWindowTest, IdleCalledAgainFromInsideAnEventKeepsTheHostsErrorHandler) {
    const XErrorHandler before = XSetErrorHandler(&hostErrorHandler);
    const auto folder = std::filesystem::temp_directory_path() /
                        ("quillon_x11_reentrant_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    setEditorFactory(&makeEditor);
    {
        CQuillonPlugin plugin(&reentrantHost, folder, 1);
        setEditorFactory(nullptr);
        g_reentrant = &plugin;
        ASSERT_EQ(
            plugin.dispatcher(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(m_parent), 0.0f), 1);
        XSync(m_display, False);
        const std::vector<Window> child = children();
        ASSERT_EQ(child.size(), 1u);
        const ui::CRect button = findControl(quillon::kDelayOn)->m_rect;
        sendButton(child[0], ButtonPress, button.centreX(), button.centreY());
        sendButton(child[0], ButtonRelease, button.centreX(), button.centreY());
        for (int i = 0; i < 200 && plugin.engine().getParameter(quillon::kDelayOn) == 0.0f; ++i) {
            plugin.dispatcher(vst2::effEditIdle, 0, 0, nullptr, 0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(plugin.engine().getParameter(quillon::kDelayOn), 1.0f);
        plugin.dispatcher(vst2::effEditClose, 0, 0, nullptr, 0.0f);
        g_reentrant = nullptr;
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(XSetErrorHandler(before), &hostErrorHandler);
}

} // namespace
} // namespace quillon::editor

/*
 * Each test gets a fresh temporary folder, named from the process id and the test name, which
 * REGISTRY_FILE points at, and a plug-in built while the editor factory is set; the panel is then
 * made and the editor opened without a window. A host callback records every call except the
 * version query into a file-level list that SetUp clears and both calls helpers read. The mouse
 * and key helpers hand plain toolkit events to the frame, then run one editor idle so queued work
 * settles before the test checks anything.
 */
#include "editor_fixture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

namespace quillon::editor::test {

namespace fs = std::filesystem;

namespace {

std::vector<CHostCall> g_calls;

std::intptr_t recordingHost(vst2::AEffect*, std::int32_t opcode, std::int32_t index, std::intptr_t,
                            void*, float opt) {
    // The version query answers 2400 and is left out of the record, so the list holds only what
    // the plug-in tells the host; every other opcode answers 0.
    if (opcode == vst2::audioMasterVersion) return 2400;
    g_calls.push_back({opcode, index, opt});
    return 0;
}

// Cairo and fontconfig keep caches for the process; they are released at the end so that the
// leak checker sees only what the tests themselves left behind.
class CReleaseCaches : public ::testing::Environment {
public:
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

// Registering at static initialisation runs TearDown once, after every test in the process has
// finished.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CReleaseCaches);

} // namespace

void EditorTest::SetUp() {
    m_folder = fs::temp_directory_path() /
               ("quillon_editor_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears anything a previous run of the same test with a reused process id left
    // in the folder.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    ::setenv("REGISTRY_FILE", (m_folder / "registry").c_str(), 1);
    g_calls.clear();
    // The factory is set only around this construction and is cleared again right after, so only
    // this plug-in is built with it in place.
    setEditorFactory(&makeEditor);
    m_plugin = std::make_unique<CQuillonPlugin>(&recordingHost, m_folder, 1);
    setEditorFactory(nullptr);
    ASSERT_NE(m_plugin->editor(), nullptr);
    panel();                // made without a window, for the tests
    editor().open(nullptr); // no window: reads the settings and shows the current program
}

void EditorTest::TearDown() {
    // The plug-in is destroyed before its registry variable and folder are removed.
    m_plugin.reset();
    ::unsetenv("REGISTRY_FILE");
    fs::remove_all(m_folder);
}

std::vector<CHostCall>& EditorTest::calls() {
    return g_calls;
}

std::vector<CHostCall> EditorTest::calls(int opcode) {
    std::vector<CHostCall> out;
    // Matches keep the order in which the host received them.
    for (const CHostCall& c : g_calls)
        if (c.m_nOpcode == opcode) out.push_back(c);
    return out;
}

void EditorTest::press(double x, double y, unsigned modifiers, ui::EButton button) {
    frame().mouse({ui::CMouseEvent::Down, x, y, button, modifiers});
    editor().idle();
}

void EditorTest::move(double x, double y, unsigned modifiers) {
    frame().mouse({ui::CMouseEvent::Move, x, y, ui::EButton::Left, modifiers});
    editor().idle();
}

void EditorTest::release(double x, double y, unsigned modifiers) {
    frame().mouse({ui::CMouseEvent::Up, x, y, ui::EButton::Left, modifiers});
    editor().idle();
}

void EditorTest::click(double x, double y, unsigned modifiers, ui::EButton button) {
    press(x, y, modifiers, button);
    // The release uses the same button as the press, so a wheel notch arrives as a down and an up
    // event, with an idle after each.
    frame().mouse({ui::CMouseEvent::Up, x, y, button, modifiers});
    editor().idle();
}

void EditorTest::clickControl(int tag, unsigned modifiers, ui::EButton button) {
    const ui::CControl* control = frame().control(tag);
    ASSERT_NE(control, nullptr) << "no control " << tag;
    click(control->rect().centreX(), control->rect().centreY(), modifiers, button);
}

void EditorTest::type(const std::string& text) {
    for (char c : text)
        frame().key({ui::CKeyEvent::Text, std::string(1, c), 0});
    editor().idle();
}

void EditorTest::key(ui::CKeyEvent::EKey k) {
    frame().key({k, {}, 0});
    editor().idle();
}

ui::CPopupMenu* EditorTest::popup() {
    return dynamic_cast<ui::CPopupMenu*>(frame().overlay());
}

void EditorTest::chooseItem(int level, const std::string& caption) {
    ui::CPopupMenu* menu = popup();
    ASSERT_NE(menu, nullptr) << "no menu open to choose \"" << caption << "\"";
    ASSERT_LT(level, menu->levelCount());
    const auto index = menu->find(level, caption);
    ASSERT_TRUE(index) << "no item \"" << caption << "\"";
    const ui::CRect r = menu->itemRect(level, *index);
    // Hovering first lets the menu open a submenu at this level before the click lands.
    move(r.centreX(), r.centreY());
    click(r.centreX(), r.centreY());
}

void EditorTest::snapshot(const std::string& name) {
    ui::CSurfacePtr surface = ui::makeImage(kPanelWidth, kPanelHeight);
    {
        ui::CContextPtr cr(cairo_create(surface.get()));
        frame().paint(cr.get());
    }
    fs::create_directories(QUILLON_SCREENSHOT_DIR);
    const std::string file = std::string(QUILLON_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_EQ(cairo_surface_write_to_png(surface.get(), file.c_str()), CAIRO_STATUS_SUCCESS);
}

void EditorTest::render() {
    // Renders one stereo block of 64 frames with no inputs.
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    m_plugin->processReplacing(nullptr, outputs, 64);
}

} // namespace quillon::editor::test

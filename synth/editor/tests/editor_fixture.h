#pragma once
// A real plug-in object with the editor installed, in its own temporary folder and registry, and
// helpers that drive the panel with the toolkit's plain events.
#include "quillon_plugin/plugin.h"
#include "toolkit/popup_menu.h"
#include "window/quillon_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quillon::editor::test {

// A call the plug-in made to the host.
struct CHostCall {
    int m_nOpcode;
    int m_nIndex;
    float m_fValue;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CQuillonPlugin& plugin() { return *m_plugin; }
    CQuillonEngine& engine() { return m_plugin->engine(); }
    CQuillonEditor& editor() { return *static_cast<CQuillonEditor*>(m_plugin->editor()); }
    CQuillonPanel& panel() { return editor().panel(); }
    ui::CFrame& frame() { return panel().frame(); }
    std::vector<CHostCall>& calls();
    // Host calls with this opcode.
    std::vector<CHostCall> calls(int opcode);

    void press(double x, double y, unsigned modifiers = 0, ui::EButton button = ui::EButton::Left);
    void move(double x, double y, unsigned modifiers = 0);
    void release(double x, double y, unsigned modifiers = 0);
    void click(double x, double y, unsigned modifiers = 0, ui::EButton button = ui::EButton::Left);
    void clickControl(int tag, unsigned modifiers = 0, ui::EButton button = ui::EButton::Left);
    void type(const std::string& text);
    void key(ui::CKeyEvent::EKey key);
    // The open pop-up menu, or null.
    ui::CPopupMenu* popup();
    // Clicks the item with this caption at a level of the open pop-up (hovering opens submenus).
    void chooseItem(int level, const std::string& caption);
    float controlValue(int tag) { return frame().control(tag)->value(); }
    // Renders one block so queued notes reach the voice.
    void render();
    // Draws the frame as the window would and leaves it in the build's screenshots folder.
    void snapshot(const std::string& name);

    std::filesystem::path m_folder;
    std::unique_ptr<CQuillonPlugin> m_plugin;
};

} // namespace quillon::editor::test

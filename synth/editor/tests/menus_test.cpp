// The settings menu, the program list, the MIDI-learn pop-up and the program files through the
// panel's own file dialog.
#include "editor_fixture.h"

#include "toolkit/file_dialog.h"
#include "toolkit/message_box.h"
#include "toolkit/text.h"

#include "platform/registry.h"
#include "platform/ui.h"

#include <fstream>

namespace quillon::editor::test {
namespace {

namespace fs = std::filesystem;

class MenusTest : public EditorTest {
protected:
    // Clicks the centre of the settings button. A failed ASSERT here returns only from this void
    // helper, so a calling test goes on after it.
    void openSettings() {
        click(kSettingsButton.centreX(), kSettingsButton.centreY());
        ASSERT_NE(popup(), nullptr);
    }
    // Settings menu → submenu → item.
    void choose(const std::string& submenu, const std::string& item) {
        // Level 0 is the settings menu and level 1 is the submenu it opens. Choosing a leaf item
        // must close the whole pop-up, and the EXPECT below checks that.
        openSettings();
        chooseItem(0, submenu);
        chooseItem(1, item);
        EXPECT_EQ(popup(), nullptr);
    }
    // Reads a string under the plug-in's key in LocalMachine. An absent value comes back as
    // "(missing)", so a comparison fails with readable text instead of reading an empty optional.
    std::string registryValue(const char* name) {
        return platform::RegQueryString(platform::RegistryRoot::LocalMachine,
                                        "Software\\VST\\Velmont\\Quillon II\\", name)
            .value_or("(missing)");
    }
    // The dynamic_cast yields nullptr when the overlay is absent or is something else, such as a
    // message box. Tests can therefore check that the dialog closed by comparing with nullptr.
    ui::CFileDialog* dialog() { return dynamic_cast<ui::CFileDialog*>(frame().overlay()); }
    // Flattens the top level of the open pop-up into captions, with "-" for each separator, so a
    // whole menu can be compared as one vector.
    std::vector<std::string> captions() {
        std::vector<std::string> out;
        for (const auto& item : popup()->items(0))
            out.push_back(item.m_bSeparator ? "-" : item.m_caption);
        return out;
    }
};

TEST_F(MenusTest, SettingsMenuSetsItsParametersWithoutTellingTheHost) {
    // Each case names the submenu and item to choose, the parameter it sets and the normalized
    // value expected afterwards.
    struct Case {
        const char* submenu;
        const char* item;
        int index;
        float value;
    } cases[] = {
        {"Playing Mode", "Low-Note Priority", kLegatoMode, 2 / 3.0f},
        {"Playing Mode", "Fingered", kLegatoMode, 0.0f},
        {"Portamento Mode", "Normal, Fixed Time", kPortamentoMode, 4 / 9.0f},
        {"Portamento Mode", "Fingered, Fixed Time", kPortamentoMode, 1 / 9.0f},
        {"Portamento/Bend", "On", kPortamentoBend, 1.0f},
        {"Reverb Quality", "Final/Render", kVerbQuality, 0.5f},
        {"Reverb Quality", "Draft", kVerbQuality, 0.0f},
    };
    // The cases run in order, and later choices overwrite earlier ones on the same parameter. The
    // state left behind is Fingered, "Fingered, Fixed Time", Portamento/Bend On and Draft reverb.
    for (const Case& c : cases) {
        choose(c.submenu, c.item);
        EXPECT_FLOAT_EQ(engine().getParameter(c.index), c.value) << c.item;
    }
    // The last portamento case wrote 1/9, which the derived state reads as mode 1. Choosing
    // "Normal, Fixed Time" writes 4/9 and gives mode 4.
    EXPECT_EQ(engine().derived().m_nPortamentoMode, 1);
    choose("Portamento Mode", "Normal, Fixed Time");
    EXPECT_EQ(engine().derived().m_nPortamentoMode, 4);
    EXPECT_TRUE(engine().derived().m_bPortamentoBend);
    EXPECT_EQ(engine().derived().m_nPlayingMode, kFingered);
    // Menu choices change the engine, but none of them reaches the host as an automation call.
    EXPECT_TRUE(calls(vst2::audioMasterAutomate).empty());

    // The current choices are marked.
    openSettings();
    // Opening the submenu leaves both levels open for the snapshot and the item checks.
    chooseItem(0, "Portamento Mode");
    snapshot("quillon_editor_settings_menu");
    const auto& items = popup()->items(1);
    // The submenu has five entries with a separator at index 2. The check mark sits on item 4 for
    // the mode chosen last, and not on item 0.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[2].m_bSeparator);
    EXPECT_TRUE(items[4].m_bChecked);
    EXPECT_FALSE(items[0].m_bChecked);
    // Each Escape closes one open level, so two are needed before the pop-up is gone.
    key(ui::CKeyEvent::Escape);
    key(ui::CKeyEvent::Escape);
    EXPECT_EQ(popup(), nullptr);
}

TEST_F(MenusTest, KnobModeAndInertiaAreKeptInTheRegistry) {
    // The knob mode is stored by its caption: "Circular" or "Linear".
    choose("Knob Mode", "Circular");
    EXPECT_TRUE(panel().knobSettings().m_bCircular);
    EXPECT_EQ(registryValue("Last Knob Mode"), "Circular");
    // "Knob Inertia" is a toggle. The first choice turns the default (on) off and stores "OFF";
    // the second choice turns it back on and stores "ON".
    choose("Knob Mode", "Knob Inertia");
    EXPECT_FALSE(panel().knobSettings().m_bInertia);
    EXPECT_EQ(registryValue("Knob Inertia"), "OFF");
    choose("Knob Mode", "Linear");
    EXPECT_EQ(registryValue("Last Knob Mode"), "Linear");
    choose("Knob Mode", "Knob Inertia");
    EXPECT_EQ(registryValue("Knob Inertia"), "ON");
    // Choosing Linear clears the circular flag that was set earlier.
    EXPECT_FALSE(panel().knobSettings().m_bCircular);
}

TEST_F(MenusTest, RightClickListsThePrograms) {
    // The ampersand checks that a program name survives ui::withoutMnemonics unchanged, so menu
    // mnemonic handling does not eat it.
    engine().bank()[40].setName("Rock & Roll");
    // The program is set through the host dispatcher, so the marks must follow the engine rather
    // than an earlier menu choice.
    plugin().dispatcher(vst2::effSetProgram, 0, 7, nullptr, 0.0f);
    // This right-click lands on the panel background with Control held.
    click(5, 205, ui::kModControl, ui::EButton::Right); // background, with Control
    ASSERT_NE(popup(), nullptr);
    // Eight groups of sixteen, the current program's group and the program marked.
    const auto& groups = popup()->items(0);
    // 128 programs in groups of sixteen give 8 groups. The last group covers indices 112–127 and
    // is captioned 113–128.
    ASSERT_EQ(groups.size(), 8u);
    EXPECT_EQ(ui::withoutMnemonics(groups[7].m_caption), "Programs 113\u2013128");
    for (std::size_t g = 0; g < 8; ++g) {
        ASSERT_EQ(groups[g].m_submenu.size(), 16u);
        // Program 7 lies in group 0, so only that group is checked.
        EXPECT_EQ(groups[g].m_bChecked, g == 0) << g;
        // Within the groups, only the item whose g * 16 + i equals 7 carries the check.
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_EQ(groups[g].m_submenu[i].m_bChecked, g * 16 + i == 7) << g << " " << i;
    }
    // Group "33–48" holds indices 32–47, so program 40 is item 40 − 32 = 8 of the submenu.
    chooseItem(0, "Programs 33\u201348");
    ASSERT_EQ(popup()->levelCount(), 2);
    EXPECT_EQ(ui::withoutMnemonics(popup()->items(1)[8].m_caption), "Rock & Roll");
    // With a group open the list covers less than a third of the panel, all inside it.
    double area = 0;
    // Sums the item rectangles of both levels, checking along the way that each one lies inside
    // the panel.
    for (int level = 0; level < 2; ++level)
        for (std::size_t i = 0; i < popup()->items(level).size(); ++i) {
            const ui::CRect r = popup()->itemRect(level, int(i));
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.right() <= kPanelWidth &&
                        r.bottom() <= kPanelHeight)
                << level << " " << i;
            area += r.w * r.h;
        }
    EXPECT_LT(area, kPanelWidth * kPanelHeight / 3.0);
    snapshot("quillon_editor_program_list");
    chooseItem(1, "Rock & Roll");
    // Choosing the renamed entry selects program 40 itself.
    EXPECT_EQ(engine().getProgram(), 40);

    // A right-click on the name field opens no menu.
    clickControl(kTagProgramName, 0, ui::EButton::Right); // not on the name field
    EXPECT_EQ(popup(), nullptr);
    // A right-click on a knob opens the program list when Shift is not held; with Shift held, it
    // opens the MIDI-learn menu instead.
    clickControl(kFrequency, 0, ui::EButton::Right); // a knob without Shift: the list
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(popup()->items(0).size(), 8u);
}

TEST_F(MenusTest, MidiLearnPopUpCaptionsAndActions) {
    // Shift with a right-click on a knob opens the MIDI-learn pop-up for that knob.
    clickControl(kFrequency, ui::kModShift, ui::EButton::Right);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(captions(), (std::vector<std::string>{"MIDI Learn", "MIDI Forget", "-", "Set Min",
                                                    "Set Max", "-", "Reverse"}));
    chooseItem(0, "MIDI Learn");
    // "MIDI Learn" only arms one pending mapping; the controller is bound when the next message
    // arrives.
    EXPECT_EQ(plugin().midiLearn().pendingCount(), 1);
    // 0xB0 is a control change on the first channel. Controller 74 at 127, the top of its range,
    // must move the knob to 1.0.
    engine().queueMidiEvent(0xB0, 74, 127, 0); // the next controller moved is mapped
    // render() hands the event to the engine, and idle() then carries the new value to the knob on
    // the panel.
    render();
    editor().idle();
    EXPECT_EQ(controlValue(kFrequency), 1.0f); // moved by the controller, shown on the knob

    // The knob is set to 0.25 so that "Set Min" has a known value to capture.
    frame().control(kFrequency)->setValue(0.25f);
    clickControl(kFrequency, ui::kModShift, ui::EButton::Right);
    EXPECT_EQ(captions()[0], "MIDI Learn: #74");
    chooseItem(0, "Set Min");
    clickControl(kFrequency, ui::kModShift, ui::EButton::Right);
    // The captured minimum is shown in the caption with three decimals.
    EXPECT_EQ(captions()[3], "Set Min (0.250)");
    snapshot("quillon_editor_midi_learn");
    // "Reverse" is a toggle, and its check mark at index 6 shows when it is on.
    chooseItem(0, "Reverse");
    frame().control(kFrequency)->setValue(0.75f);
    clickControl(kFrequency, ui::kModShift, ui::EButton::Right);
    EXPECT_TRUE(popup()->items(0)[6].m_bChecked);
    // "Set Max" takes the knob's current value, 0.75.
    chooseItem(0, "Set Max");
    EXPECT_EQ(plugin().midiLearn().query(kFrequency).m_fMax, 0.75f);
    clickControl(kFrequency, ui::kModShift, ui::EButton::Right);
    EXPECT_EQ(captions()[4], "Set Max (0.750)");
    chooseItem(0, "MIDI Forget");
    // "MIDI Forget" drops the mapping, leaving source −1.
    EXPECT_EQ(plugin().midiLearn().query(kFrequency).m_nSource, -1);

    // Every mapping here differs only in its source. Controller 1 gets a name, 128 and 129 stand
    // for aftertouch and pitchbend, and −1 gives the plain caption.
    struct Case {
        int source;
        const char* caption;
    } cases[] = {{1, "MIDI Learn: #1 (Mod Wheel)"},
                 {128, "MIDI Learn: Aftertouch"},
                 {129, "MIDI Learn: Pitchbend"},
                 {74, "MIDI Learn: #74"},
                 {-1, "MIDI Learn"}};
    for (const Case& c : cases)
        EXPECT_EQ(learnCaption({c.source, 0.0f, 1.0f, false}), c.caption);
}

TEST_F(MenusTest, ProgramFilesThroughThePanelsFileDialog) {
    const fs::path presets = plugin().presetsFolder();
    // The presets folder must exist, because the dialog is expected to start in it.
    fs::create_directories(presets);
    engine().setProgramName("Saved Sound");
    choose("Program", "Save Program (.fxp)");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->options().m_title, "Save Program");
    EXPECT_EQ(dialog()->options().m_filterLabel, "Program (*.fxp)");
    EXPECT_TRUE(fs::equivalent(dialog()->folder(), presets));
    // The name is typed without an extension, and saving appends ".fxp".
    type("mine");
    key(ui::CKeyEvent::Enter);
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(fs::exists(presets / "mine.fxp")); // extension appended
    EXPECT_EQ(fs::file_size(presets / "mine.fxp"), 504u);

    // Saving over a file asks first: "No" (or Enter) keeps the file and the dialog, "Yes"
    // replaces it.
    engine().setProgramName("Replacement");
    // Saving again under the same name must ask before replacing the file.
    choose("Program", "Save Program (.fxp)");
    type("mine");
    key(ui::CKeyEvent::Enter);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->question(), "mine.fxp already exists. Replace it?");
    snapshot("quillon_editor_replace_question");
    // Enter answers the question with "No". The question is cleared and the dialog stays open for
    // another name.
    key(ui::CKeyEvent::Enter);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->question(), "");
    const ui::CRect ok = dialog()->okRect();
    // OK asks the question again, and the cancel button then serves as "No": the dialog stays and
    // the file keeps the earlier program.
    click(ok.centreX(), ok.centreY());
    ASSERT_NE(dialog(), nullptr);
    const ui::CRect no = dialog()->cancelRect();
    click(no.centreX(), no.centreY());
    ASSERT_NE(dialog(), nullptr);
    std::ifstream kept(presets / "mine.fxp", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()};
    EXPECT_NE(bytes.find("Saved Sound"), std::string::npos);
    click(ok.centreX(), ok.centreY());
    EXPECT_NE(dialog()->question(), "");
    // With the question showing, OK means "Yes". The file is replaced and the dialog closes.
    click(ok.centreX(), ok.centreY()); // "Yes"
    EXPECT_EQ(dialog(), nullptr);
    std::ifstream replaced(presets / "mine.fxp", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(replaced), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("Replacement"), std::string::npos);
    // "Saved Sound" is written back through a "Yes", so the load below has a known name to
    // restore.
    engine().setProgramName("Saved Sound");
    choose("Program", "Save Program (.fxp)");
    type("mine");
    key(ui::CKeyEvent::Enter);
    click(ok.centreX(), ok.centreY());
    ASSERT_EQ(dialog(), nullptr);

    // Renaming the current program first makes the later load visible.
    engine().setProgramName("Other");
    choose("Program", "Load Program (.fxp)");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->options().m_filterLabel, "Programs (*.fxp)");
    // "plain" exists, but the load would read "plain.fxp".
    std::ofstream(presets / "plain") << "not a program";
    for (const char* name : {"missing", "plain"}) {
        type(name);
        key(ui::CKeyEvent::Enter); // a load needs the file it will read: the dialog stays
        ASSERT_NE(dialog(), nullptr) << name;
        EXPECT_EQ(dialog()->error(), "File not found.");
        // Ten backspaces clear either typed name, since the longer one has seven characters.
        for (int i = 0; i < 10; ++i)
            key(ui::CKeyEvent::Backspace);
    }
    snapshot("quillon_editor_file_dialog");
    const auto& entries = dialog()->entries();
    const auto it = std::find(entries.begin(), entries.end(), "mine.fxp");
    ASSERT_NE(it, entries.end());
    const ui::CRect r = dialog()->entryRect(static_cast<int>(it - entries.begin()));
    // On a file entry, the first click only selects it and the second opens it.
    click(r.centreX(), r.centreY()); // select
    click(r.centreX(), r.centreY()); // and open
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(engine().getProgramName(), "Saved Sound");

    // Banks: the host's vendor-specific request opens the same dialog while the window is open;
    // here the panel's action stands in for it. Cancel changes nothing.
    panel().programAction(kActionSaveBank);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->options().m_title, "Save Program Bank");
    EXPECT_EQ(dialog()->options().m_filterLabel, "Program Bank (*.fxb)");
    const ui::CRect cancel = dialog()->cancelRect();
    click(cancel.centreX(), cancel.centreY());
    EXPECT_EQ(dialog(), nullptr);
    // A cancelled save must not write a file named by the bare extension.
    EXPECT_FALSE(fs::exists(presets / ".fxb"));

    // A save that fails keeps the dialog open with the reason, and writes nothing.
    panel().programAction(kActionSaveBank);
    // The folder named in the path does not exist. The save fails with the system's error text,
    // keeps the dialog open and creates no folder.
    type((m_folder / "missing" / "bank").string());
    key(ui::CKeyEvent::Enter);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->error(), "Cannot save: No such file or directory");
    snapshot("quillon_save_failed");
    EXPECT_FALSE(fs::exists(m_folder / "missing"));
    key(ui::CKeyEvent::Escape);
    EXPECT_EQ(dialog(), nullptr);

    const fs::path other = m_folder / "elsewhere";
    fs::create_directories(other);
    panel().programAction(kActionSaveBank);
    type((other / "bank").string());
    key(ui::CKeyEvent::Enter);
    ASSERT_TRUE(fs::exists(other / "bank.fxb"));
    // A successful save in another folder makes it the panel's starting folder for the next
    // dialog.
    EXPECT_EQ(panel().fileFolder(), other); // the next dialog starts here
    panel().programAction(kActionLoadBank);
    EXPECT_EQ(dialog()->options().m_title, "Load Program Bank");
    EXPECT_TRUE(fs::equivalent(dialog()->folder(), other));
    key(ui::CKeyEvent::Escape);
    // The host's file requests start there as well while the editor has no window.
    platform::RecordingUi ui;
    plugin().dispatcher(vst2::effVendorSpecific, kVendorLoadProgram, 0, nullptr, 0.0f);
    ASSERT_EQ(ui.requests.size(), 1u);
    // The host's request starts in that folder, given with a trailing "/".
    EXPECT_EQ(ui.requests[0].initial, other.string() + "/");
}

// The dialogs list files whatever the case of their extension; such a file must load as chosen
// rather than with a second extension appended.
TEST_F(MenusTest, FilesListedWithAnUpperCaseExtensionLoad) {
    const fs::path presets = plugin().presetsFolder();
    fs::create_directories(presets);
    engine().bank()[9].setName("Upper");
    // The bank is written under an upper-case name, bypassing the dialog.
    ASSERT_TRUE(plugin().saveBankFile((presets / "OLD.FXB").string()));

    // Program 9 is renamed so that the load can be seen restoring "Upper".
    engine().bank()[9].setName("Changed");
    panel().programAction(kActionLoadBank);
    ASSERT_NE(dialog(), nullptr);
    const auto& entries = dialog()->entries();
    const auto it = std::find(entries.begin(), entries.end(), "OLD.FXB");
    ASSERT_NE(it, entries.end());
    const ui::CRect r = dialog()->entryRect(static_cast<int>(it - entries.begin()));
    click(r.centreX(), r.centreY());
    click(r.centreX(), r.centreY());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(engine().getProgramNameIndexed(9), "Upper");

    // The same through the host's request while the editor has no window.
    engine().bank()[9].setName("Changed");
    platform::RecordingUi ui;
    // The recording UI answers the host's file request with this path.
    ui.texts = {(presets / "OLD.FXB").string()};
    plugin().dispatcher(vst2::effVendorSpecific, kVendorLoadBank, 0, nullptr, 0.0f);
    EXPECT_EQ(engine().getProgramNameIndexed(9), "Upper");
    // A matching extension is kept whatever its case. "fxp" without a dot is only part of the
    // name, so ".fxp" is still appended.
    EXPECT_EQ(withFileExtension("a/b.Fxp", ".fxp"), "a/b.Fxp");
    EXPECT_EQ(withFileExtension("a/fxp", ".fxp"), "a/fxp.fxp");
}

TEST_F(MenusTest, FileDialogScrollsALongFolder) {
    const fs::path folder = plugin().presetsFolder();
    // The folder gets a sub-folder, p10.fxp to p29.fxp, and a .txt file that the .fxp filter
    // hides.
    fs::create_directories(folder / "sub");
    for (int i = 0; i < 20; ++i) {
        const std::string name = "p" + std::to_string(10 + i) + ".fxp";
        std::ofstream(folder / name, std::ios::binary) << "not a program";
    }
    std::ofstream(folder / "notes.txt") << "not listed";
    panel().programAction(kActionLoadProgram);
    ASSERT_NE(dialog(), nullptr);
    const auto& entries = dialog()->entries();
    // "../" comes first, then "sub/", then the programs in order, which puts p29.fxp at index 21.
    ASSERT_EQ(entries.size(), 22u); // "../", "sub/" and the 20 programs
    EXPECT_EQ(entries[1], "sub/");
    EXPECT_EQ(entries[21], "p29.fxp");
    EXPECT_FALSE(dialog()->isShown(21));
    for (int i = 0; i < 5; ++i)
        click(300, 200, 0, ui::EButton::WheelDown);
    ASSERT_TRUE(dialog()->isShown(21));
    const ui::CRect r = dialog()->entryRect(21);
    click(r.centreX(), r.centreY());
    // A single click on a file fills the name field without opening the file.
    EXPECT_EQ(dialog()->fileName(), "p29.fxp");
    click(300, 200, 0, ui::EButton::WheelUp); // the wheel never chooses anything
    EXPECT_NE(dialog(), nullptr);

    // Wheels up until "sub/" is visible again, so its rectangle can be clicked.
    while (!dialog()->isShown(1))
        click(300, 200, 0, ui::EButton::WheelUp);
    const ui::CRect sub = dialog()->entryRect(1);
    // Unlike a file, a folder opens on a single click.
    click(sub.centreX(), sub.centreY()); // into the sub-folder
    EXPECT_TRUE(fs::equivalent(dialog()->folder(), folder / "sub"));
    // The sub-folder holds nothing, so only the way back up is listed.
    EXPECT_EQ(dialog()->entries(), std::vector<std::string>{"../"});
    const ui::CRect up = dialog()->entryRect(0);
    click(up.centreX(), up.centreY()); // and back
    EXPECT_TRUE(fs::equivalent(dialog()->folder(), folder));
    key(ui::CKeyEvent::Escape);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(MenusTest, VendorRequestsWithoutAWindowUseThePlugInsOwnDialogs) {
    platform::RecordingUi ui; // answers every dialog with Cancel
    plugin().dispatcher(vst2::effVendorSpecific, kVendorSaveBank, 0, nullptr, 0.0f);
    // With no window, the request goes to the platform UI and the panel shows no overlay.
    EXPECT_EQ(frame().overlay(), nullptr);
    ASSERT_EQ(ui.requests.size(), 1u);
    EXPECT_EQ(ui.requests[0].kind, "save");
    // The filter holds the label and the pattern separated by bars, and ends in a double bar.
    EXPECT_EQ(ui.requests[0].filter, "Program Bank (*.fxb)|*.fxb||");
}

// A damaged bank reaches the user as the panel's message box, not only standard error: at once
// when it is chosen in the panel's own dialog, when the editor next opens when the host sets it
// while the editor is closed, and one box after the other when several come.
TEST_F(MenusTest, DamagedBankShowsItsErrorInThePanel) {
    const fs::path bank = m_folder / "damaged.fxb";
    ASSERT_TRUE(plugin().saveBankFile(bank.string()));
    std::vector<char> bytes;
    {
        std::ifstream in(bank, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The damage starts 20 bytes past the bank header, so the file must be long enough for the 20
    // bytes flipped below.
    ASSERT_GT(bytes.size(), kBankHeaderSize + 40);
    // Flipping every bit of these chunk bytes makes the data fail to uncompress.
    for (std::size_t i = kBankHeaderSize + 20; i < kBankHeaderSize + 40; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream(bank, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    // The name of program 5 is kept to show that a failed load leaves the bank unchanged.
    const std::string name = engine().getProgramNameIndexed(5).value_or("");
    auto box = [this] { return dynamic_cast<ui::CMessageBox*>(frame().overlay()); };

    panel().programAction(kActionLoadBank);
    type(bank.string());
    key(ui::CKeyEvent::Enter);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), "Error Uncompressing Data");
    EXPECT_EQ(box()->caption(), "setChunk ()");
    // The load fails as a whole, and program 5 keeps its name.
    EXPECT_EQ(engine().getProgramNameIndexed(5), name); // the bank is as it was
    snapshot("message_box");
    click(box()->okRect().centreX(), box()->okRect().centreY());
    EXPECT_EQ(frame().overlay(), nullptr);

    // Set by the host while the editor is closed (a damaged chunk in a saved session), twice.
    editor().close();
    // The chunk the host would pass is the file without its bank header.
    const std::vector<char> chunk(bytes.begin() + kBankHeaderSize, bytes.end());
    // Each damaged chunk is refused with 0, and each failure is kept for the panel to show.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(plugin().dispatcher(vst2::effSetChunk, 0, std::intptr_t(chunk.size()),
                                      const_cast<char*>(chunk.data()), 0.0f),
                  0);
    // With the editor closed, idle() shows nothing; the errors wait for the next open.
    editor().idle();
    EXPECT_EQ(frame().overlay(), nullptr);
    // Opening the editor shows the first waiting error at once.
    editor().open(nullptr);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text(), "Error Uncompressing Data");
    // Closing the first box brings up the second, one at a time.
    key(ui::CKeyEvent::Enter);
    ASSERT_NE(box(), nullptr); // the second, after the first was closed
    key(ui::CKeyEvent::Escape);
    // After both boxes are closed, no overlay remains.
    EXPECT_EQ(frame().overlay(), nullptr);
}

} // namespace
} // namespace quillon::editor::test

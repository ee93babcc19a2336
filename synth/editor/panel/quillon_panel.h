#pragma once
// The instrument's panel: every sound parameter as a control of the frame, the program area, the
// keyboard, the settings menu, the program list and the MIDI-learn pop-up, wired to the
// instrument through its interface.
// Everything here runs on the editor's thread (the thread that calls effEditIdle).
#include "panel/keyboard_strip.h"
#include "panel/panel_art.h"
#include "panel/panel_layout.h"
#include "toolkit/frame.h"
#include "toolkit/knob.h"
#include "toolkit/text_field.h"

#include "quillon_instrument/instrument_interface.h"
#include "quillon_instrument/settings.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillon::editor {

// Ids of the settings menu's items.
inline constexpr int kItemCircular = 100;
inline constexpr int kItemLinear = 101;
inline constexpr int kItemInertia = 102;
inline constexpr int kItemPlayingMode = 200;    // + mode 0..3
inline constexpr int kItemPortamentoMode = 300; // + position 0..4 (2 is the separator)
inline constexpr int kItemPortamentoBend = 400; // + 0 off, 1 on
inline constexpr int kItemReverbQuality = 500;  // + 0 draft, 1 final
inline constexpr int kItemProgramAction = 600;  // + ProgramAction

// Ids of the MIDI-learn pop-up's items.
enum LearnItem : int {
    kItemLearn = 1,
    kItemForget = 2,
    kItemSetMin = 3,
    kItemSetMax = 4,
    kItemReverse = 5,
};

// The program list groups the programs by 16: "Programs 1–16" to "Programs 113–128".
inline constexpr int kProgramListGroup = 16;
std::string programGroupCaption(int first);

// Caption of the MIDI-learn pop-up's first item for a knob.
std::string learnCaption(const CMidiLearnMap::CQuery& query);

class CQuillonPanel final : private ui::IControlListener, private ui::IFrameListener {
public:
    // scale: pixels per panel unit of the window the panel is shown in.
    explicit CQuillonPanel(IQuillonInstrument& instrument, double scale = 1.0);

    ui::CFrame& frame() noexcept { return m_frame; }
    // Knob settings in use; set from the registry by the editor when it opens.
    const CKnobSettings& knobSettings() const noexcept { return m_settings; }
    void setKnobSettings(const CKnobSettings& settings);

    // A parameter the plug-in set: moves the control with that tag.
    void showParameter(int index, float value);
    // The program changed: the name field and every control from the current program.
    void refreshAll();

    // Opens the file dialog of a program menu action; the file operation runs when a file is
    // chosen. A failed save keeps the dialog open with the reason on its error line.
    void programAction(int action);
    // A message box over the panel (caption, text, OK), replacing any menu or dialog.
    void showMessage(const std::string& text, const std::string& caption);
    // The folder the file dialogs start in: the last one used, or the presets folder.
    std::filesystem::path fileFolder() const;

    // Menus, as the right and left clicks open them (for the window and tests).
    void openSettingsMenu();
    // Gives the keyboard to the program box (editing its name), as a click on it does.
    void focusProgramBox();
    void openProgramList(double x, double y);
    void openLearnMenu(int tag, double x, double y);

private:
    void valueChanged(ui::CControl& control) override;
    void beginEdit(ui::CControl& control) override;
    void endEdit(ui::CControl& control) override;
    void rightClick(ui::CControl* control, const ui::CMouseEvent& event) override;
    // Keys the panel takes while it has the keyboard: PageUp and PageDown (and Up and Down in
    // the program box) step the program, Menu (or F10) opens the settings menu.
    bool keyNotHandled(const ui::CKeyEvent& event) override;

    void build();
    void settingsChosen(int id);
    void learnChosen(int tag, int id);
    void selectProgram(int program);
    void playNote(int note, bool on);
    void setPlain(int index, float value);

    IQuillonInstrument& m_instrument;
    CPanelArt m_art;
    ui::CFrame m_frame;
    CKnobSettings m_settings;
    ui::CKnobBehaviour m_behaviour;
    ui::CTextField* m_pName = nullptr;
    std::vector<ui::CKnob*> m_knobs;
};

} // namespace quillon::editor

#pragma once
// Where everything sits on the 682 × 463 panel: the labelled sections, each control with its tag
// (parameter index) and caption, the program area, the settings button and the keyboard strip.
// The artwork and the panel's controls are both made from these tables.
#include "toolkit/events.h"

#include <array>
#include <vector>

namespace quillon::editor {

using ui::CRect;

inline constexpr int kPanelWidth = 682;
// The keyboard strip below y = 422 is 40 pixels tall, so the mouse plays it at normal size.
inline constexpr int kPanelHeight = 463;
inline constexpr int kKnobWidth = 37;
inline constexpr int kKnobHeight = 45;
inline constexpr int kKnobFrames = 61;
inline constexpr int kButtonWidth = 22;
inline constexpr int kButtonHeight = 12;
inline constexpr int kSwitchWidth = 26;
inline constexpr int kSwitchHeight = 13;
inline constexpr int kStepWidth = 15;
inline constexpr int kStepHeight = 17;

// Tags of the program area.
inline constexpr int kTagProgramName = 50000;
inline constexpr int kTagNextProgram = 50001;
inline constexpr int kTagPreviousProgram = 50002;
// The settings menu button (drawn in the background).
inline constexpr int kTagSettingsMenu = 50003;
// The longest program name.
inline constexpr std::size_t kProgramNameLength = 23;

// Knob tags; the last 16 (83 onward) use the second film strip.
inline constexpr std::array<int, 67> kKnobTags = {
    8,  9,  10, 11, 12, 13, 14, 15, 25, 26, 27, 24, 22, 6,  2,  3,  91, 17, 18, 19, 20, 28, 29,
    30, 31, 32, 33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
    59, 60, 61, 62, 63, 83, 84, 65, 66, 67, 68, 69, 72, 73, 74, 75, 77, 78, 79, 47, 46};
inline constexpr int kFirstEffectKnob = 51; // position of tag 83 in kKnobTags
inline constexpr std::array<int, 14> kButtonTags = {4,  21, 86, 23, 87, 16, 39,
                                                    58, 45, 82, 81, 64, 70, 76};
inline constexpr std::array<int, 3> kSwitchTags = {71, 93, 94};

enum class EControlKind { Knob, Button, Switch, OptionMenu };

struct CControlPlace {
    EControlKind m_kind;
    int m_nTag;
    CRect m_rect;
    const char* m_szCaption; // drawn below the control ("" for section header buttons)
    int m_nStrip = 0;        // knobs: 0 or 1
};

struct CSectionPlace {
    const char* m_szTitle;
    CRect m_rect;
};

const std::vector<CControlPlace>& controlLayout();
const std::vector<CSectionPlace>& sectionLayout();
// The place of a tag's control, or null.
const CControlPlace* findControl(int tag);

inline constexpr CRect kSettingsButton{24, 125, 118, 36};
// The name field spans the left column, wide enough for 23 characters; the step buttons sit
// at the right of the "PROGRAM" title above it.
inline constexpr CRect kProgramName{14, 86, 152, 17};
inline constexpr CRect kPreviousButton{134, 66, kStepWidth, kStepHeight};
inline constexpr CRect kNextButton{151, 66, kStepWidth, kStepHeight};
// The keyboard: 88 keys across the bottom band, below y = 422.
inline constexpr double kKeyboardTop = 423.0;
inline constexpr int kKeyboardKeys = 88;
inline constexpr int kKeyboardFirstNote = 16;
// Note under x on the keyboard strip: 16 + trunc(88·x / width), held to 0..126.
int keyboardNote(double x);

} // namespace quillon::editor

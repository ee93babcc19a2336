/*
 * Builds, on first use, the tables of section boxes and control rectangles that both the artwork
 * and the panel read. CBuilder::section records a box and sets x0 and y0, so every control call
 * must come after the section it belongs to. Control slots count 42-unit columns from the area's
 * left edge, not from the section's first column. keyboardNote maps an x position on the keyboard
 * band to a note number.
 */
#include "panel/panel_layout.h"

#include <algorithm>

namespace quillon::editor {

namespace {

constexpr double kSlot = 42.0;    // width of one knob column
constexpr double kBand = 68.0;    // height of one row of sections
constexpr double kRightX = 174.0; // first column of the upper right area (12 columns)
constexpr double kLowerX = 5.0;   // first column of the lower area (16 columns)
// Rows are 68 units apart. The upper right area is 12 columns wide (174 + 12 · 42 = 678) and the
// lower area 16 columns (5 + 16 · 42 = 677), both inside the 682-unit panel.
constexpr double kUpperY[] = {4.0, 72.0, 140.0};
constexpr double kLowerY[] = {212.0, 280.0, 348.0};

struct CBuilder {
    std::vector<CSectionPlace> sections;
    std::vector<CControlPlace> controls;
    double x0 = 0, y0 = 0;

    // A section of `slots` columns starting at column `slot`; headerTag ≥ 0 puts its on/off
    // button at the right of the title.
    void section(const char* title, double x, double y, double slot, double slots,
                 int headerTag = -1) {
        x0 = x;
        y0 = y;
        // Boxes are inset 1 unit on each side and are 67 units tall, leaving a 2-unit gap between
        // neighbours and a 1-unit gap between rows. Example: MIXER at column 7 of 5 columns gets x
        // = 174 + 294 + 1 = 469 and w = 208.
        const CRect r{x + slot * kSlot + 1, y, slots * kSlot - 2, kBand - 1};
        sections.push_back({title, r});
        // The header button is right-aligned 4 units inside the box at the title height. Its empty
        // caption is what drawSections tests to clear the title rule behind it.
        if (headerTag >= 0)
            controls.push_back({EControlKind::Button,
                                headerTag,
                                {r.right() - kButtonWidth - 4, y + 1, kButtonWidth, kButtonHeight},
                                ""});
    }
    void knob(int tag, double slot, const char* caption) {
        // A knob is an effect knob when its tag appears at index kFirstEffectKnob or later in
        // kKnobTags. Example: tag 83 uses strip 1, while tag 48, found earlier in the list, uses
        // strip 0.
        const bool effect = std::find(kKnobTags.begin() + kFirstEffectKnob, kKnobTags.end(), tag) !=
                            kKnobTags.end();
        controls.push_back({EControlKind::Knob,
                            tag,
                            {x0 + slot * kSlot + 2.5, y0 + 13, kKnobWidth, kKnobHeight},
                            caption,
                            effect ? 1 : 0});
    }
    // row 0 is the upper half of the control area, row 1 the lower half.
    void button(int tag, double slot, int row, const char* caption) {
        controls.push_back(
            {EControlKind::Button,
             tag,
             {x0 + slot * kSlot + 10, y0 + 16 + row * 28.0, kButtonWidth, kButtonHeight},
             caption});
    }
    void lever(int tag, double slot, int row, const char* caption) {
        controls.push_back(
            {EControlKind::Switch,
             tag,
             {x0 + slot * kSlot + 8, y0 + 16 + row * 28.0, kSwitchWidth, kSwitchHeight},
             caption});
    }
    void menu(int tag, double slot, int row, const char* caption) {
        controls.push_back({EControlKind::OptionMenu,
                            tag,
                            {x0 + slot * kSlot + 4, y0 + 14 + row * 28.0, 2 * kSlot - 8, 14},
                            caption});
    }
};

CBuilder build() {
    CBuilder b;
    const double R = kRightX, L = kLowerX;

    b.section("OSCILLATORS", R, kUpperY[0], 0, 7);
    b.menu(0, 0, 0, "Wave1");
    b.menu(1, 0, 1, "Wave2");
    b.button(4, 2, 0, "Multi1On");
    b.button(86, 2, 1, "SyncOn");
    b.knob(6, 3, "Multi Det");
    b.knob(2, 4, "Detune");
    b.knob(3, 5, "Transpose");
    b.knob(91, 6, "TableShift");
    b.section("MIXER", R, kUpperY[0], 7, 5);
    b.knob(48, 7.5, "Osc1Level");
    b.knob(49, 8.5, "Osc2Level");
    b.knob(50, 9.5, "SubLevel");
    b.knob(51, 10.5, "Noise");

    b.section("PITCH ENVELOPE", R, kUpperY[1], 0, 8);
    static const char* const kPitch[] = {"pSL", "pAT", "pAL",  "pDT",
                                         "pRT", "pRL", "pEnv", "pVelocity"};
    // The pitch-envelope knobs take the consecutive tags 8 to 15, in caption order.
    for (int i = 0; i < 8; ++i)
        b.knob(8 + i, i, kPitch[i]);
    b.section("PITCH", R, kUpperY[1], 8, 4);
    b.knob(27, 8, "Main Tune");
    b.knob(25, 9, "Bend");
    b.knob(26, 10, "Random");
    b.button(87, 11, 0, "DCBurst");

    b.section("LFO 1", R, kUpperY[2], 0, 6, 16);
    b.button(21, 0, 0, "PWM");
    b.knob(17, 1, "Rate");
    b.knob(18, 2, "Depth");
    b.knob(19, 3, "AfterTouch");
    b.knob(20, 4, "Modulation");
    b.knob(22, 5, "PWMDepth");
    b.section("LFO 2", R, kUpperY[2], 6, 6, 39);
    b.knob(40, 7, "Rate");
    b.knob(41, 8, "Depth");
    b.knob(42, 9, "AfterTouch");
    b.knob(43, 10, "Modulation");

    b.section("FILTER", L, kLowerY[0], 0, 9);
    b.menu(44, 0, 0, "Type");
    b.button(45, 0.5, 1, "DriveOn");
    b.knob(28, 2, "Frequency");
    b.knob(29, 3, "Q");
    b.knob(34, 4, "fEnv");
    b.knob(35, 5, "fKeyb");
    b.knob(36, 6, "fVelocity");
    b.knob(37, 7, "AfterTouch");
    b.knob(38, 8, "Modulation");
    b.section("FILTER ENVELOPE", L, kLowerY[0], 9, 4);
    b.knob(30, 9, "fA");
    b.knob(31, 10, "fD");
    b.knob(32, 11, "fS");
    b.knob(33, 12, "fR");
    b.section("PORTAMENTO", L, kLowerY[0], 13, 3, 23);
    b.knob(24, 14, "Time");

    b.section("AMPLIFIER", L, kLowerY[1], 0, 6);
    static const char* const kAmp[] = {"A", "D", "S", "R", "Velocity", "AfterTouch"};
    // The amplifier knobs take the consecutive tags 52 to 57.
    for (int i = 0; i < 6; ++i)
        b.knob(52 + i, i, kAmp[i]);
    b.section("LFO 3", L, kLowerY[1], 6, 5, 58);
    b.knob(59, 6, "Rate");
    b.knob(60, 7, "Depth");
    b.knob(61, 8, "AfterTouch");
    b.knob(62, 9, "Modulation");
    b.knob(63, 10, "Pan");
    b.section("EQ", L, kLowerY[1], 11, 2, 82);
    b.knob(83, 11, "EqLoGain");
    b.knob(84, 12, "EqLoFreq");
    b.section("OUTPUT", L, kLowerY[1], 13, 3);
    b.knob(46, 13, "Volume");
    b.knob(47, 14, "Spread");
    b.button(81, 15, 0, "Decimator");

    b.section("CHORUS", L, kLowerY[2], 0, 6, 64);
    b.lever(93, 0, 0, "Mode");
    b.lever(94, 0, 1, "ChorusEG");
    b.knob(65, 1, "Wet");
    b.knob(66, 2, "Depth");
    b.knob(67, 3, "Speed");
    b.knob(68, 4, "Delay");
    b.knob(69, 5, "Feedback");
    b.section("DELAY", L, kLowerY[2], 6, 6, 70);
    b.menu(89, 6, 0, "DelaySync");
    b.lever(71, 6.5, 1, "Ping-Pong");
    b.knob(72, 8, "Wet");
    b.knob(73, 9, "TimeL");
    b.knob(74, 10, "TimeR");
    b.knob(75, 11, "Feedback");
    b.section("REVERB", L, kLowerY[2], 12, 4, 76);
    b.knob(77, 12.5, "Wet");
    b.knob(78, 13.5, "Size");
    b.knob(79, 14.5, "Damp");
    return b;
}

const CBuilder& layout() {
    // A function-local static is built once, with initialisation guarded by the language, so the
    // returned references stay valid for the rest of the program.
    static const CBuilder b = build();
    return b;
}

} // namespace

const std::vector<CControlPlace>& controlLayout() {
    return layout().controls;
}

const std::vector<CSectionPlace>& sectionLayout() {
    return layout().sections;
}

// Linear search that returns the first match. Program-area tags are not in the table and give
// null.
const CControlPlace* findControl(int tag) {
    for (const CControlPlace& c : controlLayout())
        if (c.m_nTag == tag) return &c;
    return nullptr;
}

int keyboardNote(double x) {
    // Example: x = 100 gives 88 · 100 / 682 ≈ 12.9, truncated to 12, so note 28. The clamp holds
    // positions off the band to notes 0 to 126; x = 682 gives 104.
    const int note = kKeyboardFirstNote + static_cast<int>(kKeyboardKeys * x / kPanelWidth);
    return std::clamp(note, 0, 126);
}

} // namespace quillon::editor

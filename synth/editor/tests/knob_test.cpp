// Knob drags through the panel: both modes, inertia, fine steps, Alt, Control + click, and what
// reaches the plug-in and the host on the way.
#include "editor_fixture.h"

#include "platform/registry.h"

#include <cmath>

namespace quillon::editor::test {
namespace {

constexpr int kKnob = kFrequency; // default 0.5
constexpr double kPi = 3.141592653589793;

class KnobTest : public EditorTest {
protected:
    void use(bool circular, bool inertia) { panel().setKnobSettings({circular, inertia}); }
    ui::CRect rect() { return frame().control(kKnob)->rect(); }
    // A point at the knob's angle for value v (circular mode), inside the knob.
    std::pair<double, double> pointAt(double v) {
        const double a = 0.75 * kPi + 1.5 * kPi * v; // Cairo angle: clockwise from +x
        return {rect().centreX() + 15 * std::cos(a), rect().centreY() + 15 * std::sin(a)};
    }
};

TEST_F(KnobTest, LinearDragFollowsHorizontalAndUpwardTravelWithFineSteps) {
    use(false, false);
    const double x = rect().centreX(), y = rect().centreY();
    press(x, y);
    move(x + 20, y); // 20 px right: +0.1
    EXPECT_NEAR(controlValue(kKnob), 0.6, 1e-6);
    move(x + 20, y - 20); // and 20 px up: +0.1
    EXPECT_NEAR(controlValue(kKnob), 0.7, 1e-6);
    move(x + 40, y - 20, ui::kModShift); // Shift held during the drag: 20 px give 0.01
    EXPECT_NEAR(controlValue(kKnob), 0.71, 1e-6);
    move(x + 40, y - 20); // Shift released: coarse again from here
    move(x + 40, y - 10);
    EXPECT_NEAR(controlValue(kKnob), 0.66, 1e-6);
    move(x - 400, y + 400); // far past the end: clamped
    EXPECT_EQ(controlValue(kKnob), 0.0f);
    move(x - 390, y + 400); // turning back answers at once
    EXPECT_NEAR(controlValue(kKnob), 0.05, 1e-6);
    release(x - 390, y + 400);

    EXPECT_NEAR(engine().getParameter(kKnob), 0.05f, 1e-6);
    // Every step went to the plug-in with the host told, inside one begin/end pair.
    const auto automated = calls(vst2::audioMasterAutomate);
    ASSERT_EQ(automated.size(), 7u);
    EXPECT_NEAR(automated[0].m_fValue, 0.6f, 1e-6);
    ASSERT_EQ(calls(vst2::audioMasterBeginEdit).size(), 1u);
    ASSERT_EQ(calls(vst2::audioMasterEndEdit).size(), 1u);
    EXPECT_EQ(calls().front().m_nOpcode, vst2::audioMasterBeginEdit);
    EXPECT_EQ(calls().back().m_nOpcode, vst2::audioMasterEndEdit);
    EXPECT_EQ(calls().back().m_nIndex, kKnob);
}

TEST_F(KnobTest, WheelTurnsTheKnobUnderTheMouseFinerWithShift) {
    const double x = rect().centreX(), y = rect().centreY();
    click(x, y, 0, ui::EButton::WheelUp); // 0.5 + 1/50
    EXPECT_NEAR(controlValue(kKnob), 0.52, 1e-6);
    click(x, y, ui::kModShift, ui::EButton::WheelDown); // − 1/500
    EXPECT_NEAR(controlValue(kKnob), 0.518, 1e-6);
    EXPECT_NEAR(engine().getParameter(kKnob), 0.518f, 1e-6);
    // Each notch is one edit the host records.
    EXPECT_EQ(calls(vst2::audioMasterAutomate).size(), 2u);
    EXPECT_EQ(calls(vst2::audioMasterBeginEdit).size(), 2u);
    EXPECT_EQ(calls(vst2::audioMasterEndEdit).size(), 2u);
    for (int i = 0; i < 40; ++i)
        click(x, y, 0, ui::EButton::WheelUp);
    EXPECT_EQ(controlValue(kKnob), 1.0f); // clamped at the end

    // Over the background the wheel changes nothing.
    const float volume = engine().getParameter(kVolume);
    click(5, 5, 0, ui::EButton::WheelDown);
    EXPECT_EQ(engine().getParameter(kVolume), volume);
    EXPECT_EQ(controlValue(kKnob), 1.0f);
}

TEST_F(KnobTest, InertiaMovesEightPercentOfTheWayPerStep) {
    use(false, true);
    const double x = rect().centreX(), y = rect().centreY();
    press(x, y);
    move(x + 100, y); // points at 1.0
    EXPECT_NEAR(controlValue(kKnob), 0.5 + 0.08 * 0.5, 1e-6);
    move(x + 100, y); // the mouse stays: the knob glides on
    EXPECT_NEAR(controlValue(kKnob), 0.54 + 0.08 * 0.46, 1e-6);
    release(x + 100, y);
    EXPECT_NEAR(engine().getParameter(kKnob), 0.5768f, 1e-6);
}

TEST_F(KnobTest, CircularDragFollowsTheAngleAndStopsAtTheEnds) {
    use(true, false);
    auto [x, y] = pointAt(0.5); // straight up
    press(x, y);
    EXPECT_NEAR(controlValue(kKnob), 0.5, 1e-6);
    std::tie(x, y) = pointAt(5.0 / 6); // three o'clock
    move(x, y);
    EXPECT_NEAR(controlValue(kKnob), 5.0 / 6, 1e-5);
    std::tie(x, y) = pointAt(1.02); // into the gap at the bottom: held at 1
    move(x, y);
    EXPECT_EQ(controlValue(kKnob), 1.0f);
    std::tie(x, y) = pointAt(-0.02); // across the gap: no jump to the other end
    move(x, y);
    EXPECT_EQ(controlValue(kKnob), 1.0f);
    std::tie(x, y) = pointAt(0.1);
    move(x, y);
    EXPECT_EQ(controlValue(kKnob), 1.0f);
    std::tie(x, y) = pointAt(0.75); // back on the top half
    move(x, y);
    EXPECT_NEAR(controlValue(kKnob), 0.75, 1e-5);
    release(x, y);
}

TEST_F(KnobTest, CircularInertiaSnapsTinyValuesToZero) {
    use(true, true);
    frame().control(kKnob)->setValue(0.00001f);
    auto [x, y] = pointAt(-0.1); // the low end
    press(x, y);
    EXPECT_EQ(controlValue(kKnob), 0.0f); // 0.92 × 0.00001 is below the floor
    release(x, y);
    frame().control(kKnob)->setValue(0.2f);
    std::tie(x, y) = pointAt(0.7);
    press(x, y);
    EXPECT_NEAR(controlValue(kKnob), 0.2 + 0.08 * 0.5, 1e-5);
    release(x, y);
}

TEST_F(KnobTest, AltUsesTheOtherModeForOneDrag) {
    use(false, false);
    auto [x, y] = pointAt(5.0 / 6);
    press(x, y, ui::kModAlt); // circular for this drag: jumps to the angle
    EXPECT_NEAR(controlValue(kKnob), 5.0 / 6, 1e-5);
    release(x, y);
    use(true, false);
    frame().control(kKnob)->setValue(0.5f);
    press(x, y, ui::kModAlt); // linear for this drag: no jump
    EXPECT_EQ(controlValue(kKnob), 0.5f);
    move(x + 10, y, ui::kModAlt);
    EXPECT_NEAR(controlValue(kKnob), 0.55, 1e-6);
    release(x + 10, y);
}

TEST_F(KnobTest, ControlClickRestoresTheDefault) {
    use(false, false);
    plugin().effect()->setParameter(plugin().effect(), kKnob, 0.9f);
    plugin().effect()->setParameter(plugin().effect(), kVolume, 0.1f);
    editor().idle();
    clickControl(kKnob, ui::kModControl);
    clickControl(kVolume, ui::kModControl);
    EXPECT_EQ(engine().getParameter(kKnob), 0.5f);
    EXPECT_EQ(engine().getParameter(kVolume), 0.75f);
    EXPECT_EQ(calls(vst2::audioMasterAutomate).size(), 2u);
}

} // namespace
} // namespace quillon::editor::test

namespace quillon::editor::test {
namespace {

// While a knob is dragged its value is shown in the engine's units over its caption; the
// readout goes when the button is let go.
TEST_F(KnobTest, DragShowsAReadoutOfTheValue) {
    use(false, false);
    auto* knob = static_cast<ui::CKnob*>(frame().control(kFrequency));
    EXPECT_EQ(knob->readoutText(), "");
    const double x = rect().centreX(), y = rect().centreY();
    press(x, y);
    EXPECT_EQ(knob->readoutText(), "1.00 kHz"); // the default 0.5
    move(x - 40, y);                            // 0.3: 20 + 17980 · 0.3^4.1975
    EXPECT_EQ(knob->readoutText(), "135 Hz");
    snapshot("quillon_editor_knob_readout");
    release(x - 40, y);
    EXPECT_EQ(knob->readoutText(), "");

    const struct {
        int index;
        float value;
        const char* text;
    } cases[] = {{kLfo1Rate, 0.5f, "2.00 Hz"},
                 {kTranspose, 1.0f, "+24 st"},
                 {kVolume, 0.5f, "-6.0 dB"},
                 {kVolume, 0.0f, "-inf dB"},
                 {kQ, 0.1f, "10 %"},
                 {kDelayTimeL, 0.5f, "502 ms"},
                 {kPitchAttackTime, 1.0f, "10.00 s"},
                 {kPortamentoTime, 0.5f, "250 ms"},
                 {kPitchStartLevel, 0.25f, "-50 %"},
                 {kChorusSpeed, 1.0f, "5.00 Hz"},
                 {kMainTune, 0.0f, "-100 ct"},
                 {kEqLoGain, 1.0f, "+24.0 dB"}};
    for (const auto& c : cases) {
        engine().setParameter(c.index, c.value);
        EXPECT_EQ(knobReadout(c.index, engine()), c.text) << c.index;
    }
}

} // namespace
} // namespace quillon::editor::test

// Mixer-bound controls and the speakers' volume on a simulated mixer, with
// Qt offscreen: finding lines and controls, the fader's sub-types and its
// balance, the number and the switch, change notices from another handle,
// and the volume levels of the left/right checks.
#include "MixerControls.h"
#include "SpeakerVolume.h"
#include "platform/qt/qt_ui.h"
#include "platform/ui.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr std::uint32_t kSpeakers = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr std::uint32_t kWave = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
constexpr std::uint32_t kVolume = MIXERCONTROL_CONTROLTYPE_VOLUME;
constexpr std::uint32_t kMute = MIXERCONTROL_CONTROLTYPE_MUTE;

class MixerTest : public ::testing::Test {
protected:
    // Speakers (volume 1, mute 2) with wave output (volume 3, mute 4).
    void Use(int channels) {
        m_mixer = std::make_shared<SimulatedMixer>(StandardMixerLines(channels));
        SetSimulatedMixer({m_mixer});
    }
    void TearDown() override { SetSimulatedMixer({}); }
    void Set(std::uint32_t id, std::vector<std::int32_t> values) { m_mixer->SetValues(id, values); }
    std::vector<std::int32_t> Get(std::uint32_t id) {
        std::vector<std::int32_t> v;
        m_mixer->GetValues(id, v);
        return v;
    }
    std::shared_ptr<SimulatedMixer> m_mixer;
    RecordingUi m_ui;
};

TEST_F(MixerTest, BaseFindsLinesAndControlsOrFailsQuietly) {
    SetSimulatedMixer({});
    CMixerBase none;
    if (mixerGetNumDevs() == 0) {
        EXPECT_FALSE(none.Init(kSpeakers, kMixerNoSourceLine, kVolume, nullptr));
    }

    Use(2);
    struct Case {
        std::uint32_t destination, source, control;
        bool found;
    };
    const Case cases[] = {
        {kSpeakers, kMixerNoSourceLine, kVolume, true},
        {kSpeakers, kWave, kMute, true},
        {0x0005, kMixerNoSourceLine, kVolume, false},                    // no such destination
        {kSpeakers, MIXERLINE_COMPONENTTYPE_SRC_ANALOG, kVolume, false}, // no such source
        {kSpeakers, kWave, 0x50030002, false},                           // no such control
    };
    for (const Case& c : cases) {
        CMixerBase base;
        EXPECT_EQ(base.Init(c.destination, c.source, c.control, nullptr), c.found) << c.control;
        EXPECT_EQ(base.m_hMixer != nullptr, c.found);
    }
    CMixerBase wave;
    ASSERT_TRUE(wave.Init(kSpeakers, kWave, kVolume, nullptr));
    EXPECT_EQ(wave.m_strDestinationName, "Speakers");
    EXPECT_EQ(wave.m_strSourceName, "Wave");
    EXPECT_EQ(wave.m_nChannels, 2);
    EXPECT_EQ(wave.m_nDetailChannels, 2);
    CMixerBase mute;
    ASSERT_TRUE(mute.Init(kSpeakers, kMixerNoSourceLine, kMute, nullptr));
    EXPECT_EQ(mute.m_nDetailChannels, 1); // uniform

    // A control whose units are none of the five is refused.
    auto lines = StandardMixerLines(2);
    lines[0].controls.push_back({9, 0x50060001, 0, 0, 0, 100, 100, "Odd"});
    SetSimulatedMixer({std::make_shared<SimulatedMixer>(lines)});
    CMixerBase odd;
    EXPECT_FALSE(odd.Init(kSpeakers, kMixerNoSourceLine, 0x50060001, nullptr));
}

TEST_F(MixerTest, FaderPositionsAndValues) {
    Use(2);
    Set(1, {40000, 20000}); // balanced to the left
    CMixerFader main(Qt::Horizontal);
    ASSERT_TRUE(main.Init(kSpeakers, kMixerNoSourceLine, kVolume, CMixerFader::MAIN));
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(main.maximum(), 65535);
    EXPECT_EQ(main.value(), 40000);
    EXPECT_FLOAT_EQ(main.m_fBalance, -0.5f);
    // Dragging the main fader keeps the right-to-left ratio.
    main.setValue(30000);
    main.HScroll(5);
    EXPECT_EQ(Get(1), (std::vector<std::int32_t>{30000, 15000}));

    CMixerFader left(Qt::Horizontal), right(Qt::Horizontal), balance(Qt::Horizontal);
    ASSERT_TRUE(left.Init(kSpeakers, kMixerNoSourceLine, kVolume, CMixerFader::LEFT));
    ASSERT_TRUE(right.Init(kSpeakers, kMixerNoSourceLine, kVolume, CMixerFader::RIGHT));
    ASSERT_TRUE(balance.Init(kSpeakers, kMixerNoSourceLine, kVolume, CMixerFader::BALANCE));
    EXPECT_EQ(left.value(), 30000);
    EXPECT_EQ(right.value(), 15000);
    EXPECT_EQ(balance.value(), int(0.5f * 65535 * 0.5f));
    // Balance to the right three quarters: right keeps the maximum.
    balance.setValue(49151);
    balance.HScroll(8);
    const auto values = Get(1);
    EXPECT_EQ(values[1], 30000);
    EXPECT_EQ(values[0], std::int32_t((1.0 - 49151.0 / 65535) * 2.0 * 30000));
    // Scroll codes other than line, page, thumb track and end scroll do nothing.
    right.setValue(100);
    right.HScroll(4);
    EXPECT_EQ(Get(1), values);

    // Vertical sliders run the other way.
    CMixerFader vertical(Qt::Vertical);
    ASSERT_TRUE(vertical.Init(kSpeakers, kMixerNoSourceLine, kVolume, CMixerFader::LEFT));
    EXPECT_EQ(vertical.value(), 65535 - values[0]);

    // Only faders, and only known sub-types.
    CMixerFader wrong(Qt::Horizontal);
    EXPECT_FALSE(wrong.Init(kSpeakers, kMixerNoSourceLine, kMute, CMixerFader::MAIN));
    EXPECT_FALSE(wrong.Init(kSpeakers, kMixerNoSourceLine, kVolume, 4));
    EXPECT_FALSE(wrong.isEnabled());
}

TEST_F(MixerTest, OnAMonoLineOnlyTheMainFaderWorks) {
    Use(1);
    Set(1, {20000});
    CMixerFader balance(Qt::Horizontal), main(Qt::Horizontal);
    EXPECT_FALSE(balance.Init(kSpeakers, kMixerNoSourceLine, kVolume, CMixerFader::BALANCE));
    EXPECT_FALSE(balance.isEnabled());
    EXPECT_EQ(balance.m_hMixer, nullptr);
    ASSERT_TRUE(main.Init(kSpeakers, kMixerNoSourceLine, kVolume, CMixerFader::MAIN));
    main.setValue(1234);
    main.HScroll(2);
    EXPECT_EQ(Get(1), (std::vector<std::int32_t>{1234}));
}

TEST_F(MixerTest, ChangesMadeElsewhereReachTheControls) {
    Use(2);
    CMixerFader fader(Qt::Horizontal);
    CMixerSwitch mute;
    ASSERT_TRUE(fader.Init(kSpeakers, kWave, kVolume, CMixerFader::MAIN));
    ASSERT_TRUE(mute.Init(kSpeakers, kWave, kMute, 0));
    EXPECT_FALSE(mute.isChecked());
    // Another program (here: another handle) changes the mixer.
    HMIXER other = nullptr;
    ASSERT_EQ(mixerOpen(&other, 0, nullptr), 0u);
    ASSERT_TRUE(mixerSetControlDetails(other, 3, {5000, 5000}));
    ASSERT_TRUE(mixerSetControlDetails(other, 4, {1}));
    mixerClose(other);
    QApplication::processEvents();
    EXPECT_EQ(fader.value(), 5000);
    EXPECT_TRUE(mute.isChecked());
    // Clicking the check box unmutes.
    mute.click();
    EXPECT_FALSE(mute.isChecked());
    EXPECT_EQ(Get(4), (std::vector<std::int32_t>{0, 0}));
}

TEST_F(MixerTest, NumberControlWritesEveryChannelInsideItsRange) {
    Use(2);
    CMixerNumber number;
    ASSERT_TRUE(number.Init(kSpeakers, kMixerNoSourceLine, kVolume));
    number.OnDeltapos(777);
    EXPECT_EQ(Get(1), (std::vector<std::int32_t>{777, 777}));
    number.OnDeltapos(70000); // outside: ignored
    EXPECT_EQ(Get(1), (std::vector<std::int32_t>{777, 777}));
}

TEST_F(MixerTest, SpeakerVolumeLevelsAndSides) {
    SetSimulatedMixer({});
    if (mixerGetNumDevs() == 0) {
        CSpeakerVolume none;
        EXPECT_FALSE(none.Open());
        ASSERT_FALSE(m_ui.boxes.empty());
        // The system's text, then a sentence on what it means.
        EXPECT_EQ(m_ui.boxes.back().text.rfind("No mixer device present\n\n", 0), 0u);
        EXPECT_NE(m_ui.boxes.back().text.find("volume"), std::string::npos);
    }
    Use(2);
    Set(1, {65535, 32767});
    CSpeakerVolume speakers;
    ASSERT_TRUE(speakers.Open());
    EXPECT_EQ(speakers.m_nVolume, 255);
    EXPECT_EQ(speakers.m_nBalance, -50); // 100 × 128 / 255 − 100 = −49.8
    // Left only: the right channel gets 0.
    ASSERT_TRUE(speakers.SetVolume(200, CSpeakerVolume::kLeftOnly));
    EXPECT_EQ(Get(1), (std::vector<std::int32_t>{int(200 * 65535 / 255.0 + 0.5), 0}));
    // Right only, split by the balance first: right = (−50 + 100) × 200 / 100.
    ASSERT_TRUE(speakers.SetVolume(200, CSpeakerVolume::kRightOnly));
    EXPECT_EQ(Get(1), (std::vector<std::int32_t>{0, int(100 * 65535 / 255.0 + 0.5)}));
    // Both: the balance is reset; a level above the scale stops at the maximum.
    ASSERT_TRUE(speakers.SetVolume(500, CSpeakerVolume::kBoth));
    EXPECT_EQ(speakers.m_nBalance, 0);
    EXPECT_EQ(Get(1), (std::vector<std::int32_t>{65535, 65535}));
    ASSERT_TRUE(speakers.SetVolume(51, CSpeakerVolume::kBoth));
    EXPECT_EQ(Get(1), (std::vector<std::int32_t>{13107, 13107}));
}

} // namespace

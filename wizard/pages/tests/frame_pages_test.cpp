// Pages 1, 2, 10 and 12 offscreen: the volume page bound to a simulated
// mixer (and without one), the hardware choice with the crosstalk switch,
// and the picture pages.
#include "HardwarePage.h"
#include "PicturePage.h"
#include "VolumePage.h"
#include "WavePlayer.h"
#include "platform/ui.h"

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

namespace {

class FramePagesTest : public ::testing::Test {
protected:
    // The simulated mixer is cleared after each test so that no later test sees a mixer left by an
    // earlier one.
    void TearDown() override { SetSimulatedMixer({}); }
    WizardContext context;
    RecordingUi ui;
};

} // namespace

TEST_F(FramePagesTest, VolumePageShowsTheMixerAndTheSoundSystem) {
    auto mixer = std::make_shared<SimulatedMixer>(StandardMixerLines(2));
    SetSimulatedMixer({mixer});
    // Speakers volume (1) balanced to the left; wave output (3) muted (4).
    const std::int32_t max = 65535; // the standard lines' volume range
    // Left channel at max/2 = 32767, right channel at max/4 = 16383; control 4 is set to 1, which
    // means muted.
    mixer->SetValues(1, {max / 2, max / 4});
    mixer->SetValues(4, {1});
    // Made through the factory, so the cast also checks that number 1 yields a CVolumePage.
    auto page = CreateWizardPage(1, context, nullptr);
    auto* volume = dynamic_cast<CVolumePage*>(page.get());
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->MasterVolume()->isEnabled());
    EXPECT_TRUE(volume->WaveVolume()->isEnabled());
    // The louder side wins: 65535 − 32767 = 32768, which means the vertical fader's value runs
    // opposite to the level.
    EXPECT_EQ(volume->MasterVolume()->value(), max - max / 2)
        << "vertical fader at the louder side's level";
    EXPECT_FALSE(volume->MasterMute()->isChecked());
    EXPECT_TRUE(volume->WaveMute()->isChecked());
    const QString status = volume->Status()->text();
    EXPECT_TRUE(status.contains("System: ")) << status.toStdString();
    EXPECT_TRUE(status.endsWith(' ')) << "the device line ends in one space";

    // Unmuting on the page reaches the mixer.
    volume->WaveMute()->click();
    // After the click, the mixer's first mute value must read 0, which means unmuted.
    std::vector<std::int32_t> values;
    mixer->GetValues(4, values);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values[0], 0);

    // Without a mixer the page still comes up, its controls disabled.
    SetSimulatedMixer({});
    // These checks run only when the platform reports no device once the simulated mixer is gone.
    if (mixerGetNumDevs() == 0) {
        CVolumePage bare(context, nullptr);
        EXPECT_FALSE(bare.MasterVolume()->isEnabled());
        EXPECT_FALSE(bare.WaveMute()->isEnabled());
    }
}

TEST_F(FramePagesTest, HardwareChoiceAndCrosstalkSwitch) {
    // The page reaches this player through context.player and switches its crosstalk flag.
    CWavePlayer player(nullptr);
    context.player = &player;
    auto page = CreateWizardPage(2, context, nullptr);
    auto* hardware = dynamic_cast<CHardwarePage*>(page.get());
    ASSERT_NE(hardware, nullptr);
    EXPECT_EQ(context.hardware, 0);

    struct Case {
        int choice;
        int transAfterApply;
    };
    // Only choice 2 leaves crosstalk on after Apply. The second {2, 1} case checks that it turns
    // back on after 0.
    for (const Case c : {Case{2, 1}, Case{4, 0}, Case{5, 0}, Case{0, 0}, Case{2, 1}}) {
        // The flag is set to 1 before each PageShown so the test can see that showing the page
        // clears it.
        player.m_bTransEnable = 1;
        hardware->PageShown();
        EXPECT_EQ(player.m_bTransEnable, 0) << "showing page 2 switches crosstalk off";
        hardware->Select(c.choice);
        EXPECT_EQ(context.hardware, c.choice);
        hardware->Apply();
        EXPECT_EQ(player.m_bTransEnable, c.transAfterApply) << c.choice;
    }
    // Clicking the radios changes the selection; headphones disable the channels.
    hardware->findChild<QRadioButton*>()->click(); // "Headphone"
    EXPECT_EQ(context.hardware, 0);
    for (QRadioButton* radio : hardware->findChildren<QRadioButton*>()) {
        if (radio->text().contains("channels")) {
            EXPECT_FALSE(radio->isEnabled()) << radio->text().toStdString();
        }
    }
}

TEST_F(FramePagesTest, PicturePagesShowTheirLayouts) {
    auto four = CreateWizardPage(10, context, nullptr);
    auto surround = CreateWizardPage(12, context, nullptr);
    ASSERT_NE(dynamic_cast<CPicturePage*>(four.get()), nullptr);
    ASSERT_NE(dynamic_cast<CPicturePage*>(surround.get()), nullptr);
    // Both pages are given the same size, so any difference in the grabbed pixels comes from their
    // pictures.
    four->resize(440, 600);
    surround->resize(440, 600);
    const QImage a = four->grab().toImage();
    const QImage b = surround->grab().toImage();
    EXPECT_NE(a, b);
    // Page 7 checks that Number() reports the number passed to the factory.
    EXPECT_EQ(CreateWizardPage(7, context, nullptr)->Number(), 7);
}

// Passing 1 to setenv replaces any value already in the environment. The settings must be in place
// before QApplication starts.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("WAVEOUT_SINK", "null", 1);
    // The QApplication must exist before any test creates a widget.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

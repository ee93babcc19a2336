// The speaker and headphone test pages (3, 5, 7, 8, 9, 11), offscreen with
// the WAV-file sink and a simulated mixer: what pointing at an icon plays and
// does to the speakers' volume, when the multichannel pages play again, and
// how long the 3D test animates.
#include "LeftRightTestPage.h"
#include "MultiChannelPage.h"
#include "Sound3DTestPage.h"
#include "platform/mixer.h"
#include "platform/qt/qt_ui.h"
#include "platform/sound.h"
#include "platform/ui.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kSpeakerVolume = 1; // StandardMixerLines: speakers' volume, 0..65535

// Each test gets a fresh two-channel simulated mixer, its own temporary folder with a WAV sink,
// and TEST_SOUND_DIR as the working folder. TearDown stops playback, then restores the folder, the
// environment and the mixer before deleting the temporary files.
class SoundPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_mixer = std::make_shared<SimulatedMixer>(StandardMixerLines(2));
        SetSimulatedMixer({m_mixer});
        // The process id and the test's name keep parallel runs and different tests from writing
        // to the same sink.
        m_dir = fs::temp_directory_path() /
                ("test_pages-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        UseSink("sink.wav");
        // The speakers' files are opened relative to the working folder.
        m_oldDir = fs::current_path();
        // The old folder is kept so TearDown can return to it and the screenshot test can write
        // beside it.
        fs::current_path(TEST_SOUND_DIR);
    }

    void TearDown() override {
        // Playback is stopped before the folder holding its sink is removed.
        PlaySound(nullptr, 0);
        fs::current_path(m_oldDir);
        ::unsetenv("WAVEOUT_SINK");
        SetSimulatedMixer({});
        fs::remove_all(m_dir);
    }

    void UseSink(const std::string& name) {
        // Later playback writes to the newly named file, so one case's sound never mixes into the
        // next case's levels.
        m_sink = m_dir / name;
        ::setenv("WAVEOUT_SINK", ("file:" + m_sink.string()).c_str(), 1);
    }

    template <class Page> std::unique_ptr<Page> Make(int number) {
        // Builds the page through the wizard's factory. On a wrong type it records a failure and
        // returns null, which every caller stops on.
        std::unique_ptr<CWizardPage> page = CreateWizardPage(number, m_context, nullptr);
        auto* typed = dynamic_cast<Page*>(page.get());
        EXPECT_NE(typed, nullptr) << "page " << number;
        if (!typed) return nullptr;
        // Ownership moves from the base pointer to the typed one, so the page is deleted exactly
        // once, through out.
        page.release();
        std::unique_ptr<Page> out(typed);
        out->resize(480, 360);
        out->show();
        // The page is shown at a fixed size and told it is shown, as the wizard would do before
        // the user points at it.
        out->PageShown();
        return out;
    }

    static bool Wait(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Runs Qt's events in rounds of at most 5 ms until the condition holds or the limit
        // passes, five seconds by default.
        while (!done() && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    std::size_t SinkFrames() const {
        // Past the 44-byte header, each stereo frame of two 16-bit samples takes 4 bytes; a sink
        // not yet created counts as 0 frames.
        return fs::exists(m_sink) ? (fs::file_size(m_sink) - 44) / 4 : 0;
    }

    std::vector<std::int32_t> Volume() {
        std::vector<std::int32_t> v;
        m_mixer->GetValues(kSpeakerVolume, v);
        return v;
    }

    // RMS of the sink's left and right channels from frame `from` on.
    std::pair<double, double> SinkLevels(std::size_t from = 0) {
        std::ifstream in(m_sink, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::int16_t> s;
        for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
            s.push_back(std::int16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8));
        // A start beyond the end is clamped, giving an empty range. Because n is at least 1, an
        // empty range yields levels of 0 rather than a division by zero.
        const std::size_t count = s.size() / 2;
        const std::size_t first = std::min(from, count);
        double l = 0, r = 0;
        for (std::size_t i = first; i < count; ++i) {
            l += double(s[2 * i]) * s[2 * i];
            r += double(s[2 * i + 1]) * s[2 * i + 1];
        }
        const double n = std::max<double>(1.0, double(count - first));
        return {std::sqrt(l / n), std::sqrt(r / n)};
    }

    std::shared_ptr<SimulatedMixer> m_mixer;
    WizardContext m_context;
    RecordingUi m_ui;
    fs::path m_dir, m_sink, m_oldDir;
};

} // namespace

TEST_F(SoundPagesTest, PointingAtOneSidePlaysItThereAndLeavingRestoresBothSides) {
    const std::int32_t rest = 51400; // level 200 of 255 on 0..65535
    for (int number : {3, 5}) {
        for (int side : {0, 1}) {
            SCOPED_TRACE("page " + std::to_string(number) + (side ? " right" : " left"));
            // A separate sink for each page and side keeps the left case's sound out of the right
            // case's levels.
            UseSink("sink" + std::to_string(number) + std::to_string(side) + ".wav");
            auto page = Make<CLeftRightTestPage>(number);
            ASSERT_NE(page, nullptr);
            // Waits for the offscreen window to be exposed so the synthetic mouse move reaches the
            // page.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
            const QRect icon = side ? page->RightIcon() : page->LeftIcon();
            QTest::mouseMove(page.get(), icon.center());
            EXPECT_TRUE(page->Playing());
            EXPECT_TRUE(IsPlaySoundPlaying());
            EXPECT_TRUE(page->TimerActive(side));
            EXPECT_FALSE(page->TimerActive(1 - side));
            // Pointing at one icon turns its side to full and the other side to 0 on the speakers'
            // mixer line.
            const std::vector<std::int32_t> oneSide =
                side ? std::vector<std::int32_t>{0, 65535} : std::vector<std::int32_t>{65535, 0};
            EXPECT_EQ(Volume(), oneSide);
            // The icon animates, and the sound is heard on its side only.
            EXPECT_TRUE(Wait([&] { return page->Frame(side) != 0; }));
            // The result is not asserted here; if this times out, the level checks that follow
            // report it.
            Wait([&] { return (side ? SinkLevels().second : SinkLevels().first) > 500; });
            const auto [left, right] = SinkLevels();
            EXPECT_GT(side ? right : left, 500.0);
            // The other side must be exactly silent, not just quieter.
            EXPECT_EQ(side ? left : right, 0.0);

            // Near the bottom-left corner, off both icons.
            QTest::mouseMove(page.get(), QPoint(4, page->height() - 4));
            EXPECT_FALSE(page->Playing());
            EXPECT_FALSE(IsPlaySoundPlaying());
            EXPECT_FALSE(page->TimerActive(0));
            EXPECT_FALSE(page->TimerActive(1));
            EXPECT_EQ(page->Frame(side), 0);
            // Leaving sets both sides to the rest level: 200 × 65535 / 255 = 200 × 257 = 51400.
            EXPECT_EQ(Volume(), (std::vector<std::int32_t>{rest, rest}));
            // Moving about off the icons leaves the mixer alone.
            const int writes = m_mixer->Writes();
            page->OnPointer(QPoint(6, page->height() - 6));
            EXPECT_EQ(m_mixer->Writes(), writes);
        }
    }
}

TEST_F(SoundPagesTest, LeavingALeftRightPageStopsTheSoundAndPutsBackTheUsersVolume) {
    // The user's own setting, with a balance to the right. Whether the
    // wizard moves on, comes back and leaves again, or ends (the page is
    // destroyed), the check's one-sided and rest levels do not stay.
    const std::vector<std::int32_t> users = {30000, 45000};
    // The page is hidden once, hidden after being shown and used again, or destroyed without being
    // hidden.
    enum class Leave { Hidden, HiddenTwice, Destroyed };
    for (Leave leave : {Leave::Hidden, Leave::HiddenTwice, Leave::Destroyed}) {
        SCOPED_TRACE(int(leave));
        // Each round starts from the user's setting on the mixer.
        ASSERT_TRUE(m_mixer->SetValues(kSpeakerVolume, users));
        auto page = Make<CLeftRightTestPage>(3);
        ASSERT_NE(page, nullptr);
        // Calls the pointer handler directly rather than moving the mouse.
        page->OnPointer(page->LeftIcon().center());
        ASSERT_TRUE(IsPlaySoundPlaying());
        ASSERT_EQ(Volume()[1], 0) << "the right side is silenced for the check";
        if (leave == Leave::Destroyed) {
            // Destroying the page alone must stop the sound and restore the setting.
            page.reset();
        } else {
            page->PageHidden();
            EXPECT_FALSE(page->TimerActive(0));
        }
        EXPECT_FALSE(IsPlaySoundPlaying());
        EXPECT_EQ(Volume(), users);
        if (leave != Leave::HiddenTwice) continue;
        // Shown again and used again: left again, the setting comes back
        // again, and leaving without a change writes nothing.
        page->PageShown();
        page->OnPointer(page->RightIcon().center());
        // After pointing at the right icon and leaving, the mixer holds the rest level, which
        // differs from the user's setting.
        page->OnPointer(QPoint(4, page->height() - 4));
        EXPECT_NE(Volume(), users);
        page->PageHidden();
        EXPECT_EQ(Volume(), users);
        // Showing and hiding without pointing at an icon must leave the write counter unchanged.
        const int writes = m_mixer->Writes();
        page->PageShown();
        page->PageHidden();
        EXPECT_EQ(m_mixer->Writes(), writes);
    }
}

TEST_F(SoundPagesTest, FourChannelIconsPlayAgainOnlyAfterThePointerLeftThemAll) {
    auto page = Make<CMultiChannelPage>(9);
    ASSERT_NE(page, nullptr);
    // Icon ids are looked up on the page; the checks need only their centres and that 1075 has a
    // non-empty rect.
    const QPoint frontLeft = page->IconRect(1072).center();
    const QPoint frontRight = page->IconRect(1073).center();
    ASSERT_FALSE(page->IconRect(1075).isEmpty());

    page->OnPointer(frontLeft);
    EXPECT_EQ(page->FileName(), ".\\MutiCh_Sound\\FL_4Ch.wav");
    EXPECT_TRUE(page->Playing());
    EXPECT_TRUE(page->SoundPlaying()) << "the file was found and plays";
    EXPECT_TRUE(page->TimerActive(0));

    // Straight on to the next icon: nothing new starts.
    page->OnPointer(frontRight);
    EXPECT_EQ(page->FileName(), ".\\MutiCh_Sound\\FL_4Ch.wav");
    EXPECT_TRUE(page->TimerActive(0));
    EXPECT_FALSE(page->TimerActive(1));

    // Off the icons the animation stops but the sound plays on.
    page->OnPointer(QPoint(2, 2));
    EXPECT_FALSE(page->Playing());
    EXPECT_FALSE(page->TimerActive(0));
    EXPECT_TRUE(page->SoundPlaying());

    // Frames already in the sink are counted first, so the levels below measure only what the next
    // icon played.
    const std::size_t start = SinkFrames();
    page->OnPointer(frontRight);
    EXPECT_EQ(page->FileName(), ".\\MutiCh_Sound\\FR_4Ch.wav");
    EXPECT_TRUE(page->TimerActive(1));
    // Waits for the front-right file to finish playing.
    ASSERT_TRUE(Wait([&] { return !page->SoundPlaying(); }));
    // What followed is the front-right file: louder on the right.
    const auto [left, right] = SinkLevels(start);
    // The right RMS must be over three times the left and clearly above silence.
    EXPECT_GT(right, 3 * left);
    EXPECT_GT(right, 500.0);

    // Leaving all icons and pointing again restarts the front-left file; hiding the page then
    // stops both the sound and the animation.
    page->OnPointer(QPoint(2, 2));
    page->OnPointer(frontLeft);
    ASSERT_TRUE(page->SoundPlaying());
    page->PageHidden();
    EXPECT_FALSE(page->SoundPlaying());
    EXPECT_FALSE(page->Playing());
    EXPECT_FALSE(page->TimerActive(0));
}

TEST_F(SoundPagesTest, FiveOneIconsPlayTheirFilesWithTheirTimers) {
    auto page = Make<CMultiChannelPage>(11);
    ASSERT_NE(page, nullptr);
    // Each icon's id, the file it plays, and the index of the one timer that should be running.
    struct Case {
        int id;
        const char* file;
        int timer;
    };
    const Case cases[] = {
        {1078, ".\\MutiCh_Sound\\Frontleft.wav", 0},  {1076, ".\\MutiCh_Sound\\Center.wav", 1},
        {1079, ".\\MutiCh_Sound\\Frontright.wav", 2}, {1080, ".\\MutiCh_Sound\\Rearleft.wav", 3},
        {1081, ".\\MutiCh_Sound\\Rearright.wav", 4},
    };
    for (const Case& c : cases) {
        page->OnPointer(page->IconRect(c.id).center());
        EXPECT_EQ(page->FileName(), c.file) << c.id;
        EXPECT_TRUE(page->SoundPlaying()) << c.id;
        // Exactly the case's own timer runs, and each of the other four is stopped.
        for (int t = 0; t < 5; ++t)
            EXPECT_EQ(page->TimerActive(t), t == c.timer) << c.id << " timer " << t;
        // Leaving all icons between cases lets the next icon start its own file.
        page->OnPointer(QPoint(2, 2));
    }
}

TEST_F(SoundPagesTest, ThreeDTestAnimatesFor150TicksAndStopsWhenHidden) {
    for (int number : {7, 8}) {
        SCOPED_TRACE("page " + std::to_string(number));
        auto page = Make<CSound3DTestPage>(number);
        ASSERT_NE(page, nullptr);
        QAbstractButton* test = page->TestButton();
        // The Test button's object name differs between page 7 and page 8.
        EXPECT_EQ(test->objectName(), number == 7 ? "1796" : "1503");
        EXPECT_EQ(test->size(), QSize(54, 25));
        // Only the ellipse takes the click, not the corners of its box.
        QTest::mouseClick(test, Qt::LeftButton, {}, QPoint(1, 1));
        EXPECT_FALSE(page->Animating());
        // The centre of the 54 × 25 button, inside the ellipse.
        QTest::mouseClick(test, Qt::LeftButton, {}, QPoint(27, 12));
        EXPECT_TRUE(page->Animating());
        EXPECT_TRUE(IsPlaySoundPlaying());
        EXPECT_TRUE(Wait([&] { return page->Frame() != 0; })) << "the 200 ms timer ticks";

        page->OnTest(); // a second press starts over
        EXPECT_EQ(page->Frame(), 0);
        // After 149 ticks the page is still animating. The frame cycles with period six, so it
        // stands at 149 % 6 = 5.
        for (int i = 0; i < 149; ++i)
            page->OnTimer();
        EXPECT_TRUE(page->Animating());
        EXPECT_EQ(page->Frame(), 149 % 6);
        // Tick 150 ends the animation and resets the frame and the elapsed time; with the 200 ms
        // timer that is 30 s.
        page->OnTimer();
        EXPECT_FALSE(page->Animating()) << "150 ticks: 30 s";
        EXPECT_EQ(page->Frame(), 0);
        EXPECT_EQ(page->Elapsed(), 0.0);

        // Hiding the page during a test stops both the sound and the animation.
        page->OnTest();
        page->PageHidden();
        EXPECT_FALSE(IsPlaySoundPlaying());
        EXPECT_FALSE(page->Animating());
    }
}

TEST_F(SoundPagesTest, PagesDrawTheirSoundingState) {
    // Screenshots go beside the folder the tests started in, since the working folder is
    // TEST_SOUND_DIR while the test runs.
    const fs::path shots = m_oldDir / "screenshots";
    fs::create_directories(shots);
    for (int number : {3, 5, 7, 8, 9, 11}) {
        SCOPED_TRACE("page " + std::to_string(number));
        std::unique_ptr<CWizardPage> page = CreateWizardPage(number, m_context, nullptr);
        page->resize(480, 360);
        page->show();
        // The picture taken before anything plays, later compared with the sounding one and with
        // the page after it is hidden.
        const QImage still = page->grab().toImage();
        // Each page type is driven into its sounding state by calling its handlers directly, with
        // timer ticks, so an animation frame other than the still one is drawn.
        if (auto* lr = dynamic_cast<CLeftRightTestPage*>(page.get())) {
            lr->OnPointer(lr->LeftIcon().center());
            lr->OnTimer(0);
        } else if (auto* mc = dynamic_cast<CMultiChannelPage*>(page.get())) {
            mc->OnPointer(mc->IconRect(number == 9 ? 1072 : 1076).center());
            // Timer 0 belongs to page 9's front-left icon and timer 1 to page 11's centre icon, as
            // the timer tests above show.
            mc->OnTimer(number == 9 ? 0 : 1);
        } else if (auto* t = dynamic_cast<CSound3DTestPage*>(page.get())) {
            t->OnTest();
            t->OnTimer();
            t->OnTimer();
        }
        const QImage sounding = page->grab().toImage();
        EXPECT_FALSE(still.isNull());
        // The sounding state must change the drawing.
        EXPECT_NE(still, sounding);
        const QString base =
            QString::fromStdString((shots / "page").string()) + QString::number(number);
        still.save(base + ".png");
        sounding.save(base + "-sounding.png");
        page->PageHidden();
        // Hiding the page must restore the picture pixel for pixel.
        EXPECT_EQ(page->grab().toImage(), still) << "hidden: back to the still picture";
    }
}

// The demo's window, headless (offscreen Qt, WAV-file sink).
#include "VentrelWindow.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_ui.h"
#include "platform/qt/sound_status_label.h"
#include "platform/sound_status.h"
#include "platform/ui.h"
#include "wav_fixtures.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <lo/lo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace std::chrono_literals;

namespace {

class VentrelWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "ventrel_window_tests";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
        platform::qt::InstallMessagePump();
        brennor::ui::InstallFilterDialogs();
    }

    void SetUp() override {
        sink = dir / "sink.wav";
        ::setenv("WAVEOUT_SINK", ("file:" + sink).c_str(), 1);
        // The filter and its dialog read their data and settings beside the program.
        std::filesystem::current_path(DEMO_DATA_DIR);
    }
    void TearDown() override { ::unsetenv("WAVEOUT_SINK"); }

    std::string Sound(const char* name, int channels, int rate, double seconds) {
        const std::string path = dir / name;
        WriteSineWav(path, channels, rate, seconds);
        return path;
    }

    static void Wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    Bytes SinkData() {
        const Bytes file = ReadFile(sink);
        return file.size() > 44 ? Bytes(file.begin() + 44, file.end()) : Bytes();
    }

    TempDir dir;
    std::string sink;
    platform::RecordingUi ui;
};

} // namespace

TEST_F(VentrelWindowTest, OtherRatesAreRefusedWithTheirRate) {
    VentrelWindow window;
    EXPECT_FALSE(window.OpenFile(Sound("22k.wav", 1, 22050, 0.2)));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text,
              "This File's SamplingRate is 22050 Hz. \nThis program  support 44100 Hz only.     ");
    EXPECT_EQ(ui.boxes[0].caption, "Ventrel");
    EXPECT_EQ(window.CurrentAgent(), nullptr);
    EXPECT_FALSE(window.PlayButton()->isEnabled());

    EXPECT_FALSE(window.OpenFile(dir / "missing.wav"));
    EXPECT_EQ(ui.boxes.back().text, "Not compatible sound file");
}

TEST_F(VentrelWindowTest, MonoFileMakesOneAgentAndPlays) {
    VentrelWindow window;
    ASSERT_TRUE(window.OpenFile(Sound("mono.wav", 1, 44100, 0.3)));
    ASSERT_NE(window.CurrentAgent(), nullptr);
    EXPECT_EQ(window.CurrentAgent()->m_nChannelMode, 2);
    EXPECT_EQ(window.SecondAgent(), nullptr);
    EXPECT_EQ(window.Player().GetAgent(1), nullptr);
    EXPECT_EQ(window.PlayButton()->text(), "Stop");
    EXPECT_TRUE(window.TimerRunning());
    EXPECT_EQ(window.Filter().m_nChannel, 2);

    VentrelWindow stereoWindow;
    ASSERT_TRUE(stereoWindow.OpenFile(Sound("stereo.wav", 2, 44100, 0.3)));
    EXPECT_EQ(stereoWindow.CurrentAgent()->m_nChannelMode, 0);
    ASSERT_NE(stereoWindow.SecondAgent(), nullptr);
    EXPECT_EQ(stereoWindow.SecondAgent()->m_nChannelMode, 1);
    EXPECT_EQ(stereoWindow.Player().GetAgent(1), stereoWindow.SecondAgent());
}

// The sound loops without a gap: in the sink, pass follows pass, each exactly
// as long as the sound (not padded to whole buffers). From the second pass on
// the filter continues from the end of the sound into its beginning, so no
// silence marks a join and every later pass is the same. The slider runs up
// and starts again.
TEST_F(VentrelWindowTest, LoopPassesFollowWithoutAGapAndTheSliderKeepsPace) {
    VentrelWindow window;
    // 11025 frames: two whole 4096-frame buffers and a part of a third.
    ASSERT_TRUE(window.OpenFile(Sound("loop.wav", 1, 44100, 0.25)));
    const std::size_t frames = 11025, pass = frames * 4;
    EXPECT_EQ(window.Player().m_nEndPos, int(pass));
    Wait([&] { return window.Progress()->value() > 500; }, 5000ms);
    EXPECT_GT(window.Progress()->value(), 500);
    Wait([&] { return window.Progress()->value() < 300; }, 5000ms);
    EXPECT_LT(window.Progress()->value(), 300) << "the slider went back to the start";
    Wait([&] { return SinkData().size() >= 3 * pass; }, 5000ms);
    EXPECT_TRUE(window.TimerRunning());
    window.OnPlay(); // "Stop"
    const Bytes data = SinkData();
    ASSERT_GE(data.size(), 3 * pass);
    EXPECT_EQ(data.size() % pass, 0u) << "every pass is exactly as long as the sound";
    auto at = [&](std::size_t frame, int channel) {
        return Sample16(reinterpret_cast<const char*>(data.data()), int(2 * frame + channel));
    };
    // The first pass starts as from silence; the later ones continue it.
    const std::size_t tail = CWavePlayer::kLoopPrerollFrames;
    EXPECT_TRUE(std::equal(data.begin() + std::ptrdiff_t(tail * 4),
                           data.begin() + std::ptrdiff_t(pass),
                           data.begin() + std::ptrdiff_t(pass + tail * 4)));
    for (std::size_t k = 2; k < data.size() / pass; ++k)
        EXPECT_TRUE(std::equal(data.begin() + std::ptrdiff_t(pass),
                               data.begin() + std::ptrdiff_t(2 * pass),
                               data.begin() + std::ptrdiff_t(k * pass)))
            << "pass " << k + 1 << " repeats the second";
    // No run of silent frames after the first pass's onset, joins included.
    std::size_t run = 0, longest = 0;
    for (std::size_t f = frames; f < data.size() / 4; ++f) {
        run = at(f, 0) == 0 && at(f, 1) == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 3u) << "silent frames in a row after the first pass";
    double sum = 0;
    for (std::size_t f = 0; f < frames; ++f)
        sum += std::abs(at(f, 0)) + std::abs(at(f, 1));
    EXPECT_GT(sum / double(2 * frames), 20.0) << "the pass is sound, not silence";
}

TEST_F(VentrelWindowTest, StopThenPlayRestartsTheFilterFromTheStart) {
    VentrelWindow window;
    window.Filter().m_posSource = POS3D{1.0f, 0.5f, 0.0f};
    ASSERT_TRUE(window.OpenFile(Sound("again.wav", 1, 44100, 0.2)));
    window.OnPlay(); // "Stop"
    EXPECT_EQ(window.PlayButton()->text(), "Play");
    EXPECT_FALSE(window.TimerRunning());
    window.OnPlay(); // "Play"
    EXPECT_EQ(window.PlayButton()->text(), "Stop");
    const Bytes data = SinkData();
    ASSERT_EQ(data.size() % 2, 0u);
    const std::size_t half = data.size() / 2;
    ASSERT_GT(half, 0u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + std::ptrdiff_t(half),
                           data.begin() + std::ptrdiff_t(half)))
        << "the second pass repeats the first exactly: the filter started afresh";
}

// The embedded dialog's preview button and the window's Play button tell the
// same story, whichever of them the user presses.
TEST_F(VentrelWindowTest, PreviewCaptionKeepsStepWithPlayAndStop) {
    VentrelWindow window;
    CAudioFilterImageDlg& dlg = window.Filter().GetDialog();
    auto* preview = platform::qt::GetDlgItemAs<QPushButton>(window.PlacementDialog(),
                                                            CAudioFilterImageDlg::IDC_PREVIEW);
    ASSERT_NE(preview, nullptr);
    // Nothing loaded: the preview asks, nothing plays, the button returns.
    preview->click();
    EXPECT_EQ(preview->text(), "&Preview");
    ASSERT_TRUE(window.OpenFile(Sound("step.wav", 1, 44100, 0.5)));
    struct Step {
        const char* action;
        QPushButton* button;
        bool playing;
    } steps[] = {
        {"window Stop", window.PlayButton(), false},
        {"window Play", window.PlayButton(), true},
        {"dialog Stop", preview, false},
        {"dialog Preview", preview, true},
        {"dialog Stop", preview, false},
        {"window Play", window.PlayButton(), true},
        {"window Stop", window.PlayButton(), false},
    };
    EXPECT_EQ(preview->text(), "&Stop");
    for (const Step& step : steps) {
        step.button->click();
        EXPECT_EQ(window.Player().IsPlaying(), step.playing) << step.action;
        EXPECT_EQ(window.TimerRunning(), step.playing) << step.action;
        EXPECT_EQ(window.PlayButton()->text(), step.playing ? "Stop" : "Play") << step.action;
        EXPECT_EQ(preview->text(), step.playing ? "&Stop" : "&Preview") << step.action;
        EXPECT_EQ(dlg.m_bPreview, step.playing) << step.action;
    }
}

// "OPEN" in the placement dialog opens the file as the window's "Open" does.
TEST_F(VentrelWindowTest, OpenInThePlacementDialogLoadsTheFile) {
    VentrelWindow window;
    ASSERT_TRUE(window.OpenFile(Sound("first.wav", 1, 44100, 0.3)));
    const std::string second = Sound("second.wav", 2, 44100, 0.4);
    ui.texts = {second};
    platform::qt::GetDlgItemAs<QPushButton>(window.PlacementDialog(),
                                            CAudioFilterImageDlg::IDC_OPEN)
        ->click();
    ASSERT_NE(window.SecondAgent(), nullptr) << "the stereo file replaced the mono one";
    EXPECT_EQ(platform::qt::GetDlgItemAs<QLabel>(&window, VentrelWindow::IDC_TITLE)->text(),
              "second.wav");
    EXPECT_NEAR(window.PlayTimeMs(), 400.0, 1.0);
    EXPECT_TRUE(window.Player().IsPlaying());
    EXPECT_EQ(window.PlayButton()->text(), "Stop");
}

// A file manager's drop: a WAV file opens and plays, anything else is
// not taken.
TEST_F(VentrelWindowTest, DroppedWaveFileOpensAndOthersAreRefused) {
    VentrelWindow window;
    EXPECT_TRUE(window.acceptDrops());
    auto mime = [](const std::string& path) {
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        return data;
    };
    const std::unique_ptr<QMimeData> text(mime(dir / "notes.txt"));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, text.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&window, &refused);
    EXPECT_FALSE(refused.isAccepted());

    const std::unique_ptr<QMimeData> wave(mime(Sound("dropped.WAV", 1, 44100, 0.3)));
    QDragEnterEvent offered(QPoint(10, 10), Qt::CopyAction, wave.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&window, &offered);
    EXPECT_TRUE(offered.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, wave.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&window, &drop);
    ASSERT_NE(window.CurrentAgent(), nullptr);
    EXPECT_EQ(platform::qt::GetDlgItemAs<QLabel>(&window, VentrelWindow::IDC_TITLE)->text(),
              "dropped.WAV");
    EXPECT_TRUE(window.Player().IsPlaying());
}

// The about box is a visible button away and shows the program's icon.
TEST_F(VentrelWindowTest, AboutButtonShowsTheBoxWithTheIcon) {
    VentrelWindow window;
    EXPECT_FALSE(window.windowIcon().isNull());
    ASSERT_NE(window.AboutButton(), nullptr);
    EXPECT_TRUE(window.AboutButton()->isVisibleTo(&window));
    QString title, text;
    bool hasIcon = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        text = box->text();
        hasIcon = !box->iconPixmap().isNull();
        box->accept();
    });
    window.AboutButton()->click();
    EXPECT_EQ(title, "Ventrel 정보");
    EXPECT_EQ(text, "Ventrel 버전 1.0");
    EXPECT_TRUE(hasIcon);
}

// What became of the sound output shows in the window. While it is lost the
// device holds the sound where it stopped, so the slider waits with it and
// goes on from where it stood when the sound is back.
TEST_F(VentrelWindowTest, LostSoundIsShownAndTheSliderWaitsForIt) {
    VentrelWindow window;
    ASSERT_TRUE(window.OpenFile(Sound("long.wav", 1, 44100, 3.0)));
    EXPECT_TRUE(window.SoundStatus()->isHidden());
    Wait([&] { return window.Elapsed() > 100; }, 5000ms);

    platform::ReportSoundLost();
    Wait([&] { return !window.SoundStatus()->isHidden(); }, 2000ms);
    ASSERT_FALSE(window.SoundStatus()->isHidden());
    EXPECT_EQ(window.SoundStatus()->text().toStdString(), platform::GetSoundStatus().text);
    EXPECT_TRUE(window.SoundStatus()->text().contains("gone away"));
    const int held = window.Elapsed();
    Wait([] { return false; }, 400ms);
    EXPECT_EQ(window.Elapsed(), held) << "the slider ran on without the sound";

    const auto back = std::chrono::steady_clock::now();
    platform::ReportSoundBack();
    Wait([&] { return window.SoundStatus()->isHidden() && window.Elapsed() != held; }, 2000ms);
    EXPECT_TRUE(window.SoundStatus()->isHidden());
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - back);
    // Had it counted the 400 ms without sound, it would stand that much further.
    EXPECT_GE(window.Elapsed(), held);
    EXPECT_LT(window.Elapsed(), held + int(since.count()) + 200);
    EXPECT_TRUE(window.TimerRunning());
}

TEST_F(VentrelWindowTest, NoSoundDeviceAtStartIsShownInTheWindow) {
    platform::ReportSoundToFile("/tmp/ventrel-output.wav");
    {
        VentrelWindow window;
        EXPECT_FALSE(window.SoundStatus()->isHidden());
        EXPECT_EQ(window.SoundStatus()->text().toStdString(),
                  "No sound device was found, so the sound goes into the file "
                  "/tmp/ventrel-output.wav.");
    }
    platform::ReportSoundOpen(true);
    VentrelWindow window;
    EXPECT_TRUE(window.SoundStatus()->isHidden());
}

// A head tracker sends OSC over UDP: the playing sound, ahead in the room,
// moves to the right ear as the head turns left, and the placement view
// shows the head turned.
TEST_F(VentrelWindowTest, OscFromAHeadTrackerTurnsTheScene) {
    VentrelWindow window;
    std::string error;
    auto tracker = CHeadTracker::Open(0, error);
    ASSERT_TRUE(tracker) << error;
    const std::string port = std::to_string(tracker->Port());
    window.UseHeadTracker(std::move(tracker));
    window.Filter().m_posSource = POS3D{0.0f, 1.0f, 0.0f};
    const QImage before = window.PlacementDialog()->View()->Render().toImage();
    ASSERT_TRUE(window.OpenFile(Sound("ahead.wav", 1, 44100, 3.0)));
    Wait([&] { return SinkData().size() >= 4 * 4096 * 4; }, 10000ms);
    const auto balance = [&](std::size_t fromFrame, std::size_t frames, const Bytes& data) {
        double l = 0, r = 0;
        for (std::size_t f = fromFrame; f < fromFrame + frames; ++f) {
            const double a = Sample16(reinterpret_cast<const char*>(data.data()), int(2 * f));
            const double b = Sample16(reinterpret_cast<const char*>(data.data()), int(2 * f + 1));
            l += a * a;
            r += b * b;
        }
        return 10 * std::log10((r + 1) / (l + 1));
    };
    Bytes data = SinkData();
    ASSERT_GE(data.size(), 4u * 4096 * 4);
    EXPECT_NEAR(balance(4096, 4096, data), 0.0, 0.5) << "ahead: both ears alike";

    lo_address to = lo_address_new("127.0.0.1", port.c_str());
    lo_send(to, "/ypr", "fff", 90.0f, 0.0f, 0.0f);
    lo_address_free(to);
    Wait([&] { return window.Filter().GetCurrentDirection().fAzimuth == 90.0f; }, 10000ms);
    EXPECT_EQ(window.Filter().HeadYaw(), 90.0f);
    EXPECT_NEAR(window.Filter().GetCurrentDirection().fAzimuth, 90.0f, 1e-3);
    // Two more blocks: the crossfade block and one on the new pair.
    const std::size_t turned = SinkData().size() / 4;
    Wait([&] { return SinkData().size() / 4 >= turned + 2 * 4096; }, 10000ms);
    data = SinkData();
    ASSERT_GE(data.size() / 4, turned + 2 * 4096);
    EXPECT_GT(balance(turned + 4096, 4096, data), 2.0) << "the sound is at the right ear";
    EXPECT_NE(window.PlacementDialog()->View()->Render().toImage(), before)
        << "the view shows the head turned";
    window.OnPlay(); // "Stop"
}

// A tracker given or taken away while the sound plays: the player changes its
// buffer size (short buffers while tracking) by starting the sound again, and
// it keeps playing the sound through every change.
TEST_F(VentrelWindowTest, ATrackerMidPlayChangesTheBuffersAndTheSoundGoesOn) {
    VentrelWindow window;
    window.Filter().m_posSource = POS3D{0.0f, 1.0f, 0.0f};
    ASSERT_TRUE(window.OpenFile(Sound("tracked.wav", 1, 44100, 1.0)));
    const auto heard = [&](std::size_t bytes) {
        Wait([&] { return SinkData().size() >= bytes; }, 10000ms);
        const Bytes data = SinkData();
        if (data.size() < bytes) return 0.0;
        double e = 0;
        for (std::size_t f = data.size() / 4 - 2048; f < data.size() / 4; ++f)
            e += std::pow(Sample16(reinterpret_cast<const char*>(data.data()), int(2 * f)), 2);
        return std::sqrt(e / 2048);
    };
    EXPECT_GT(heard(8 * 4096 * 4), 100.0) << "playing with the usual buffers";
    std::string error;
    auto tracker = CHeadTracker::Open(0, error);
    ASSERT_TRUE(tracker) << error;
    for (bool tracked : {true, false}) {
        SCOPED_TRACE(tracked ? "tracker given" : "tracker taken away");
        window.UseHeadTracker(tracked ? std::move(tracker) : nullptr);
        EXPECT_EQ(window.Player().m_nBufferFrames,
                  tracked ? VentrelWindow::kTrackedBufferFrames : CWavePlayer::kBufferFrames);
        EXPECT_TRUE(window.Player().IsPlaying());
        const std::size_t now = SinkData().size();
        EXPECT_GT(heard(now + 16 * 4096 * 4), 100.0);
        EXPECT_TRUE(window.Player().IsPlaying());
    }
    window.OnPlay(); // "Stop"
}

// The whole program offscreen: the start screen, the wizard walked to its
// last page and back, a sound opened and played into the WAV-file sink, and
// the ways a chosen file becomes agents (resampled, mono, refused).
#include "HardwarePage.h"
#include "LeftRightTestPage.h"
#include "OrvaneDlg.h"
#include "ResampleProgress.h"
#include "Resources.h"
#include "SkinButton.h"
#include "SweetSpotView.h"
#include "WizardSheet.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/mixer.h"
#include "platform/qt/qt_ui.h"
#include "platform/ui.h"
#include "platform/winpath.h"
#include "wav_fixtures.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <lo/lo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace std::chrono_literals;
using namespace platform;

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The program runs in its own folder, with a sound card's mixer, and
        // sounds before the last page go nowhere.
        std::filesystem::current_path(ProgramDirectory());
        SetSimulatedMixer({std::make_shared<SimulatedMixer>(StandardMixerLines(2))});
        ::setenv("WAVEOUT_SINK", "null", 1);
        auto recording = std::make_unique<CRecordingAgent>();
        agent = recording.get();
        main = std::make_unique<COrvaneDlg>(ProgramDirectory(), std::move(recording));
    }
    void TearDown() override {
        main.reset();
        SetSimulatedMixer({});
        ::unsetenv("WAVEOUT_SINK");
    }

    // Starts the wizard and goes to the last page the shortest way (headphones).
    void ToFinalPage() {
        main->OnStart();
        CWizardSheet& sheet = main->Sheet();
        ASSERT_TRUE(Wait([&] { return sheet.isVisible(); }, 2000ms));
        sheet.OnNext();
        sheet.OnNext(); // headphones
        sheet.OnNext();
        ASSERT_EQ(sheet.CurrentPage(), 13);
    }

    std::string Sound(const std::string& name, int channels, int rate, double seconds) {
        const std::string path = dir / name;
        WriteSineWav(path, channels, rate, seconds);
        return path;
    }

    // Chooses a file as the sound-image dialog's "OPEN" does.
    void Load(const std::string& path) {
        main->Filter().GetDialog().m_strWavePath = path;
        SendMessage(main.get(), WM_AGENT_LOAD, 0, 0);
    }

    static bool Wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    bool Enabled(int id) { return main->Sheet().Button(id)->IsEnabled(); }

    TempDir dir;
    RecordingUi ui;
    CRecordingAgent* agent = nullptr;
    std::unique_ptr<COrvaneDlg> main;
};

// Frames of a WAV file's data chunk, 16-bit.
int Frames(const std::string& path) {
    const Bytes b = ReadFile(path);
    return int(LE32(b, 40) / LE16(b, 32));
}

} // namespace

TEST_F(ProgramTest, WalksToTheLastPagePlaysASoundAndWalksBack) {
    main->show();
    EXPECT_EQ(main->windowTitle(), "Orvane");
    main->OnStart();
    CWizardSheet& sheet = main->Sheet();
    ASSERT_TRUE(Wait([&] { return sheet.isVisible(); }, 2000ms));
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(sheet.CurrentPage(), 1);
    EXPECT_EQ(sheet.Balloon().PictureId(), 294);
    EXPECT_TRUE(sheet.Balloon().isVisible());
    EXPECT_FALSE(Enabled(orvane::IDC_BACK));
    EXPECT_TRUE(Enabled(orvane::IDC_NEXT));
    EXPECT_FALSE(Enabled(orvane::IDC_FINISH));
    EXPECT_TRUE(sheet.Button(orvane::IDC_NEXT)->IsDefault()) << "Return presses Next";
    sheet.OnBack(); // disabled: nothing happens
    EXPECT_EQ(sheet.CurrentPage(), 1);

    // Headphones: 1 -> 2 -> 3 -> 13.
    sheet.OnNext();
    ASSERT_EQ(sheet.CurrentPage(), 2);
    auto* hardware = dynamic_cast<CHardwarePage*>(sheet.Page(2));
    ASSERT_NE(hardware, nullptr);
    hardware->Select(0);
    sheet.OnNext();
    EXPECT_EQ(sheet.CurrentPage(), 3);
    EXPECT_EQ(sheet.Balloon().PictureId(), 296);
    EXPECT_FALSE(sheet.Page(2)->isVisible()) << "pages left are hidden";
    sheet.OnNext();
    ASSERT_EQ(sheet.CurrentPage(), 13);
    EXPECT_EQ(sheet.Balloon().PictureId(), 308);
    ASSERT_NE(sheet.ImageDialog(), nullptr);
    EXPECT_TRUE(sheet.ImageDialog()->isVisible());
    EXPECT_FALSE(sheet.Page(13)->isVisible()) << "the dialog stands in for page 13";
    EXPECT_FALSE(Enabled(orvane::IDC_NEXT));
    EXPECT_TRUE(sheet.Button(orvane::IDC_FINISH)->IsDefault()) << "Return presses Finish";
    EXPECT_FALSE(sheet.Button(orvane::IDC_NEXT)->IsDefault());
    EXPECT_TRUE(Enabled(orvane::IDC_FINISH));
    EXPECT_TRUE(Enabled(orvane::IDC_OPEN));
    EXPECT_FALSE(Enabled(orvane::IDC_PLAY)) << "nothing to play yet";

    // A cancelled file dialog changes nothing; then a 44.1 kHz stereo file.
    ui.texts = {std::nullopt, Sound("tone.wav", 2, 44100, 0.4)};
    sheet.OnOpen();
    EXPECT_FALSE(Enabled(orvane::IDC_PLAY));
    sheet.OnOpen();
    ASSERT_EQ(ui.requests.size(), 2u);
    EXPECT_EQ(ui.requests[1].filter, "Wave Files (*.wav)|*.wav|All Files (*.*)|*.*||");
    EXPECT_TRUE(ui.boxes.empty()) << "a 44.1 kHz file needs no question";
    ASSERT_NE(main->LeftAgent(), nullptr);
    ASSERT_NE(main->RightAgent(), nullptr);
    EXPECT_EQ(main->CurrentAgent(), main->LeftAgent());
    EXPECT_EQ(main->LeftAgent()->GetFilter(), &main->Filter());
    EXPECT_EQ(main->Title(), "tone.wav");
    EXPECT_EQ(sheet.Duration(), 400);
    EXPECT_TRUE(Enabled(orvane::IDC_PLAY));
    EXPECT_TRUE(Enabled(orvane::IDC_STOP));

    // Play: the sound goes to the sink and the sheet's buttons lock until
    // the duration has passed.
    const std::string sink = dir / "sink.wav";
    ::setenv("WAVEOUT_SINK", ("file:" + sink).c_str(), 1);
    main->Filter().m_posSource = POS3D{1.0f, 0.5f, 0.0f};
    sheet.OnPlay();
    EXPECT_TRUE(sheet.IsPlaying());
    EXPECT_TRUE(sheet.TickRunning());
    EXPECT_TRUE(main->Filter().GetDialog().m_bPreview);
    for (int id : {orvane::IDC_OPEN, orvane::IDC_BACK, orvane::IDC_NEXT, orvane::IDC_FINISH,
                   orvane::IDC_CANCEL})
        EXPECT_FALSE(Enabled(id)) << id << " while playing";
    EXPECT_EQ(sheet.Button(orvane::IDC_PLAY)->Face(), orvane::ButtonFace::Pressed);
    sheet.reject(); // Esc: Cancel is locked
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(Wait([&] { return !sheet.IsPlaying(); }, 5000ms));
    EXPECT_GE(sheet.Elapsed(), 400);
    EXPECT_FALSE(sheet.TickRunning());
    EXPECT_FALSE(main->Filter().GetDialog().m_bPreview) << "the dialog's preview ended once";
    EXPECT_EQ(main->Filter().GetDialog().m_strPreviewCaption, "&Preview");
    for (int id : {orvane::IDC_OPEN, orvane::IDC_BACK, orvane::IDC_FINISH, orvane::IDC_CANCEL})
        EXPECT_TRUE(Enabled(id)) << id << " after playing";
    EXPECT_FALSE(Enabled(orvane::IDC_NEXT));

    const Bytes out = ReadFile(sink);
    ASSERT_GT(out.size(), 44u + 4u * 17640u) << "at least the sound's 0.4 s reached the sink";
    int loud = 0;
    for (std::size_t i = 44; i + 1 < out.size(); i += 2)
        loud += std::abs(std::int16_t(out[i] | out[i + 1] << 8)) > 500;
    EXPECT_GT(loud, 10000) << "the sink holds sound, not silence";

    // Back along the route: 13 -> 3 -> 2 -> 1.
    sheet.OnBack();
    EXPECT_EQ(sheet.CurrentPage(), 3);
    EXPECT_EQ(sheet.Balloon().PictureId(), 296);
    EXPECT_FALSE(sheet.ImageDialog()->isVisible());
    EXPECT_FALSE(sheet.Button(orvane::IDC_OPEN)->isVisible());
    EXPECT_FALSE(Enabled(orvane::IDC_PLAY));
    sheet.OnBack();
    EXPECT_EQ(sheet.CurrentPage(), 2);
    EXPECT_EQ(sheet.Balloon().PictureId(), 295);
    sheet.OnBack();
    EXPECT_EQ(sheet.CurrentPage(), 1);
    EXPECT_EQ(sheet.Balloon().PictureId(), 294);
    EXPECT_EQ(agent->Animations(),
              (std::vector<std::string>{"Searching", "Write", "Explain", "StartListening",
                                        "Explain", "Write", "Searching"}));

    // Cancel closes the sheet and with it the start screen.
    sheet.OnCancel();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(main->result(), QDialog::Rejected);
}

TEST_F(ProgramTest, ClosingTheWizardOnTheSpeakerCheckPutsBackTheUsersVolume) {
    // The user's volume, balanced to the left, on the mixer the wizard finds.
    auto mixer = std::make_shared<SimulatedMixer>(StandardMixerLines(2));
    SetSimulatedMixer({mixer});
    const std::vector<std::int32_t> users = {52000, 26000};
    ASSERT_TRUE(mixer->SetValues(1, users));
    auto volume = [&] {
        std::vector<std::int32_t> v;
        mixer->GetValues(1, v);
        return v;
    };
    main->OnStart();
    CWizardSheet& sheet = main->Sheet();
    ASSERT_TRUE(Wait([&] { return sheet.isVisible(); }, 2000ms));
    sheet.OnNext();
    dynamic_cast<CHardwarePage*>(sheet.Page(2))->Select(2);
    sheet.OnNext();
    sheet.OnNext(); // separate speakers: the left/right check
    ASSERT_EQ(sheet.CurrentPage(), 5);
    auto* check = dynamic_cast<CLeftRightTestPage*>(sheet.Page(5));
    ASSERT_NE(check, nullptr);
    check->OnPointer(check->RightIcon().center());
    ASSERT_EQ(volume()[0], 0) << "the left side is silenced while the right one sounds";
    sheet.OnCancel();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(volume(), users);
}

TEST_F(ProgramTest, TheStartScreensModalRunLastsUntilTheWizardCloses) {
    // As the program runs it: Start hides the start screen for the sheet,
    // and the program ends when the start screen's modal run returns.
    // The buttons are clicked, so the start screen's modality is in play too.
    auto click = [](QWidget* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
    CSkinButton* start = nullptr;
    for (CSkinButton* b : main->findChildren<CSkinButton*>())
        if (b->Id() == orvane::IDC_START) start = b;
    ASSERT_NE(start, nullptr);
    bool sheetUp = false;
    QTimer::singleShot(0, main.get(), [&] { click(start); });
    QTimer::singleShot(300, main.get(), [&] {
        sheetUp = main->Sheet().isVisible();
        click(main->Sheet().Button(orvane::IDC_FINISH)); // not on page 1: nothing happens
        click(main->Sheet().Button(orvane::IDC_CANCEL));
    });
    // Should the clicks go nowhere, the run still ends, with a result that fails.
    QTimer::singleShot(5000, main.get(), [&] { main->done(99); });
    const int result = main->exec();
    EXPECT_TRUE(sheetUp) << "the wizard was still up 300 ms after Start";
    EXPECT_FALSE(main->Sheet().isVisible()) << "the run ended only when the sheet closed";
    EXPECT_EQ(result, QDialog::Rejected);
}

// A WAV file dropped on the sheet loads on the last page, and only there.
TEST_F(ProgramTest, DroppedWaveFileLoadsOnTheLastPageOnly) {
    CWizardSheet& sheet = main->Sheet();
    const std::string path = Sound("dropped.wav", 2, 44100, 0.3);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    auto offer = [&] {
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&sheet, &enter);
        return enter.isAccepted();
    };
    main->OnStart();
    ASSERT_TRUE(Wait([&] { return sheet.isVisible(); }, 2000ms));
    EXPECT_FALSE(offer()) << "page 1 takes no sound";

    sheet.OnNext();
    sheet.OnNext(); // headphones
    sheet.OnNext();
    ASSERT_EQ(sheet.CurrentPage(), 13);
    EXPECT_TRUE(offer());
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&sheet, &drop);
    ASSERT_NE(main->CurrentAgent(), nullptr);
    EXPECT_EQ(main->Title(), "dropped.wav");
    EXPECT_TRUE(Enabled(orvane::IDC_PLAY));
    sheet.OnCancel();
}

TEST_F(ProgramTest, ButtonsLockWhileTheFileDialogIsOpen) {
    // A file dialog that looks at the sheet's buttons while it is up.
    struct ProbeUi : RecordingUi {
        std::function<void()> probe;
        std::optional<std::string> GetOpenFileName(const std::string& filter,
                                                   const std::string& initial,
                                                   const std::string& defExt) override {
            probe();
            return RecordingUi::GetOpenFileName(filter, initial, defExt);
        }
    };
    CWizardSheet& sheet = main->Sheet();
    ASSERT_NO_FATAL_FAILURE(ToFinalPage());

    ProbeUi probe;
    std::vector<bool> during;
    probe.probe = [&] {
        for (int id : {orvane::IDC_OPEN, orvane::IDC_BACK, orvane::IDC_NEXT, orvane::IDC_FINISH,
                       orvane::IDC_CANCEL})
            during.push_back(Enabled(id));
    };
    sheet.OnOpen(); // cancelled
    EXPECT_EQ(during, std::vector<bool>(5, false));
    for (int id : {orvane::IDC_OPEN, orvane::IDC_BACK, orvane::IDC_FINISH, orvane::IDC_CANCEL})
        EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(orvane::IDC_NEXT));
    EXPECT_FALSE(Enabled(orvane::IDC_PLAY)) << "a cancelled dialog leaves Play as it was";
    sheet.OnCancel();
}

TEST_F(ProgramTest, FourChannelRouteCrosstalkAndFollowingTheSheet) {
    main->OnStart();
    CWizardSheet& sheet = main->Sheet();
    ASSERT_TRUE(Wait([&] { return sheet.isVisible(); }, 2000ms));
    sheet.OnNext();
    auto* hardware = dynamic_cast<CHardwarePage*>(sheet.Page(2));
    ASSERT_NE(hardware, nullptr);
    // Two speakers switch crosstalk processing on; page 2 shown again switches it off.
    hardware->Select(2);
    sheet.OnNext();
    EXPECT_EQ(sheet.CurrentPage(), 4);
    EXPECT_EQ(main->Player().m_bTransEnable, 1);
    sheet.OnBack();
    EXPECT_EQ(sheet.CurrentPage(), 2);
    EXPECT_EQ(main->Player().m_bTransEnable, 0);

    hardware->Select(4);
    sheet.OnNext();
    EXPECT_EQ(sheet.CurrentPage(), 9);
    EXPECT_EQ(sheet.Balloon().PictureId(), 307);
    sheet.OnNext();
    EXPECT_EQ(sheet.CurrentPage(), 13);
    sheet.OnBack();
    EXPECT_EQ(sheet.CurrentPage(), 9);
    EXPECT_EQ(sheet.Balloon().PictureId(), 307);
    sheet.OnBack();
    EXPECT_EQ(sheet.CurrentPage(), 2);

    // The character follows moves of 21 pixels or more only.
    ASSERT_TRUE(main->Agent().IsReady());
    const QPoint at = sheet.pos();
    agent->calls.clear();
    sheet.move(at + QPoint(20, 0));
    QApplication::processEvents();
    EXPECT_TRUE(agent->calls.empty());
    sheet.move(at + QPoint(21, 0));
    QApplication::processEvents();
    ASSERT_EQ(agent->calls.size(), 1u);
    EXPECT_EQ(agent->calls[0], "MoveTo " + std::to_string(sheet.x() - 120) + "," +
                                   std::to_string(sheet.y() + 100) + ",1000");

    // Finish closes the wizard from the last page only.
    sheet.OnFinish();
    EXPECT_TRUE(sheet.isVisible());
    sheet.OnNext();
    sheet.OnNext();
    ASSERT_EQ(sheet.CurrentPage(), 13);
    sheet.OnFinish();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(main->result(), QDialog::Accepted);
}

TEST_F(ProgramTest, TheDialogsPreviewButtonStartsAndStopsTheSound) {
    Load(Sound("long.wav", 2, 44100, 2.0));
    ASSERT_NE(main->CurrentAgent(), nullptr);
    CAudioFilterImageDlg& dlg = main->Filter().GetDialog();
    dlg.PreviewFilter(); // "&Preview"
    EXPECT_TRUE(main->Player().IsPlaying());
    EXPECT_EQ(main->CurrentAgent()->m_hOwnerWnd, static_cast<HWND>(&dlg));
    dlg.PreviewFilter(); // "&Stop"
    EXPECT_FALSE(main->Player().IsPlaying());
    EXPECT_FALSE(dlg.m_bPreview);
    EXPECT_EQ(dlg.m_strPreviewCaption, "&Preview");
}

TEST_F(ProgramTest, AnotherSoundOpenedWhilePlayingEndsThePlaybackEverywhere) {
    CWizardSheet& sheet = main->Sheet();
    ASSERT_NO_FATAL_FAILURE(ToFinalPage());
    ui.texts = {Sound("first.wav", 2, 44100, 3.0)};
    sheet.OnOpen();
    CAudioFilterImageDlg& dlg = main->Filter().GetDialog();
    // Each of the ways a sound can be playing when the sound-image dialog's
    // own "OPEN" loads another file: the sheet's Play, the dialog's Preview.
    for (bool fromSheet : {true, false}) {
        SCOPED_TRACE(fromSheet ? "sheet's Play" : "dialog's Preview");
        if (fromSheet)
            sheet.OnPlay();
        else
            dlg.PreviewFilter();
        ASSERT_TRUE(main->Player().IsPlaying());
        Load(Sound("second.wav", 1, 44100, 3.0));
        EXPECT_FALSE(main->Player().IsPlaying());
        EXPECT_FALSE(dlg.m_bPreview);
        EXPECT_EQ(dlg.m_strPreviewCaption, "&Preview");
        EXPECT_FALSE(sheet.IsPlaying());
        EXPECT_FALSE(sheet.TickRunning());
        EXPECT_EQ(sheet.Button(orvane::IDC_PLAY)->Face(), orvane::ButtonFace::Normal);
        for (int id : {orvane::IDC_OPEN, orvane::IDC_BACK, orvane::IDC_FINISH, orvane::IDC_CANCEL})
            EXPECT_TRUE(Enabled(id)) << id;
    }

    // Each load retires the agents before and frees the ones retired before
    // them: the player never keeps hold of one of those (the sanitizer build
    // also catches the player writing into a freed agent here).
    for (int i = 0; i < 3; ++i) {
        Load(Sound("next" + std::to_string(i) + ".wav", 2, 44100, 2.0));
        CAudioAgent* held = main->Player().m_pAgent;
        EXPECT_TRUE(held == nullptr || held == main->LeftAgent() || held == main->RightAgent())
            << "load " << i;
    }
    dlg.PreviewFilter();
    EXPECT_TRUE(main->Player().IsPlaying());
    EXPECT_EQ(main->Player().m_pAgent, main->CurrentAgent());

    // Back from the last page while the dialog's preview plays: the sound
    // does not go on behind page 3.
    sheet.OnBack();
    EXPECT_EQ(sheet.CurrentPage(), 3);
    EXPECT_FALSE(main->Player().IsPlaying());
    EXPECT_FALSE(dlg.m_bPreview);
    sheet.OnCancel();
}

TEST_F(ProgramTest, OtherRatesAreResampledIntoANewFileAfterAsking) {
    const std::string path = Sound("voice.wav", 2, 22050, 0.5);
    ui.answers = {IDCANCEL, IDOK};
    Load(path);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text,
              path + "\r\nSampling rate of this file is 22050\r\nFor the making of an audio agent, "
                     "it's necessary to resample (44100 sampling rate).\r\n\r\nDo you want "
                     "resampling?");
    EXPECT_EQ(ui.boxes[0].caption, "Tavish");
    EXPECT_EQ(ui.boxes[0].style, unsigned(MB_OKCANCEL));
    EXPECT_EQ(main->CurrentAgent(), nullptr) << "declined: no agent";

    Load(path);
    const std::string resampled = dir / "voice_Resample.WAV";
    ASSERT_TRUE(std::filesystem::exists(resampled));
    EXPECT_EQ(Frames(resampled), 2 * 11025);
    EXPECT_EQ(LE32(ReadFile(resampled), 24), 44100u);
    EXPECT_EQ(main->FileName(), resampled);
    EXPECT_EQ(main->Title(), "voice_Resample.WAV");
    ASSERT_NE(main->LeftAgent(), nullptr);
    ASSERT_NE(main->RightAgent(), nullptr);
    EXPECT_EQ(main->LeftAgent()->m_nChannelMode, 0);
    EXPECT_EQ(main->RightAgent()->m_nChannelMode, 1);
    EXPECT_EQ(main->LeftAgent()->GetFormat()->GetSamplingRate(), 44100);
    EXPECT_NEAR(main->PlayTimeMs(), 500.0, 1.0);
    EXPECT_TRUE(main->isEnabled()) << "the main window is enabled again";
}

TEST_F(ProgramTest, CancelledResamplingKeepsWhatWasDone) {
    const std::string path = Sound("long.wav", 1, 22050, 1.0); // 11 blocks of 2048 frames
    int blocks = 0;
    main->onResampleBlock = [&](CResampleProgressDlg& progress) {
        EXPECT_EQ(progress.windowTitle(), "Abort Handler - Resampling");
        EXPECT_TRUE(progress.isVisible());
        EXPECT_FALSE(main->isEnabled());
        if (++blocks == 3) progress.reject(); // Esc or Cancel
    };
    Load(path);
    EXPECT_EQ(blocks, 3);
    const Bytes out = ReadFile(dir / "long_Resample.WAV");
    ASSERT_EQ(LE32(out, 40), 2u * 44100u) << "the whole length, the rest silent";
    auto sample = [&](int frame) {
        return std::int16_t(out[44 + 2 * frame] | out[45 + 2 * frame] << 8);
    };
    EXPECT_NE(sample(1000), 0);
    for (int f = 2 * 2 * 2048 + 100; f < 44100; f += 97)
        ASSERT_EQ(sample(f), 0) << f;
    ASSERT_NE(main->CurrentAgent(), nullptr);
    EXPECT_TRUE(main->isEnabled());
}

TEST_F(ProgramTest, MonoFileMakesOneAgentAndBadFilesAreRefused) {
    Load(Sound("mono.wav", 1, 44100, 0.2));
    EXPECT_TRUE(ui.boxes.empty());
    ASSERT_NE(main->CurrentAgent(), nullptr);
    EXPECT_EQ(main->RightAgent(), nullptr);
    EXPECT_EQ(main->CurrentAgent()->m_nChannelMode, 2);
    for (int g : main->CurrentAgent()->m_nGain6)
        EXPECT_EQ(g, 100);

    WriteFile(dir / "junk.wav", Bytes(100, 7));
    Load(dir / "junk.wav");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Not compatible sound file");
}

TEST_F(ProgramTest, AuAndMp3FilesAtAnotherRateAreRefusedWithoutResampling) {
    // Sun audio files: 16-bit linear, one channel, big-endian.
    const auto writeAu = [&](const std::string& name, std::uint32_t rate) {
        Bytes au = {'.', 's', 'n', 'd', 0, 0, 0, 24, 0, 0, 0x56, 0x22, 0, 0, 0, 3};
        for (int shift : {24, 16, 8, 0})
            au.push_back(std::uint8_t(rate >> shift));
        au.insert(au.end(), {0, 0, 0, 1});
        for (int i = 0; i < 11025; ++i) {
            const auto v = std::uint16_t(std::int16_t(8000 * std::sin(i * 0.05)));
            au.push_back(std::uint8_t(v >> 8));
            au.push_back(std::uint8_t(v));
        }
        WriteFile(dir / name, au);
    };
    writeAu("bell.au", 22050);
    // An MPEG-1 layer III file at 48 kHz, encoded from a WAV file.
    const std::string wav = Sound("chime48.wav", 2, 48000, 0.5);
    RunCommand("lame --quiet -b 128 '" + wav + "' '" + (dir / "chime.mp3") + "'");

    struct Case {
        std::string name;
        int rate;
    };
    for (const Case& c : {Case{"bell.au", 22050}, Case{"chime.mp3", 48000}}) {
        ui.boxes.clear();
        const std::string path = dir / c.name;
        Load(path);
        ASSERT_EQ(ui.boxes.size(), 1u) << c.name;
        EXPECT_EQ(ui.boxes[0].text,
                  path + "\r\nSampling rate of this file is " + std::to_string(c.rate) +
                      "\rit's necessary to same sampling rate environment (This environment "
                      "44100 sampling rate).\r\n\r\nMenhal not support au or mp3 format "
                      "resampling!");
        EXPECT_EQ(ui.boxes[0].caption, "Tavish");
        EXPECT_EQ(ui.boxes[0].style, unsigned(MB_OK));
        EXPECT_EQ(main->CurrentAgent(), nullptr) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "bell_Resample.WAV"));
    EXPECT_FALSE(std::filesystem::exists(dir / "chime_Resample.WAV"));

    // At the player's rate such a file passes the rate check, but an audio
    // agent plays WAV sound only: refused rather than played as silence.
    writeAu("bell44.au", 44100);
    ui.boxes.clear();
    Load(dir / "bell44.au");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Not compatible sound file");
    EXPECT_EQ(main->CurrentAgent(), nullptr);
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    platform::qt::InstallMessagePump();
    brennor::ui::InstallFilterDialogs();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// A head tracker's OSC over UDP turns the listener's head in the wizard's
// sound-image filter.
TEST_F(ProgramTest, OscFromAHeadTrackerTurnsTheHead) {
    std::string error;
    auto tracker = CHeadTracker::Open(0, error);
    ASSERT_TRUE(tracker) << error;
    const std::string port = std::to_string(tracker->Port());
    main->UseHeadTracker(std::move(tracker));
    lo_address to = lo_address_new("127.0.0.1", port.c_str());
    lo_send(to, "/ypr", "fff", -90.0f, 0.0f, 0.0f);
    lo_address_free(to);
    EXPECT_TRUE(Wait([&] { return main->Filter().HeadYaw() == -90.0f; }, 10000ms));
    // A source ahead is now heard on the left.
    const POS3D heard = main->Filter().HeadRelative({0.0f, 1.0f, 0.0f});
    EXPECT_NEAR(heard.x, -1.0f, 1e-5);
    EXPECT_NEAR(heard.y, 0.0f, 1e-5);
}

// With two speakers the crosstalk filter is on: the last page shows its
// sweet spot beside the sound-image dialog; with headphones it does not.
TEST_F(ProgramTest, LastPageShowsTheSweetSpotWhenCrosstalkIsOn) {
    main->OnStart();
    CWizardSheet& sheet = main->Sheet();
    ASSERT_TRUE(Wait([&] { return sheet.isVisible(); }, 2000ms));
    sheet.OnNext();
    auto* hardware = dynamic_cast<CHardwarePage*>(sheet.Page(2));
    ASSERT_NE(hardware, nullptr);
    hardware->Select(2);
    for (int step = 0; step < 12 && sheet.CurrentPage() != 13; ++step)
        sheet.OnNext();
    ASSERT_EQ(sheet.CurrentPage(), 13);
    ASSERT_NE(sheet.SweetSpot(), nullptr);
    EXPECT_TRUE(sheet.SweetSpot()->isVisible());
    sheet.SweetSpot()->UpdateNow();
    EXPECT_TRUE(sheet.SweetSpot()->Map().Valid());
    EXPECT_TRUE(sheet.SweetSpot()->ShortSummary().startsWith(QStringLiteral("Sweet spot \u00b1")))
        << sheet.SweetSpot()->ShortSummary().toStdString();

    while (sheet.CurrentPage() != 2)
        sheet.OnBack();
    hardware->Select(0);
    for (int step = 0; step < 12 && sheet.CurrentPage() != 13; ++step)
        sheet.OnNext();
    ASSERT_EQ(sheet.CurrentPage(), 13);
    EXPECT_FALSE(sheet.SweetSpot()->isVisible());
}

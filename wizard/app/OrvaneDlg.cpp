/*
 * Runs the start screen as the program's main window and turns a sound file picked in the
 * sound-image dialog into audio agents. The constructor fills the shared WizardContext and then
 * builds the wizard sheet. exec keeps its own event loop running while OnStart hides this window
 * behind the sheet, and the sheet's finished signal ends that loop through done. Play, stop and
 * load messages reach WindowProc and drive the player and LoadSound. LoadSound checks the sampling
 * rate, may resample behind a progress window, and builds new agents in CreateAgents, keeping the
 * replaced ones until the next load. A head-tracker timer feeds poses to the filter and the
 * player.
 */
#include "OrvaneDlg.h"

#include <QTimer>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <cstdarg>
#include <cstdio>

#include "AgentWindow.h"
#include "ResampleProgress.h"
#include "Resampler.h"
#include "Resources.h"
#include "SkinArt.h"
#include "SkinButton.h"
#include "SoundFormat.h"
#include "SoundStatusLine.h"
#include "WizardSheet.h"
#include "brennor/audio_filter_image_dlg.h"
#include "platform/ui.h"
#include "platform/winpath.h"

using namespace platform;
using namespace orvane;

namespace {

// printf into a string of whatever length the text needs.
std::string Format(const char* format, ...) {
    // Two passes: the first vsnprintf only measures, working on a copy because a va_list can be
    // walked once; the second writes into the sized string.
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // The string holds n characters and the write is allowed n + 1, so the terminator lands in the
    // slot std::string keeps past its end; "%d" with 42 gives n = 2 and a buffer of 3, while a
    // negative n yields an empty string.
    std::string text(std::size_t(std::max(n, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// A text of the program's own, in the language the user reads
// (platform/qt/translation.h).
QString Tr(const char* text) {
    // Every program text is looked up under the one context "Orvane".
    return QCoreApplication::translate("Orvane", text);
}

// The character window, when there is a display to show it on.
std::unique_ptr<IAgentCharacter> OwnCharacter() {
    return CAgentWindow::Create();
}

} // namespace

COrvaneDlg::COrvaneDlg(const std::string& programDir, std::unique_ptr<IAgentCharacter> character)
    : m_strProgramDir(programDir), m_agent(character ? std::move(character) : OwnCharacter()) {
    // Registers this dialog as the main window; the destructor drops the registration only while
    // it still points here.
    brennor::SetMainWindow(this);
    m_pFilter = std::make_shared<CAudioFilterImage>();
    m_pFilter->m_strPath = m_strProgramDir;
    // The context has to be complete before the sheet is built, since the sheet is handed it at
    // construction.
    m_context.player = &m_player;
    m_context.programDir = m_strProgramDir;
    m_context.mainWindow = this;
    Build();
    m_pSheet = std::make_unique<CWizardSheet>(*this, m_context, m_agent);
    // Whatever result closes the sheet also closes the start screen, and that ends the loop in
    // exec.
    connect(m_pSheet.get(), &QDialog::finished, this, [this](int result) { done(result); });
}

COrvaneDlg::~COrvaneDlg() {
    // Clearing the owner window before Stop, as WindowProc also does, keeps the stop from being
    // reported to the window that started playback.
    if (m_pAgent) m_pAgent->m_hOwnerWnd = nullptr;
    m_player.Stop();
    // The sheet is destroyed after the player is stopped and before the main-window registration
    // is dropped.
    m_pSheet.reset();
    if (brennor::GetMainWindow() == this) brennor::SetMainWindow(nullptr);
}

void COrvaneDlg::Build() {
    setWindowTitle(kTitle);
    setWindowIcon(QIcon(IconPicture(64)));
    SetSkin(SkinPicture());
    auto* start = new CSkinButton(IDC_START, this);
    // Slots 2 and 3 are the last two of the four navigation positions laid out along the bottom of
    // the skin.
    start->setGeometry(NavigationButton(2));
    start->SetPictures(IDC_START);
    start->SetTooltip("Start setting up your sound for 3D.");
    start->onClick = [this] { OnStart(); };
    auto* close = new CSkinButton(IDC_CLOSE, this);
    close->setGeometry(NavigationButton(3));
    close->SetPictures(IDC_CLOSE);
    close->SetTooltip("Close the program.");
    close->onClick = [this] { OnClose(); };
    AddSoundStatus(this, PageArea());
    // Return, Space or Alt+S starts at once; Tab reaches Close.
    start->SetDefault(true);
    start->setFocus(Qt::OtherFocusReason);
}

void COrvaneDlg::paintEvent(QPaintEvent* event) {
    CSkinDialog::paintEvent(event);
    // The welcome text in the page area.
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    const QRect area = PageArea();
    QLinearGradient paper(area.topLeft(), area.bottomLeft());
    paper.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
    paper.setColorAt(1, QColor(0xDC, 0xE5, 0xF0));
    g.fillRect(area, paper);
    // The 128-pixel icon is centred horizontally: in the 440-pixel-wide page area it starts 156
    // pixels from the left edge, 40 below the top.
    g.drawPixmap(area.left() + (area.width() - 128) / 2, area.top() + 40, IconPicture(128));
    QFont head("Sans");
    head.setPixelSize(24);
    head.setBold(true);
    g.setFont(head);
    g.setPen(QColor(0x14, 0x2B, 0x4E));
    g.drawText(QRect(area.left(), area.top() + 190, area.width(), 36), Qt::AlignCenter,
               "Welcome to Orvane");
    QFont body("Sans");
    body.setPixelSize(14);
    g.setFont(body);
    g.setPen(QColor(0x30, 0x3A, 0x48));
    // The body starts 250 pixels down, below the heading's band from 190 to 226, and keeps 40
    // pixels clear at each side and 60 at the bottom.
    g.drawText(area.adjusted(40, 250, -40, -60), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               "This wizard prepares your computer for 3D sound, step by step:\n\n"
               "the volume of your sound card, headphones or two, four or 5.1 speakers, "
               "a left and right check, where your speakers stand and where you sit, "
               "and a 3D test.\n\n"
               "At the end you open a sound file, place it anywhere around you and "
               "listen to it.\n\nPress Start to begin.");
}

void COrvaneDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The about item of the system menu.
    QMenu menu(this);
    menu.addSeparator();
    menu.addAction(Tr(kAboutItem), this,
                   [this] { SendMessage(this, WM_SYSCOMMAND, IDM_ABOUTBOX, 0); });
    menu.exec(event->globalPos());
}

void COrvaneDlg::ShowAbout() {
    QMessageBox box(this);
    box.setWindowTitle(Tr("Orvane 정보"));
    box.setText(Tr("Orvane 버전 1.0"));
    box.setInformativeText("Sets up your sound output for 3D sound.\n"
                           "HRTF data: Gardner and Martin, MIT Media Lab, 1994.");
    box.setIconPixmap(IconPicture(48));
    box.addButton(Tr("확인"), QMessageBox::AcceptRole);
    box.exec();
}

int COrvaneDlg::exec() {
    // QDialog::exec leaves its loop as soon as the dialog is hidden, which
    // would end the program the moment the wizard starts.
    QEventLoop loop;
    const auto connection =
        connect(this, &QDialog::finished, &loop, [&loop](int result) { loop.exit(result); });
    // Starts from 0, QDialog::Rejected, before the window is shown.
    setResult(0);
    setWindowModality(Qt::ApplicationModal);
    show();
    const int result = loop.exec(QEventLoop::DialogExec);
    // Disconnected so that a later finished signal cannot reach the loop once it has gone out of
    // scope.
    disconnect(connection);
    return result;
}

void COrvaneDlg::OnStart() {
    // Hiding the window does not end exec's loop; only done does.
    hide();
    // open returns at once, and the sheet's finished signal closes this window later.
    m_pSheet->open();
}

void COrvaneDlg::UseHeadTracker(std::unique_ptr<CHeadTracker> tracker) {
    m_pHeadTracker = std::move(tracker);
    // With a null tracker no timer starts, and timers from earlier calls find no tracker and do
    // nothing.
    if (!m_pHeadTracker) return;
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        HeadPose pose;
        // A tick without a new pose leaves the filter and the player as they were.
        if (!m_pHeadTracker || !m_pHeadTracker->Latest(pose)) return;
        m_pFilter->SetHeadTurn(pose.yaw, pose.pitch, pose.roll);
        // The crosstalk stage is designed again for the listener's seat.
        m_player.SetListenerPose(pose);
    });
    // The timer is a child of this dialog and goes with it.
    timer->start(10);
}

void COrvaneDlg::OnClose() {
    done(QDialog::Rejected);
}

LRESULT COrvaneDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_AGENT_PLAY: {
        // With no current agent, as before any sound has been loaded, a play request does nothing.
        if (!m_pAgent) return 0;
        const bool playing = m_player.IsPlaying();
        // A play request toggles: running playback is stopped first.
        if (playing) {
            m_pAgent->m_hOwnerWnd = nullptr;
            m_player.Stop();
        }
        // The dialog's preview button sends this message to stop as well as
        // to start; its flag tells which.
        auto& dlg = m_pFilter->GetDialog();
        // A request from the sound-image dialog with its preview flag off was a stop, so playback
        // stays off; from any other sender, or with the flag set, playback restarts.
        if (playing && reinterpret_cast<HWND>(wParam) == static_cast<HWND>(&dlg) && !dlg.m_bPreview)
            return 0;
        // The sender becomes the owner window, which hears when playback ends.
        m_pAgent->m_hOwnerWnd = reinterpret_cast<HWND>(wParam);
        m_player.Play(m_pAgent);
        return 0;
    }
    case WM_AGENT_STOP:
        if (!m_pAgent || !m_player.IsPlaying()) return 0;
        m_pAgent->m_hOwnerWnd = nullptr;
        m_player.Stop();
        // 1 tells the sender that something was stopped; 0 means nothing was playing.
        return 1;
    case WM_AGENT_LOAD:
        LoadSound();
        return 0;
    case MM_WOM_DONE:
        CWavePlayer::DispatchBufferDone(message, wParam, lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before the comparison.
        if ((wParam & 0xFFF0) == IDM_ABOUTBOX) ShowAbout();
        return 0;
    default:
        return 0;
    }
}

void COrvaneDlg::LoadSound() {
    const std::string path = m_pFilter->GetDialog().m_strWavePath;
    std::unique_ptr<CAudioFormat> format = CreateSoundFormat(path);
    // The file is opened without a picker at the path the dialog holds; if loading fails the
    // method ends here and the agents stay as they were.
    if (!LoadSoundFormat(*format, path, eFileLoadNoPick)) {
        MessageBox("Not compatible sound file", "", MB_OK);
        return;
    }
    m_strFileName = path;
    m_strTitle = format->m_strFileName;
    bool made = false;
    // If CheckRate declines or fails, no agents are made, yet a current agent from an earlier load
    // is still fitted with the filter below, and the sheet is not told.
    if (CheckRate(*format)) {
        // Audio agents play WAV sound only; an AU or MP3 file at the
        // player's rate would make an agent that plays silence.
        if (format->m_nFormatKind != 1) {
            MessageBox("Not compatible sound file", "", MB_OK);
            return;
        }
        // After resampling, m_strFileName names the new file, which is loaded in place of the
        // original.
        if (m_strFileName != path) LoadSoundFormat(*format, m_strFileName, eFileLoadNoPick);
        m_strTitle = FileNameOf(m_strFileName);
        // Closed here because CreateAgents reopens the file with a full load.
        format->Close();
        made = CreateAgents(*format);
    }
    format.reset();
    // Nothing more to do while no sound has ever been turned into agents.
    if (!m_pAgentL) return;
    m_pAgent = m_pAgentL.get();
    m_pAgent->AttachFilter(m_pFilter);
    m_pAgent->SetFilter(0, 1, 1);
    // The sheet learns the new length in milliseconds only when agents were just made.
    if (made && m_pSheet) m_pSheet->SoundLoaded(m_dPlayTime);
}

bool COrvaneDlg::CheckRate(CAudioFormat& format) {
    const int rate = format.GetSamplingRate();
    // A 44100 Hz file passes at once; a 48000 Hz file goes on to the checks below.
    if (rate == kPlayerRate) return true;
    // Format kinds 2 and 5 get a refusal message and no offer to resample.
    if (format.m_nFormatKind == 2 || format.m_nFormatKind == 5) {
        MessageBox(Format(Tr("%s\r\nSampling rate of this file is %d\rit's necessary to same "
                             "sampling rate environment (This environment %d sampling "
                             "rate).\r\n\r\nMenhal not support au or mp3 format resampling!")
                              .toUtf8()
                              .constData(),
                          m_strFileName.c_str(), rate, kPlayerRate),
                   Tr(kMessageCaption).toStdString(), MB_OK);
        return false;
    }
    const int answer = MessageBox(
        Format(Tr("%s\r\nSampling rate of this file is %d\r\nFor the making of an audio agent, "
                  "it's necessary to resample (%d sampling rate).\r\n\r\nDo you want "
                  "resampling?")
                   .toUtf8()
                   .constData(),
               m_strFileName.c_str(), rate, kPlayerRate),
        Tr(kMessageCaption).toStdString(), MB_OKCANCEL);
    // Cancel leaves the file untouched and no agents are made.
    if (answer != IDOK) return false;
    std::string name = m_strFileName;
    // Resample works on a copy of the name and may replace it with the resampled file's path;
    // m_strFileName changes only on success.
    if (!Resample(name, rate, format.GetAudioChannels())) return false;
    m_strFileName = name;
    return true;
}

bool COrvaneDlg::Resample(std::string& fileName, int sourceRate, int sourceChannels) {
    // While the wizard is up it is the window the user works in; it waits too.
    QWidget* owner = m_pSheet && m_pSheet->isVisible() ? static_cast<QWidget*>(m_pSheet.get())
                                                       : static_cast<QWidget*>(this);
    CResampleProgressDlg progress(owner);
    progress.onBlock = onResampleBlock;
    // The target is the player's format: 44100 Hz, 16 bits, two channels.
    return ::Resample(fileName, sourceRate, sourceChannels, kPlayerRate, kPlayerBits,
                      kPlayerChannels, &progress);
}

bool COrvaneDlg::CreateAgents(CAudioFormat& format) {
    const int channels = format.GetAudioChannels();
    // The full load makes the length and the samples available to the agents.
    LoadSoundFormat(format, m_strFileName, eFileLoadFull);
    // Seconds become milliseconds: a 2.5 s file gives 2500.
    m_dPlayTime = format.GetPlayTime() * 1000.0;

    // The agents set aside must not be playing. Whoever started the sound
    // hears that it ended: the sheet's Play, or the dialog's preview through
    // the agent's owner window. The player then lets go of the agents, which
    // are freed at the next load.
    if (m_pSheet && m_pSheet->IsPlaying()) m_pSheet->StopPlayback();
    m_player.Stop();
    m_player.ReleaseAgent(m_pAgentL.get());
    m_player.ReleaseAgent(m_pAgentR.get());
    m_pAgent = nullptr;
    // Moving into the old slots frees the agents replaced the time before; after a mono load the
    // right slot is null, and the old right slot takes that null.
    m_pOldAgent = std::move(m_pAgentL);
    m_pOldAgentR = std::move(m_pAgentR);
    m_pAgentL = std::make_unique<CAudioAgent>();
    // A two-channel file gets a left and a right agent; any other channel count gets only the left
    // one.
    if (channels == 2) {
        m_pAgentL->Init(&format, 0, 0);
        m_pAgentR = std::make_unique<CAudioAgent>();
        m_pAgentR->Init(&format, 1, 1);
    } else {
        m_pAgentL->Init(&format, 2, 0);
    }
    // Returns true whenever it gets this far.
    return true;
}

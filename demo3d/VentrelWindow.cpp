#include "VentrelWindow.h"
#include "VentrelIcon.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <cstdio>
#include <filesystem>

#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/sound_status_label.h"
#include "platform/stream_name.h"
#include "platform/ui.h"
#include "platform/waveout.h"
#include "platform/winpath.h"

using namespace platform;

namespace {

constexpr const char* kTitle = "Ventrel";
constexpr const char* kAboutItem = "Ventrel 정보(&A)...";

// A text of the program's own, in the language the user reads
// (platform/qt/translation.h).
QString Tr(const char* text) {
    return QCoreApplication::translate("Ventrel", text);
}

} // namespace

VentrelWindow::VentrelWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kTitle);
    setWindowIcon(VentrelIcon());
    brennor::SetMainWindow(this);
    m_pFilter = std::make_shared<CAudioFilterImage>();
    m_pFilter->m_strPath = ProgramDirectory();
    m_pFilter->ApplyProperty(1);
    Build();
    setAcceptDrops(true);
}

VentrelWindow::~VentrelWindow() {
    StopTimers();
    KillTimer(this, kHeadTimer);
    if (m_pAgent) m_pAgent->m_hOwnerWnd = nullptr;
    m_player.Stop();
    delete m_pPlacement; // runs the placement dialog's destruction step first
    m_pPlacement = nullptr;
    if (brennor::GetMainWindow() == this) brennor::SetMainWindow(nullptr);
}

void VentrelWindow::Build() {
    // Control 1000 takes the placement dialog's own size; the rest of the
    // window is laid out below it in dialog units of the window's font.
    m_pFrame = new QFrame(this);
    m_pFrame->setFrameShape(QFrame::NoFrame);
    qt::SetDlgCtrlID(m_pFrame, IDC_FRAME);
    m_pPlacement = new brennor::ui::SoundImageDialog(m_pFilter->GetDialog(), m_pFrame);
    m_pPlacement->setWindowFlags(Qt::Widget);
    m_pPlacement->adjustSize();
    const QSize placement = m_pPlacement->size().expandedTo(m_pPlacement->sizeHint());
    const QRect unit = qt::DialogUnitsToPixels(this, QRect(0, 0, 4, 8));
    const int margin = unit.width();
    m_pFrame->setGeometry(margin, margin, placement.width(), placement.height());
    m_pPlacement->setGeometry(0, 0, placement.width(), placement.height());
    m_pPlacement->setEnabled(true);
    m_pPlacement->show();

    // The window's own controls stand in a column to the right of the
    // placement dialog, so the window stays wide and low and fits a
    // 1366 x 768 screen at large desktop fonts too.
    const int left = margin + placement.width() + margin;
    const int columnWidth = qt::DialogUnitsToPixels(this, QRect(0, 0, 120, 0)).width();
    auto du = [&](int x, int y, int w, int h) {
        const QRect r = qt::DialogUnitsToPixels(this, QRect(x, y, w, h));
        return QRect(left + r.x(), margin + r.y(), r.width(), r.height());
    };
    auto* group = new QGroupBox(this);
    group->setGeometry(left, margin, columnWidth, du(0, 0, 0, 84).height());

    m_pOpen = new QPushButton("Open", this);
    m_pOpen->setGeometry(du(6, 10, 52, 14));
    qt::SetDlgCtrlID(m_pOpen, IDC_OPEN);

    m_pPlay = new QPushButton("Play", this);
    m_pPlay->setGeometry(du(62, 10, 52, 14));
    m_pPlay->setEnabled(false);
    qt::SetDlgCtrlID(m_pPlay, IDC_PLAY);

    auto* label = new QLabel("File Name :", this);
    label->setGeometry(du(6, 30, 108, 10));
    m_pTitle = new QLabel(this);
    m_pTitle->setGeometry(du(6, 42, 108, 10));
    qt::SetDlgCtrlID(m_pTitle, IDC_TITLE);

    m_pProgress = new QSlider(Qt::Horizontal, this);
    m_pProgress->setGeometry(du(4, 58, 112, 18));
    m_pProgress->setRange(0, 1000);
    m_pProgress->setValue(0);
    m_pProgress->setTickInterval(100);
    m_pProgress->setTickPosition(QSlider::TicksBelow);
    qt::SetDlgCtrlID(m_pProgress, IDC_PROGRESS);

    // At the foot of the column, level with the placement dialog's bottom.
    const QRect button = du(0, 0, 56, 14);
    const int bottom = margin + placement.height();
    // The about item, also on the window's context menu, where a user sees it.
    m_pAbout = new QPushButton(Tr(kAboutItem), this);
    m_pAbout->setGeometry(left, bottom - 2 * button.height() - margin,
                          std::max(columnWidth, m_pAbout->sizeHint().width()), button.height());
    qt::SetDlgCtrlID(m_pAbout, IDC_ABOUT);
    auto* ok = new QPushButton("OK", this);
    ok->setGeometry(left + columnWidth - 2 * button.width() - margin, bottom - button.height(),
                    button.width(), button.height());
    qt::SetDlgCtrlID(ok, qt::IDC_OK);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setGeometry(left + columnWidth - button.width(), bottom - button.height(),
                        button.width(), button.height());
    qt::SetDlgCtrlID(cancel, qt::IDC_CANCEL);
    const int right = std::max(left + columnWidth, m_pAbout->geometry().right() + 1);
    setFixedSize(right + margin, bottom + margin);

    connect(m_pOpen, &QPushButton::clicked, this, [this] { OnOpen(); });
    connect(m_pPlay, &QPushButton::clicked, this, [this] { OnPlay(); });
    connect(m_pAbout, &QPushButton::clicked, this, [this] { ShowAbout(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // What became of the sound output, over the top of the placement views
    // while there is something to say.
    m_pSoundStatus = new qt::SoundStatusLabel(this);
    m_pSoundStatus->setGeometry(margin, margin, placement.width(),
                                3 * m_pSoundStatus->fontMetrics().height() + 10);
    m_pSoundStatus->raise();
    m_pSoundStatus->onChange = [this](SoundState state) { SoundStateChanged(state); };

    // The about item of the system menu, on the window's context menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(Tr(kAboutItem), this, [this] { ShowAbout(); });
        menu.exec(mapToGlobal(at));
    });
}

void VentrelWindow::ShowAbout() {
    QMessageBox box(this);
    box.setWindowTitle(Tr("Ventrel 정보"));
    box.setText(Tr("Ventrel 버전 1.0"));
    box.setInformativeText("3D sound with head-related transfer functions.\n"
                           "HRTF data: Gardner and Martin, MIT Media Lab, 1994.");
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.addButton(Tr("확인"), QMessageBox::AcceptRole);
    box.exec();
}

void VentrelWindow::OnOpen() {
    const std::filesystem::path start = std::filesystem::current_path();
    const auto chosen =
        Ui().GetOpenFileName("Wave Files (*.wav)|*.wav|All Files (*.*)|*.*||", "", "wav");
    if (!chosen) return;
    std::error_code ec;
    std::filesystem::current_path(start, ec);
    OpenFile(*chosen);
}

bool VentrelWindow::OpenFile(const std::string& path) {
    auto format = std::make_unique<CWavePcmFormat>();
    if (!format->Load(path.c_str(), eFileLoadNoPick)) {
        MessageBox("Not compatible sound file", "", MB_OK);
        return false;
    }
    const std::string title = format->m_strFileName;
    format->Close();
    const int channels = format->GetAudioChannels();
    format->Load(path.c_str(), eFileLoadFull);
    const int rate = format->GetSamplingRate();
    if (rate != 44100) {
        const QByteArray format =
            Tr("This File's SamplingRate is %d Hz. \nThis program  support 44100 Hz only.     ")
                .toUtf8();
        char text[200];
        std::snprintf(text, sizeof text, format.constData(), rate);
        MessageBox(text, kTitle, MB_OK);
        return false;
    }
    m_strPath = path;
    m_strTitle = title;
    platform::SetSoundActivity(title); // the stream's name in the desktop's mixer
    m_pTitle->setText(QString::fromStdString(title));
    m_dPlayTimeMs = format->GetPlayTime() * 1000.0;

    // The agents playing now are set aside until the next file replaces them.
    if (m_pAgent) m_pAgent->m_hOwnerWnd = nullptr;
    m_player.Stop();
    m_pPrevAgent = std::move(m_pAgent);
    m_pPrevAgentR = std::move(m_pAgentR);
    m_pAgent = std::make_unique<CAudioAgent>();
    if (channels == 2) {
        m_pAgent->Init(format.get(), 0, 0);
        m_player.AddAgent(0, m_pAgent.get());
        m_pAgentR = std::make_unique<CAudioAgent>();
        m_pAgentR->Init(format.get(), 1, 1);
        m_player.AddAgent(1, m_pAgentR.get());
    } else {
        m_pAgent->Init(format.get(), 2, 0);
        m_player.AddAgent(0, m_pAgent.get());
        m_player.AddAgent(1, nullptr);
    }
    StopTimers();
    format.reset();

    m_pAgent->AttachFilter(m_pFilter);
    m_pAgent->SetFilter(0, 1, 1);
    StartPreview();
    m_pPlay->setEnabled(true);
    return true;
}

void VentrelWindow::OnPlay() {
    if (m_pPlay->text() != "Stop")
        StartPreview();
    else
        m_pFilter->GetDialog().PreviewFilterStop();
}

void VentrelWindow::StartPreview() {
    CAudioFilterImageDlg& dlg = m_pFilter->GetDialog();
    // The preview flag toggles: bring it to "not running" first, so that
    // the dialog's request is always a start.
    if (dlg.m_bPreview) dlg.OnFilterPreviewEnd();
    dlg.PreviewFilter();
}

void VentrelWindow::StartPlayback(HWND owner) {
    if (m_player.IsPlaying()) {
        m_pAgent->m_hOwnerWnd = nullptr;
        m_player.Stop();
    }
    m_pAgent->m_hOwnerWnd = owner;
    // The player loops: each pass follows the last without a gap, and the
    // second one is queued behind the first at once.
    m_player.m_bLoop = 1;
    m_player.Play(m_pAgent.get());
    m_player.Continue();
    m_passLength = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(
            double(m_player.m_nEndPos) /
            (m_player.m_nSampleRate * m_player.m_nChannels * m_player.m_nBytesPerSample)));
    m_pPlay->setEnabled(true);
    m_pPlay->setText("Stop");
    StartTimers();
    m_pProgress->setValue(0);
}

void VentrelWindow::StopPlayback() {
    StopTimers();
    if (m_pAgent) m_pAgent->m_hOwnerWnd = nullptr;
    m_player.Stop();
    if (m_pPlay->isEnabled()) m_pPlay->setText("Play");
    CAudioFilterImageDlg& dlg = m_pFilter->GetDialog();
    if (dlg.m_bPreview) dlg.OnFilterPreviewEnd();
}

void VentrelWindow::StartTimers() {
    StopTimers();
    m_passStart = std::chrono::steady_clock::now();
    m_nElapsed = 0;
    SetTimer(this, kLoopTimer, kTickMs);
    m_uTimer =
        timeSetEvent(kTickMs, kTickMs, &VentrelWindow::Tick, std::uintptr_t(this), TIME_PERIODIC);
}

void VentrelWindow::StopTimers() {
    if (m_uTimer) {
        timeKillEvent(m_uTimer);
        m_uTimer = 0;
    }
    KillTimer(this, kLoopTimer);
}

// On the timer thread: asks the dialog's thread to bring the slider up to
// date and run its loop check. The tick is posted rather than sent and
// waited for, so the timer thread never waits on the dialog (which may
// itself be stopping the timer); only one tick waits at a time. Time is read
// from the steady clock, not counted in ticks: ticks the timer misses under
// load would otherwise make every pass restart late.
void VentrelWindow::Tick(UINT, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    auto* self = reinterpret_cast<VentrelWindow*>(user);
    if (!self->m_bTickPending.exchange(true)) PostMessage(self, WM_TICK, 0, 0);
}

int VentrelWindow::ElapsedNow() const {
    using namespace std::chrono;
    return int(duration_cast<milliseconds>(steady_clock::now() - m_passStart).count());
}

void VentrelWindow::SoundStateChanged(SoundState state) {
    const auto now = std::chrono::steady_clock::now();
    if (state == SoundState::Lost && !m_bSoundHeld) {
        m_bSoundHeld = true;
        m_heldSince = now;
    } else if (state != SoundState::Lost && m_bSoundHeld) {
        m_bSoundHeld = false;
        m_passStart += now - m_heldSince;
    }
}

void VentrelWindow::UpdateProgress() {
    if (!m_uTimer || m_bSoundHeld) return;
    m_nElapsed = std::max(0, ElapsedNow());
    const unsigned playMs = unsigned(m_dPlayTimeMs);
    if (playMs)
        m_pProgress->setValue(int(std::min(1000u, unsigned(m_nElapsed.load()) * 1000u / playMs)));
    // A moving source: its place in the views follows the sound.
    const auto now = std::chrono::steady_clock::now();
    if (m_pFilter->m_nMethod == 1 && m_pPlacement &&
        now - m_lastViewUpdate >= std::chrono::milliseconds(40)) {
        m_lastViewUpdate = now;
        if (m_pPlacement->View()) m_pPlacement->View()->update();
        if (m_pPlacement->View3D()) m_pPlacement->View3D()->update();
    }
}

void VentrelWindow::LoopCheck() {
    if (!m_uTimer || m_bSoundHeld || m_passLength <= std::chrono::steady_clock::duration::zero())
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_passStart < m_passLength) return;
    // The next pass is playing already, queued behind the last one. The
    // clock moves on by exactly one pass, so the slider does not drift.
    m_passStart += m_passLength;
    if (now - m_passStart >= m_passLength) m_passStart = now; // after a long stall
    if (m_pAgent && m_player.IsPlaying()) {
        m_player.Continue(); // the pass after this one
        m_nElapsed = 0;
        UpdateProgress();
    } else {
        StartPreview(); // playback ended some other way: start afresh
    }
}

void VentrelWindow::UseHeadTracker(std::unique_ptr<CHeadTracker> tracker) {
    m_pHeadTracker = std::move(tracker);
    // A turn is heard only after the buffers queued ahead of it, so with a
    // tracker the player queues short ones. The buffers are made at the next
    // open of the device: a playing sound starts again with them.
    const int frames = m_pHeadTracker ? kTrackedBufferFrames : CWavePlayer::kBufferFrames;
    if (m_player.m_nBufferFrames != frames) {
        m_player.m_nBufferFrames = frames;
        if (m_player.IsPlaying()) StartPreview();
    }
    if (m_pHeadTracker)
        SetTimer(this, kHeadTimer, 10);
    else
        KillTimer(this, kHeadTimer);
}

void VentrelWindow::TakeHeadPose() {
    HeadPose pose;
    if (!m_pHeadTracker || !m_pHeadTracker->Latest(pose)) return;
    m_pFilter->SetHeadTurn(pose.yaw, pose.pitch, pose.roll);
    if (m_pPlacement && m_pPlacement->View()) m_pPlacement->View()->update();
}

LRESULT VentrelWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    CAudioFilterImageDlg& dlg = m_pFilter->GetDialog();
    const bool fromDialog = wParam == reinterpret_cast<WPARAM>(&dlg);
    switch (message) {
    case WM_AGENT_PLAY:
        // The dialog asks both when its preview starts and when it stops.
        if (!m_pAgent || (fromDialog && !dlg.m_bPreview)) {
            StopPlayback();
            return 0;
        }
        StartPlayback(reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_AGENT_STOP: {
        const bool playing = m_pAgent && m_player.IsPlaying();
        StopPlayback();
        return playing ? 1 : 0;
    }
    case WM_AGENT_LOAD:
        // "OPEN" in the placement dialog: as the window's own "Open".
        if (!dlg.m_strWavePath.empty()) OpenFile(dlg.m_strWavePath);
        return 0;
    case MM_WOM_DONE:
        // The newest pose goes into the buffer about to be filled.
        if (m_pHeadTracker) TakeHeadPose();
        CWavePlayer::DispatchBufferDone(message, wParam, lParam);
        break;
    case WM_TICK:
        m_bTickPending = false;
        UpdateProgress();
        break;
    case WM_TIMER:
        if (wParam == kHeadTimer) TakeHeadPose();
        break;
    default:
        break;
    }
    LoopCheck();
    return 0;
}

bool VentrelWindow::IsWaveFile(const QMimeData* data, QString* path) {
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return false;
    const QUrl url = data->urls().first();
    if (!url.isLocalFile() || !url.toLocalFile().endsWith(".wav", Qt::CaseInsensitive))
        return false;
    if (path) *path = url.toLocalFile();
    return true;
}

void VentrelWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (IsWaveFile(event->mimeData())) event->acceptProposedAction();
}

void VentrelWindow::dropEvent(QDropEvent* event) {
    QString path;
    if (!IsWaveFile(event->mimeData(), &path)) return;
    event->acceptProposedAction();
    OpenFile(path.toLocal8Bit().toStdString());
}

void VentrelWindow::accept() {
    StopTimers();
    QDialog::accept();
}

void VentrelWindow::reject() {
    StopTimers();
    QDialog::reject();
}

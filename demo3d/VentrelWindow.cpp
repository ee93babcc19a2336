#include "VentrelWindow.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <cstdio>
#include <filesystem>

#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/qt_dialog.h"
#include "platform/ui.h"
#include "platform/waveout.h"
#include "platform/winpath.h"

using namespace platform;

namespace {

constexpr const char* kTitle = "Ventrel";

} // namespace

VentrelWindow::VentrelWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kTitle);
    brennor::SetMainWindow(this);
    m_pFilter = std::make_shared<CAudioFilterImage>();
    m_pFilter->m_strPath = ProgramDirectory();
    m_pFilter->ApplyProperty(1);
    Build();
}

VentrelWindow::~VentrelWindow() {
    StopTimers();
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

    const int top = margin + placement.height() + margin;
    const int width = placement.width();
    auto du = [&](int x, int y, int w, int h) {
        const QRect r = qt::DialogUnitsToPixels(this, QRect(x, y, w, h));
        return QRect(margin + r.x(), top + r.y(), r.width(), r.height());
    };
    auto* group = new QGroupBox(this);
    group->setGeometry(margin, top, width, du(0, 0, 0, 72).height());

    m_pOpen = new QPushButton("Open", this);
    m_pOpen->setGeometry(du(6, 10, 50, 14));
    qt::SetDlgCtrlID(m_pOpen, IDC_OPEN);

    m_pPlay = new QPushButton("Play", this);
    m_pPlay->setGeometry(du(60, 10, 50, 14));
    m_pPlay->setEnabled(false);
    qt::SetDlgCtrlID(m_pPlay, IDC_PLAY);

    auto* label = new QLabel("File Name :", this);
    label->setGeometry(du(6, 30, 44, 10));
    m_pTitle = new QLabel(this);
    m_pTitle->setGeometry(du(52, 30, 140, 10));
    qt::SetDlgCtrlID(m_pTitle, IDC_TITLE);

    m_pProgress = new QSlider(Qt::Horizontal, this);
    const QRect bar = du(4, 46, 0, 18);
    m_pProgress->setGeometry(bar.x(), bar.y(), width - 2 * (bar.x() - margin), bar.height());
    m_pProgress->setRange(0, 1000);
    m_pProgress->setValue(0);
    m_pProgress->setTickInterval(100);
    m_pProgress->setTickPosition(QSlider::TicksBelow);
    qt::SetDlgCtrlID(m_pProgress, IDC_PROGRESS);

    const QRect button = du(0, 78, 50, 14);
    auto* ok = new QPushButton("OK", this);
    ok->setGeometry(margin + width - 2 * button.width() - margin, button.y(), button.width(),
                    button.height());
    qt::SetDlgCtrlID(ok, qt::IDC_OK);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setGeometry(margin + width - button.width(), button.y(), button.width(),
                        button.height());
    qt::SetDlgCtrlID(cancel, qt::IDC_CANCEL);
    setFixedSize(width + 2 * margin, button.bottom() + margin + 1);

    connect(m_pOpen, &QPushButton::clicked, this, [this] { OnOpen(); });
    connect(m_pPlay, &QPushButton::clicked, this, [this] { OnPlay(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The about item of the system menu, on the window's context menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction("Ventrel 정보(&A)...", this, [this] { ShowAbout(); });
        menu.exec(mapToGlobal(at));
    });
}

void VentrelWindow::ShowAbout() {
    QMessageBox box(this);
    box.setWindowTitle("Ventrel 정보");
    box.setText("Ventrel 버전 1.0");
    box.setInformativeText("3D sound with head-related transfer functions.\n"
                           "HRTF data: Gardner and Martin, MIT Media Lab, 1994.");
    box.setIconPixmap(windowIcon().pixmap(32, 32));
    box.addButton("확인", QMessageBox::AcceptRole);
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
        char text[200];
        std::snprintf(
            text, sizeof text,
            "This File's SamplingRate is %d Hz. \nThis program  support 44100 Hz only.     ", rate);
        MessageBox(text, kTitle, MB_OK);
        return false;
    }
    m_strPath = path;
    m_strTitle = title;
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
    m_pFilter->GetDialog().PreviewFilter();

    m_pPlay->setEnabled(true);
    m_pPlay->setText("Stop");
    StartTimers();
    return true;
}

void VentrelWindow::OnPlay() {
    if (m_pPlay->text() != "Stop") {
        m_pPlay->setText("Stop");
        m_pFilter->GetDialog().PreviewFilter();
        StartTimers();
    } else {
        m_pPlay->setText("Play");
        StopTimers();
        m_pFilter->GetDialog().PreviewFilterStop();
    }
}

void VentrelWindow::StartTimers() {
    StopTimers();
    SetTimer(this, kLoopTimer, 1);
    m_uTimer = timeSetEvent(1, 1, &VentrelWindow::Tick, std::uintptr_t(this), TIME_PERIODIC);
    m_nElapsed = 0;
}

void VentrelWindow::StopTimers() {
    if (m_uTimer) {
        timeKillEvent(m_uTimer);
        m_uTimer = 0;
    }
    KillTimer(this, kLoopTimer);
}

// On the timer thread: counts the millisecond and asks the dialog's thread to
// run its loop check. The tick is posted rather than sent and waited for, so
// the timer thread never waits on the dialog (which may itself be stopping
// the timer); only one tick waits at a time.
void VentrelWindow::Tick(UINT, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    auto* self = reinterpret_cast<VentrelWindow*>(user);
    self->m_nElapsed.fetch_add(1);
    if (!self->m_bTickPending.exchange(true)) PostMessage(self, WM_TICK, 0, 0);
}

void VentrelWindow::UpdateProgress() {
    const unsigned playMs = unsigned(m_dPlayTimeMs);
    if (playMs) m_pProgress->setValue(int(unsigned(m_nElapsed.load()) * 1000u / playMs));
}

void VentrelWindow::LoopCheck() {
    if (m_uTimer && m_nElapsed.load() >= int(m_dPlayTimeMs)) {
        StopTimers();
        m_pFilter->GetDialog().PreviewFilter();
        StartTimers();
        m_pProgress->setValue(0);
    }
}

LRESULT VentrelWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_AGENT_PLAY:
        if (!m_pAgent) return 0;
        if (m_player.IsPlaying()) {
            m_pAgent->m_hOwnerWnd = nullptr;
            m_player.Stop();
        }
        m_pAgent->m_hOwnerWnd = reinterpret_cast<HWND>(wParam);
        m_player.Play(m_pAgent.get());
        return 0;
    case WM_AGENT_STOP:
        if (!m_pAgent || !m_player.IsPlaying()) return 0;
        m_pAgent->m_hOwnerWnd = nullptr;
        m_player.Stop();
        return 1;
    case MM_WOM_DONE:
        CWavePlayer::DispatchBufferDone(message, wParam, lParam);
        break;
    case WM_TICK:
        m_bTickPending = false;
        UpdateProgress();
        break;
    default:
        break;
    }
    LoopCheck();
    return 0;
}

void VentrelWindow::accept() {
    StopTimers();
    QDialog::accept();
}

void VentrelWindow::reject() {
    StopTimers();
    QDialog::reject();
}

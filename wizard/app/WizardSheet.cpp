#include "WizardSheet.h"

#include <QEvent>
#include <QPainter>
#include <QToolTip>
#include <QWindow>
#include <filesystem>

#include "AgentCtlEx.h"
#include "OrvaneDlg.h"
#include "Resources.h"
#include "SweetSpotView.h"
#include "WavePlayer.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/sound.h"
#include "platform/ui.h"

using namespace platform;
using namespace orvane;
using orvane::ButtonFace;

namespace {

constexpr const char* kWaveFilter = "Wave Files (*.wav)|*.wav|All Files (*.*)|*.*||";

// The steps listed in the side column, in the order every route through the
// pages meets them (speaker mode, page 4, comes before the speakers'
// left/right check, page 5), and the step each page belongs to.
constexpr const char* kSteps[] = {"Volume",        "Hardware",     "Speaker mode", "Left and right",
                                  "Your position", "Speaker test", "Listen in 3D"};
int StepOf(int page) {
    switch (page) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    case 3:
    case 5:
        return 3;
    case 6:
        return 4;
    case 13:
        return 6;
    default:
        return 5;
    }
}

} // namespace

CWizardSheet::CWizardSheet(COrvaneDlg& main, WizardContext& context, CAgentCtlEx& agent)
    : m_main(main), m_context(context), m_agent(agent) {
    Build();
}

CWizardSheet::~CWizardSheet() {
    m_bInitialized = false; // no button checks while the children go
    StopTick();
    delete m_pImageDlg; // its window-destruction step reaches the main window, still alive
    m_pImageDlg = nullptr;
}

void CWizardSheet::Build() {
    setWindowTitle(COrvaneDlg::kTitle);
    setWindowIcon(QIcon(IconPicture(64)));
    SetSkin(SkinPicture());
    setCursor(SheetCursor());

    m_pPageArea = new QWidget(this);
    platform::qt::SetDlgCtrlID(m_pPageArea, IDC_PAGE_AREA);
    m_pPageArea->setGeometry(PageArea());
    m_pPageArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pPageArea->lower();

    auto button = [this](int id, QRect where, const char* tip, void (CWizardSheet::*handler)()) {
        auto* b = new CSkinButton(id, this);
        b->setGeometry(where);
        b->SetPictures(id);
        b->SetTooltip(tip);
        b->onClick = [this, handler] { (this->*handler)(); };
        return b;
    };
    m_pBack = button(IDC_BACK, NavigationButton(0), "Go back to the previous step.",
                     &CWizardSheet::OnBack);
    m_pNext =
        button(IDC_NEXT, NavigationButton(1), "Go on to the next step.", &CWizardSheet::OnNext);
    m_pFinish = button(IDC_FINISH, NavigationButton(2), "Finish the set-up and close the wizard.",
                       &CWizardSheet::OnFinish);
    m_pCancel = button(IDC_CANCEL, NavigationButton(3), "Close the wizard without finishing.",
                       &CWizardSheet::OnCancel);
    m_pOpen = button(IDC_OPEN, SoundButton(0), "Open a WAV file to place in space.",
                     &CWizardSheet::OnOpen);
    m_pPlay = button(IDC_PLAY, SoundButton(1), "Play the sound from where you placed it.",
                     &CWizardSheet::OnPlay);
    m_pStop = button(IDC_STOP, SoundButton(2), "Stop the sound.", &CWizardSheet::OnStop);
    for (CSkinButton* b : {m_pOpen, m_pPlay, m_pStop}) {
        b->Enable(false);
        b->hide();
    }
    m_pBalloon = std::make_unique<CBalloonWnd>();
}

void CWizardSheet::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    if (!m_bInitialized) Initialize();
}

void CWizardSheet::Initialize() {
    m_bInitialized = true;
    m_bPlaying = false;
    m_nDuration = 0;
    m_nElapsed = 0;
    m_pBalloon->ShowBalloon(IDB_BALLOON_FIRST, -300, -300, false);
    ShowPage(1);
    // The character stands to the left of the sheet and starts searching.
    m_agent.Load("", x(), y());
    ShowBalloon(IDB_BALLOON_FIRST);
    m_agent.Play("Searching");
}

CWizardPage* CWizardSheet::Page(int number) const {
    if (number < 1 || number > CWizardFlow::kPageCount) return nullptr;
    return m_pages[std::size_t(number - 1)].get();
}

CSkinButton* CWizardSheet::Button(int id) const {
    for (CSkinButton* b : {m_pBack, m_pNext, m_pFinish, m_pCancel, m_pOpen, m_pPlay, m_pStop})
        if (b->Id() == id) return b;
    return nullptr;
}

void CWizardSheet::ShowPage(int number) {
    auto& page = m_pages[std::size_t(number - 1)];
    if (!page) {
        page = CreateWizardPage(number, m_context, this);
        page->setGeometry(m_pPageArea->geometry());
        page->setEnabled(true);
    }
    if (number == CWizardFlow::kLastPage) {
        ShowImageDialog(); // in place of the page's own window
    } else {
        page->show();
        page->raise();
    }
    page->PageShown();
    m_pBack->Enable(CWizardFlow::BackEnabled(number));
    m_pNext->Enable(CWizardFlow::NextEnabled(number));
    m_pFinish->Enable(CWizardFlow::FinishEnabled(number));
    update();
}

void CWizardSheet::HidePage(int number) {
    CWizardPage* page = Page(number);
    if (number == CWizardFlow::kLastPage) HideImageDialog();
    if (!page) return;
    page->PageHidden();
    page->hide();
}

void CWizardSheet::Move(const WizardStep& step) {
    // No tip of the page left behind stays up over the next one.
    QToolTip::hideText();
    HidePage(m_nShownPage);
    m_agent.Play(step.animation);
    m_nShownPage = step.page;
    ShowPage(step.page);
    ShowBalloon(step.balloon);
}

void CWizardSheet::OnNext() {
    if (!m_pNext->IsEnabled()) return;
    if (CWizardPage* page = Page(m_flow.Page())) page->Apply();
    const WizardStep step = m_flow.Next(m_context.hardware, m_context.speakerMode);
    if (step.moved) Move(step);
}

void CWizardSheet::OnBack() {
    if (!m_pBack->IsEnabled()) return;
    const WizardStep step = m_flow.Back();
    if (!step.moved) return;
    Move(step);
    platform::PlaySound(nullptr, 0); // a page's test sound does not outlive it
}

void CWizardSheet::OnFinish() {
    if (m_pFinish->IsEnabled() && m_flow.Page() == CWizardFlow::kLastPage) accept();
}

void CWizardSheet::OnCancel() {
    if (m_pCancel->IsEnabled()) done(QDialog::Rejected);
}

void CWizardSheet::reject() {
    OnCancel();
}

void CWizardSheet::done(int result) {
    Shutdown();
    CSkinDialog::done(result);
}

void CWizardSheet::Shutdown() {
    if (SoundGoing()) StopPlayback();
    StopTick();
    if (CWizardPage* page = Page(m_nShownPage)) page->PageHidden();
    m_pBalloon->hide();
}

// ---- the last page

void CWizardSheet::ShowImageDialog() {
    const QPoint place = pos();
    const WId window = internalWinId();
    if (!m_pImageDlg) {
        m_pImageDlg = new brennor::ui::SoundImageDialog(m_main.Filter().GetDialog(), this);
        m_pImageDlg->setWindowFlags(Qt::Widget);
    }
    m_pImageDlg->setGeometry(m_pPageArea->geometry());
    m_pImageDlg->setEnabled(true);
    m_pImageDlg->show();
    m_pImageDlg->raise();
    CWavePlayer& player = m_main.Player();
    if (player.m_bTransEnable && player.HasTransFilter()) {
        if (!m_pSweetSpot) m_pSweetSpot = new CSweetSpotView(this);
        const CTransFilter& filter = player.GetTransFilter();
        m_pSweetSpot->ShowGeometry(filter.Get(), filter.m_strPath);
        PlaceSweetSpot();
        m_pSweetSpot->show();
        m_pSweetSpot->raise();
    } else if (m_pSweetSpot) {
        m_pSweetSpot->hide();
    }
    if (internalWinId() != window) {
        // Qt made the sheet's native window again for the dialog's OpenGL
        // view (a window gets an OpenGL-ready surface with its first OpenGL
        // child). The new window starts at the screen's corner while Qt
        // still holds the old place: put it back there, with the guide and
        // the balloon in front of it again.
        windowHandle()->setFramePosition(place);
        if (m_agent.IsReady()) m_agent.Character()->Show(false);
        if (m_pBalloon->isVisible()) m_pBalloon->raise();
    }
    for (CSkinButton* b : {m_pOpen, m_pPlay, m_pStop})
        b->show();
    m_pOpen->Enable(true);
    const bool loaded = m_main.CurrentAgent() != nullptr;
    m_pPlay->Enable(loaded);
    m_pStop->Enable(loaded);
}

void CWizardSheet::HideImageDialog() {
    // No sound of the last page goes on behind an earlier one.
    if (SoundGoing()) StopPlayback();
    if (m_pImageDlg) m_pImageDlg->hide();
    if (m_pSweetSpot) m_pSweetSpot->hide();
    for (CSkinButton* b : {m_pOpen, m_pPlay, m_pStop}) {
        b->Enable(false);
        b->hide();
    }
}

void CWizardSheet::PlaceSweetSpot() {
    // Under the list of steps, above the sound buttons: the sound-image
    // dialog fills the page area.
    m_pSweetSpot->setGeometry(24, 398, 148, 96);
    m_pSweetSpot->setAutoFillBackground(true);
}

void CWizardSheet::OnOpen() {
    if (!m_pOpen->IsEnabled()) return;
    m_bFileDialog = true;
    CheckButtons();
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    const auto chosen = Ui().GetOpenFileName(kWaveFilter, "", "wav");
    if (!folder.empty()) std::filesystem::current_path(folder, ec);
    if (chosen) {
        // The buttons stay locked while the file loads (and may be resampled).
        m_main.Filter().GetDialog().m_strWavePath = *chosen;
        SendMessage(&m_main, WM_AGENT_LOAD, 0, 0);
    }
    m_bFileDialog = false;
    CheckButtons();
}

void CWizardSheet::SoundLoaded(double playTimeMs) {
    m_nDuration = int(playTimeMs);
    if (m_flow.Page() != CWizardFlow::kLastPage) return;
    m_pPlay->Enable(true);
    m_pStop->Enable(true);
}

void CWizardSheet::OnPlay() {
    if (!m_pPlay->IsEnabled() || m_bPlaying) return;
    CAudioFilterImageDlg& dlg = m_main.Filter().GetDialog();
    // A preview started in the dialog itself ends first, so this one starts
    // the sound from its beginning.
    if (dlg.m_bPreview) dlg.Stop();
    dlg.Play();
    m_pPlay->ShowFace(ButtonFace::Pressed);
    m_pStop->ShowFace(ButtonFace::Normal);
    m_bPlaying = true;
    StartTick();
    CheckButtons();
}

void CWizardSheet::OnStop() {
    if (!m_pStop->IsEnabled()) return;
    StopPlayback();
}

bool CWizardSheet::SoundGoing() const {
    return m_bPlaying || m_main.Filter().GetDialog().m_bPreview || m_main.Player().IsPlaying();
}

void CWizardSheet::StopPlayback() {
    CAudioFilterImageDlg& dlg = m_main.Filter().GetDialog();
    // After a natural end the dialog has already been told; asking it to
    // stop again would turn its preview back on.
    if (dlg.m_bPreview) dlg.Stop();
    if (m_main.Player().IsPlaying()) SendMessage(&m_main, WM_AGENT_STOP, 0, 0);
    m_pPlay->ShowFace(ButtonFace::Normal);
    m_bPlaying = false;
    StopTick();
    CheckButtons();
}

void CWizardSheet::StartTick() {
    StopTick();
    m_nElapsed = 0;
    SetTimer(this, kTickTimer, kTickMs);
    m_uTimer =
        timeSetEvent(kTickMs, kTickMs, &CWizardSheet::Tick, std::uintptr_t(this), TIME_PERIODIC);
}

void CWizardSheet::StopTick() {
    if (m_uTimer) {
        timeKillEvent(m_uTimer);
        m_uTimer = 0;
    }
    KillTimer(this, kTickTimer);
    m_bTickPending = false;
}

// On the timer thread: counts the millisecond and lets the sheet's thread
// look at its buttons and the time played; one tick waits at a time.
void CWizardSheet::Tick(UINT, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    auto* self = reinterpret_cast<CWizardSheet*>(user);
    self->m_nElapsed.fetch_add(1);
    if (!self->m_bTickPending.exchange(true)) PostMessage(self, WM_PLAY_TICK, 0, 0);
}

LRESULT CWizardSheet::WindowProc(UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_PLAY_TICK) {
        m_bTickPending = false;
        if (m_bPlaying && m_nElapsed.load() >= m_nDuration) StopPlayback();
    } else if (message == WM_TIMER && wParam != kTickTimer) {
        return 0;
    }
    CheckButtons();
    return 0;
}

void CWizardSheet::CheckButtons() {
    if (m_flow.Page() != CWizardFlow::kLastPage) return;
    const bool locked = m_bFileDialog || m_bPlaying;
    for (CSkinButton* b : {m_pOpen, m_pBack, m_pFinish, m_pCancel})
        b->Enable(!locked);
    m_pNext->Enable(false);
}

bool CWizardSheet::event(QEvent* event) {
    const bool result = CSkinDialog::event(event);
    if (m_bInitialized && event->type() != QEvent::Paint) CheckButtons();
    return result;
}

// ---- balloon and character

void CWizardSheet::ShowBalloon(int id) {
    // Beside the character, or where it would stand when there is none.
    const bool ready = m_agent.IsReady();
    const int left = ready ? m_agent.Left() : x() + CAgentCtlEx::kLoadOffsetX;
    const int top = ready ? m_agent.Top() : y() + CAgentCtlEx::kOffsetY;
    m_pBalloon->ShowBalloon(id, left, top, m_bShowBalloon && isVisible());
}

void CWizardSheet::moveEvent(QMoveEvent* event) {
    CSkinDialog::moveEvent(event);
    if (m_pImageDlg && m_flow.Page() == CWizardFlow::kLastPage)
        m_pImageDlg->setGeometry(m_pPageArea->geometry());
    if (m_pSweetSpot && m_pSweetSpot->isVisible()) PlaceSweetSpot();
    if (m_bInitialized && m_agent.SheetMoved(x(), y()) && m_pBalloon->isVisible())
        m_pBalloon->ShowBalloon(m_pBalloon->PictureId(), m_agent.Left(), m_agent.Top(), true);
}

void CWizardSheet::paintEvent(QPaintEvent* event) {
    CSkinDialog::paintEvent(event);
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    const int current = StepOf(m_flow.Page());
    QFont font("Sans");
    font.setPixelSize(13);
    for (int i = 0; i < int(std::size(kSteps)); ++i) {
        const QRectF row(24, 80 + i * 46, 148, 34);
        const bool now = i == current;
        g.setPen(Qt::NoPen);
        g.setBrush(now ? QColor(0xFF, 0xFF, 0xFF, 60) : QColor(0, 0, 0, 0));
        g.drawRoundedRect(row, 8, 8);
        g.setBrush(now ? QColor(0xFF, 0xC8, 0x40) : QColor(0x7F, 0xA6, 0xD0));
        g.drawEllipse(QPointF(row.left() + 16, row.center().y()), 11, 11);
        font.setBold(true);
        g.setFont(font);
        g.setPen(QColor(0x14, 0x2B, 0x4E));
        g.drawText(QRectF(row.left() + 5, row.top(), 22, row.height()), Qt::AlignCenter,
                   QString::number(i + 1));
        font.setBold(now);
        g.setFont(font);
        g.setPen(now ? Qt::white : QColor(0xC4, 0xD8, 0xEE));
        g.drawText(row.adjusted(34, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, kSteps[i]);
    }
}

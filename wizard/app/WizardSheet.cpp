#include "WizardSheet.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <filesystem>

#include "AgentCtlEx.h"
#include "OrvaneDlg.h"
#include "Resources.h"
#include "SoundStatusLine.h"
#include "SweetSpotView.h"
#include "WavePlayer.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/sound.h"
#include "platform/stream_name.h"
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

// A radio button that Tab skips: another button of its exclusive set is the
// checked one (Tab enters a group at its choice; the arrows move within).
bool SkippedRadio(const QWidget* w) {
    const auto* radio = qobject_cast<const QAbstractButton*>(w);
    if (!radio || !radio->isCheckable() || radio->isChecked()) return false;
    QList<QAbstractButton*> set;
    if (radio->group() && radio->group()->exclusive()) {
        set = radio->group()->buttons();
    } else if (radio->autoExclusive() && radio->parentWidget()) {
        set = radio->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    } else {
        return false;
    }
    QAbstractButton* first = nullptr;
    for (QAbstractButton* b : set) {
        if (!b->isVisible() || !b->isEnabled()) continue;
        if (b->isChecked()) return true;
        if (!first) first = b;
    }
    return first != radio; // none checked: the first one stands for the group
}

// Controls that use Return themselves: a typed value is taken, a push
// button pressed, a list item chosen.
bool TakesReturn(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QPushButton*>(w) || qobject_cast<const CSkinButton*>(w);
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
    m_pSoundStatus = AddSoundStatus(this, PageArea());
    m_pSoundStatus->onChange = [this](platform::SoundState state) {
        m_bSoundHeld = state == platform::SoundState::Lost;
        m_pSoundStatus->raise();
    };
    setAcceptDrops(true);
    // Escape and Return reach the sheet first, whichever control has the
    // focus (an embedded dialog would otherwise take them as its own).
    qApp->installEventFilter(this);
}

void CWizardSheet::showEvent(QShowEvent* event) {
    CSkinDialog::showEvent(event);
    if (!m_bInitialized) Initialize();
    m_pSoundStatus->raise();
}

void CWizardSheet::Initialize() {
    m_bInitialized = true;
    m_bPlaying = false;
    m_nDuration = 0;
    m_nElapsed = 0;
    m_pBalloon->ShowBalloon(IDB_BALLOON_FIRST, -300, -300, false);
    ShowPage(1);
    NameSound();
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
    // Return presses Next, or Finish where Next is off.
    m_pNext->SetDefault(m_pNext->IsEnabled());
    m_pFinish->SetDefault(!m_pNext->IsEnabled());
    update();
    KeepFocus();
}

void CWizardSheet::KeepFocus() {
    if (!isVisible()) return;
    const auto chain = FocusChain();
    QWidget* focus = QApplication::focusWidget();
    while (focus && focus != this && std::find(chain.begin(), chain.end(), focus) == chain.end())
        focus = focus->parentWidget();
    if (focus && focus != this) return;
    for (CSkinButton* b : {m_pNext, m_pFinish, m_pCancel})
        if (b->IsEnabled()) return b->setFocus(Qt::OtherFocusReason);
}

std::vector<QWidget*> CWizardSheet::FocusChain() const {
    std::vector<QWidget*> chain;
    QWidget* area = m_flow.Page() == CWizardFlow::kLastPage
                        ? static_cast<QWidget*>(m_pImageDlg)
                        : static_cast<QWidget*>(Page(m_nShownPage));
    if (area && area->isVisible()) {
        for (QWidget* w = area->nextInFocusChain(); w && w != area; w = w->nextInFocusChain()) {
            if (!area->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() ||
                !w->isEnabled() || w->focusProxy() || SkippedRadio(w))
                continue;
            // The parts of a compound control (a spin box's text) are reached through it.
            bool part = false;
            for (QWidget* p = w->parentWidget(); p && p != area; p = p->parentWidget())
                part = part || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p);
            if (!part) chain.push_back(w);
        }
    }
    for (CSkinButton* b : {m_pOpen, m_pPlay, m_pStop, m_pBack, m_pNext, m_pFinish, m_pCancel})
        if (b->isVisible() && b->IsEnabled()) chain.push_back(b);
    return chain;
}

bool CWizardSheet::focusNextPrevChild(bool next) {
    const auto chain = FocusChain();
    if (chain.empty()) return false;
    QWidget* focus = QApplication::focusWidget();
    auto at = chain.end();
    for (QWidget* w = focus; w && at == chain.end() && w != this; w = w->parentWidget())
        at = std::find(chain.begin(), chain.end(), w);
    QWidget* target;
    if (at == chain.end())
        target = next ? chain.front() : chain.back();
    else if (next)
        target = std::next(at) == chain.end() ? chain.front() : *std::next(at);
    else
        target = at == chain.begin() ? chain.back() : *std::prev(at);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool CWizardSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !isVisible() || !watched->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(watched);
    if (target != this && !isAncestorOf(target)) return false;
    // A key the focused control did not take travels on to its parents;
    // it is decided at its first delivery only.
    if (QWidget* focus = QApplication::focusWidget(); focus && target != focus) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    switch (key->key()) {
    case Qt::Key_Escape:
        AskCancel();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (TakesReturn(target)) return false;
        PressDefault();
        return true;
    default:
        return false;
    }
}

void CWizardSheet::PressDefault() {
    if (m_pNext->IsEnabled())
        OnNext();
    else
        OnFinish();
}

void CWizardSheet::AskCancel() {
    if (!m_pCancel->IsEnabled()) return; // not while the sound plays or a file is chosen
    if (MessageBox("Leave the wizard now? The set-up is not finished.", COrvaneDlg::kTitle,
                   MB_YESNO | MB_ICONQUESTION) == IDYES)
        OnCancel();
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
    NameSound();
}

// The desktop's mixer names the sound after what the wizard plays: the test
// sounds, then on the last page the opened file.
void CWizardSheet::NameSound() {
    if (m_nShownPage != CWizardFlow::kLastPage)
        platform::SetSoundActivity("speaker test");
    else
        platform::SetSoundActivity(m_main.Title());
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

QString CWizardSheet::DroppedWave(const QDropEvent& event) const {
    const QMimeData* data = event.mimeData();
    if (m_flow.Page() != CWizardFlow::kLastPage || !m_pOpen->IsEnabled() || !data ||
        !data->hasUrls() || data->urls().isEmpty())
        return {};
    const QUrl url = data->urls().first();
    const QString path = url.toLocalFile();
    return url.isLocalFile() && path.endsWith(".wav", Qt::CaseInsensitive) ? path : QString();
}

void CWizardSheet::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedWave(*event).isEmpty()) event->acceptProposedAction();
}

void CWizardSheet::dropEvent(QDropEvent* event) {
    const QString path = DroppedWave(*event);
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    m_main.Filter().GetDialog().m_strWavePath = path.toLocal8Bit().toStdString();
    SendMessage(&m_main, WM_AGENT_LOAD, 0, 0);
}

void CWizardSheet::SoundLoaded(double playTimeMs) {
    m_nDuration = int(playTimeMs);
    update(); // the side column names the sound
    NameSound();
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
    if (!self->m_bSoundHeld.load()) self->m_nElapsed.fetch_add(1);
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
    // The last page names the sound it plays, under its buttons.
    if (m_flow.Page() == CWizardFlow::kLastPage && !m_main.Title().empty()) {
        // Two rows between the Stop button and the foot of the side column.
        const QRect below = SoundButton(2).translated(0, 40);
        const QRect box(below.left() - 4, below.top(), below.width() + 8, 32);
        font.setBold(false);
        font.setPixelSize(12);
        g.setFont(font);
        g.setPen(QColor(0xC4, 0xD8, 0xEE));
        g.drawText(box.adjusted(0, 0, 0, -16), Qt::AlignLeft | Qt::AlignVCenter, "Sound:");
        font.setBold(true);
        g.setFont(font);
        g.setPen(Qt::white);
        const QString name = QFontMetrics(font).elidedText(QString::fromStdString(m_main.Title()),
                                                           Qt::ElideMiddle, box.width());
        g.drawText(box.adjusted(0, 16, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
}

#pragma once
// The wizard sheet (template 180): thirteen pages shown one at a time in the
// page area, Back/Next/Finish/Cancel, the balloon beside the character, and
// on the last page the sound-image dialog with Open, Play and Stop.
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "SkinButton.h"
#include "SkinDialog.h"
#include "WizardFlow.h"
#include "WizardPage.h"
#include "platform/message.h"

class COrvaneDlg;
class CSweetSpotView;
class CAgentCtlEx;

namespace brennor::ui {
class SoundImageDialog;
}
namespace platform::qt {
class SoundStatusLabel;
}

class CWizardSheet : public CSkinDialog, public platform::Window {
    Q_OBJECT
public:
    static constexpr platform::UINT WM_PLAY_TICK = 0x590; // each millisecond while playing
    static constexpr std::uintptr_t kTickTimer = 10;
    static constexpr int kTickMs = 1;

    CWizardSheet(COrvaneDlg& main, WizardContext& context, CAgentCtlEx& agent);
    ~CWizardSheet() override;

    // Buttons, as the user presses them.
    void OnBack();
    void OnNext();
    void OnFinish();
    void OnCancel();
    void OnOpen();
    void OnPlay();
    void OnStop();
    // The main window loaded a sound: its play time becomes the play duration
    // and Play and Stop can be used.
    void SoundLoaded(double playTimeMs);
    // Ends the last page's sound, whether the sheet's Play or the dialog's
    // preview started it, and gives the buttons back.
    void StopPlayback();

    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

    // State, for the main window and tests.
    int CurrentPage() const { return m_flow.Page(); }
    int Route() const { return m_flow.Route(); }
    CWizardPage* Page(int number) const;
    CSkinButton* Button(int id) const;
    CBalloonWnd& Balloon() { return *m_pBalloon; }
    brennor::ui::SoundImageDialog* ImageDialog() const { return m_pImageDlg; }
    CSweetSpotView* SweetSpot() const { return m_pSweetSpot; }
    bool IsPlaying() const { return m_bPlaying; }
    int Duration() const { return m_nDuration; }
    int Elapsed() const { return m_nElapsed.load(); }
    bool TickRunning() const { return m_uTimer != 0; }
    platform::qt::SoundStatusLabel* SoundStatus() const { return m_pSoundStatus; }

    // Closing the window counts as Cancel; Escape asks first.
    void reject() override;
    // Finish or Cancel: the sound stops and the balloon goes.
    void done(int result) override;

    // The keyboard's way through the sheet: the shown page's controls in
    // their order (one radio button per exclusive group: the checked one),
    // then Open, Play and Stop on the last page, then Back, Next, Finish and
    // Cancel; hidden and disabled ones are left out.
    std::vector<QWidget*> FocusChain() const;
    // Return where no control of its own takes it: Next, or Finish on the
    // last page.
    void PressDefault();
    // Escape: asks whether to leave the wizard and cancels on Yes.
    void AskCancel();

protected:
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    // On the last page a WAV file dropped on the sheet opens as "Open" would.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Build();
    void Initialize();
    // Makes the page current and visible, with the button states of its number.
    void ShowPage(int number);
    void HidePage(int number);
    void Move(const WizardStep& step);
    void NameSound();
    void ShowImageDialog();
    void HideImageDialog();
    void ShowBalloon(int id);
    // After a move: the focus goes to the default button unless it rests on
    // a control still in the chain.
    void KeepFocus();
    // The dropped file when it is a WAV file and the last page takes one now.
    QString DroppedWave(const QDropEvent& event) const;
    // Page 13: disables Open, Back, Next, Finish and Cancel while the file
    // dialog is open or the sound plays, and gives them back afterwards.
    void CheckButtons();
    void StartTick();
    void StopTick();
    bool SoundGoing() const;
    void Shutdown();
    static void Tick(platform::UINT, platform::UINT, std::uintptr_t user, std::uintptr_t,
                     std::uintptr_t);

    COrvaneDlg& m_main;
    WizardContext& m_context;
    CAgentCtlEx& m_agent;
    CWizardFlow m_flow;
    std::array<std::unique_ptr<CWizardPage>, CWizardFlow::kPageCount> m_pages;
    QWidget* m_pPageArea = nullptr; // control 1412
    CSkinButton* m_pBack = nullptr;
    CSkinButton* m_pNext = nullptr;
    CSkinButton* m_pFinish = nullptr;
    CSkinButton* m_pCancel = nullptr;
    CSkinButton* m_pOpen = nullptr;
    CSkinButton* m_pPlay = nullptr;
    CSkinButton* m_pStop = nullptr;
    std::unique_ptr<CBalloonWnd> m_pBalloon;
    bool m_bShowBalloon = true;
    brennor::ui::SoundImageDialog* m_pImageDlg = nullptr;
    // The crosstalk filter's sweet spot, in a corner of the last page while
    // the filter is on.
    CSweetSpotView* m_pSweetSpot = nullptr;
    void PlaceSweetSpot();
    int m_nShownPage = 1; // the page whose window is up
    bool m_bInitialized = false;
    bool m_bFileDialog = false;

    // Play state of the last page.
    bool m_bPlaying = false;
    int m_nDuration = 0; // ms
    std::atomic<int> m_nElapsed{0};
    std::atomic<bool> m_bTickPending{false};
    platform::UINT m_uTimer = 0;
    // While the sound output is lost the device holds the sound where it
    // stopped, and the time played stands still until it is back.
    std::atomic<bool> m_bSoundHeld{false};
    platform::qt::SoundStatusLabel* m_pSoundStatus = nullptr;
};

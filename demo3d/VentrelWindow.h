#pragma once
// The demo's main dialog: opens a 44.1 kHz WAV file and plays it in a loop
// through the sound-image filter, whose placement dialog sits inside this
// window so the sound can be moved while it plays.
#include <QDialog>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "AudioAgent.h"
#include "HeadTracker.h"
#include "WavePlayer.h"
#include "brennor/audio_filter_image.h"
#include "platform/sound_status.h"

class QLabel;
class QMimeData;
class QPushButton;
class QSlider;
class QFrame;

namespace brennor::ui {
class SoundImageDialog;
}
namespace platform::qt {
class SoundStatusLabel;
}

class VentrelWindow : public QDialog, public platform::Window {
    Q_OBJECT
public:
    static constexpr int IDC_FRAME = 1000;
    static constexpr int IDC_OPEN = 1001;
    static constexpr int IDC_PROGRESS = 1002;
    static constexpr int IDC_TITLE = 1003;
    static constexpr int IDC_PLAY = 1005;
    static constexpr int IDC_ABOUT = 1006;
    static constexpr platform::UINT WM_TICK = 0x590;
    static constexpr std::uintptr_t kLoopTimer = 10;
    static constexpr std::uintptr_t kHeadTimer = 11;
    // Period of the progress tick and the loop check, ms. The next pass is
    // always queued ahead, so a coarser tick leaves no gap; a 1 ms tick woke
    // the program 2000 times a second for a slider that moves about every
    // 10 ms, most of its cost while a still source plays.
    static constexpr unsigned kTickMs = 10;
    // Frames of each play buffer while a head tracker turns the head: five
    // of them queue about 58 ms at 44.1 kHz (instead of 0.46 s), and a turn
    // crossfades in over one of them.
    static constexpr int kTrackedBufferFrames = 512;

    explicit VentrelWindow(QWidget* parent = nullptr);
    ~VentrelWindow() override;

    // The steps of "Open" after the file dialog.
    bool OpenFile(const std::string& path);
    void OnOpen();
    void OnPlay();
    void ShowAbout();
    // Turns the listener's head as the tracker reports it: its poses are
    // taken every 10 ms and before each buffer is filled, and the filter
    // turns the scene from its next block.
    void UseHeadTracker(std::unique_ptr<CHeadTracker> tracker);

    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

    // State, for tests and the tick.
    CWavePlayer& Player() { return m_player; }
    QPushButton* AboutButton() const { return m_pAbout; }
    CAudioAgent* CurrentAgent() const { return m_pAgent.get(); }
    CAudioAgent* SecondAgent() const { return m_pAgentR.get(); }
    CAudioFilterImage& Filter() { return *m_pFilter; }
    brennor::ui::SoundImageDialog* PlacementDialog() const { return m_pPlacement; }
    QSlider* Progress() const { return m_pProgress; }
    QPushButton* PlayButton() const { return m_pPlay; }
    int Elapsed() const { return m_nElapsed.load(); }
    bool TimerRunning() const { return m_uTimer != 0; }
    double PlayTimeMs() const { return m_dPlayTimeMs; }
    platform::qt::SoundStatusLabel* SoundStatus() const { return m_pSoundStatus; }

    void accept() override;
    void reject() override;

    // A WAV file of the file manager dropped on the window opens as "Open" would.
    static bool IsWaveFile(const QMimeData* data, QString* path = nullptr);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Build();
    void StartTimers();
    void StopTimers();
    // Starts the placement dialog's preview from the beginning; it asks for
    // playback with WM_AGENT_PLAY.
    void StartPreview();
    // Plays the current agent in a loop from its beginning, and shows so.
    void StartPlayback(platform::HWND owner);
    // Stops playback and shows so here and in the placement dialog.
    void StopPlayback();
    // At the end of a pass: the slider starts again and the pass after the
    // next one is queued behind it.
    void LoopCheck();
    void UpdateProgress();
    // Milliseconds since the current pass began, by the steady clock.
    int ElapsedNow() const;
    // While the sound output is lost the device holds the sound where it
    // stopped, and so the clock of the pass stands still until it is back.
    void SoundStateChanged(platform::SoundState state);
    void TakeHeadPose();
    static void Tick(platform::UINT, platform::UINT, std::uintptr_t user, std::uintptr_t,
                     std::uintptr_t);

    CWavePlayer m_player{nullptr, {.tracks = 2, .crosstalk = false}};
    std::shared_ptr<CAudioFilterImage> m_pFilter;
    std::unique_ptr<CAudioAgent> m_pAgent, m_pAgentR, m_pPrevAgent, m_pPrevAgentR;
    std::string m_strPath;
    std::string m_strTitle;
    double m_dPlayTimeMs = 0;
    // Time keeping of the loop: when the pass now heard began, and how long
    // one pass lasts on the device.
    std::chrono::steady_clock::time_point m_passStart;
    std::chrono::steady_clock::duration m_passLength{};
    std::chrono::steady_clock::time_point m_lastViewUpdate;
    bool m_bSoundHeld = false;
    std::chrono::steady_clock::time_point m_heldSince;
    std::atomic<int> m_nElapsed{0};
    std::atomic<bool> m_bTickPending{false};
    platform::UINT m_uTimer = 0;
    std::unique_ptr<CHeadTracker> m_pHeadTracker;

    QFrame* m_pFrame = nullptr;
    brennor::ui::SoundImageDialog* m_pPlacement = nullptr;
    QPushButton* m_pOpen = nullptr;
    QSlider* m_pProgress = nullptr;
    QLabel* m_pTitle = nullptr;
    QPushButton* m_pPlay = nullptr;
    QPushButton* m_pAbout = nullptr;
    platform::qt::SoundStatusLabel* m_pSoundStatus = nullptr;
};

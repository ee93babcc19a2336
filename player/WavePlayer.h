#pragma once
// Streaming player of one audio agent: five 16384-byte buffers in rotation on
// the wave-output device, refilled as the device returns them. Each buffer is
// read as 16-bit stereo from the agent's format object, run through the
// agent's filter and, when switched on, through the crosstalk filter.
#include <cassert>
#include <memory>
#include <vector>

#include "TransFilter.h"
#include "platform/waveout.h"

class CAudioAgent;

// How a player is made: the wizard's has 6 agent slots and the crosstalk
// stage; the demo's has 2 slots and no crosstalk stage.
struct CWavePlayerOptions {
    int tracks = 6; // 1 .. CWavePlayer::kMaxTracks
    bool crosstalk = true;
};

class CWavePlayer {
public:
    static constexpr int kBufferCount = 5;
    static constexpr int kBufferFrames = 4096;
    static constexpr int kMaxTracks = 6;

    enum State { kStopped = 0, kPlaying = 1, kPaused = 3 };

    // Buffer-done messages go to notifyWindow, or to the application's main
    // window when it is null.
    explicit CWavePlayer(platform::HWND notifyWindow = nullptr,
                         const CWavePlayerOptions& options = {});
    virtual ~CWavePlayer();
    CWavePlayer(const CWavePlayer&) = delete;
    CWavePlayer& operator=(const CWavePlayer&) = delete;

    // Plays the agent from its beginning (stopping first when playing);
    // resumes when paused.
    void Play(CAudioAgent* agent);
    void Stop();
    bool IsPlaying() const { return m_nState == kPlaying; }
    // Playing <-> paused.
    void PauseResume();
    // For a looping player (m_bLoop set): the next pass of the sound follows
    // the current one without a gap, at once when the current pass has been
    // read to its end, else as soon as it has. false when not playing.
    bool Continue();
    // The handler of MM_WOM_DONE: runs a fill pass.
    void OnBufferDone(platform::WAVEHDR* header);
    // For a window procedure: when message is MM_WOM_DONE for a player's
    // buffer, runs that player's fill pass and returns true.
    static bool DispatchBufferDone(platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);

    // Keeps an agent in a track slot (0 .. TrackCount() - 1; others are
    // ignored). Play decides what sounds; the tracks only hold the agents.
    void AddAgent(int track, CAudioAgent* agent);
    CAudioAgent* GetAgent(int track) const;
    int TrackCount() const { return m_nTrackCount; }
    // The agent is about to go away: when it is the one played, the device
    // stops (without the playback-finished notice), and neither the player
    // nor a track refers to it any more.
    void ReleaseAgent(const CAudioAgent* agent);

    // The crosstalk stage; only a player made with it has one.
    bool HasTransFilter() const { return m_pTransFilter != nullptr; }
    CTransFilter& GetTransFilter() {
        assert(m_pTransFilter);
        return *m_pTransFilter;
    }
    // Where the listener's head is, as a head tracker reports it (UI
    // thread): the crosstalk filter is designed for that seat off this
    // thread and crossfaded in while it plays. Nothing without the stage.
    void SetListenerPose(const HeadPose& pose);

    // Fields in the order of the player record.
    platform::UINT m_uDeviceId = 0;
    int m_nBufferFrames = kBufferFrames;
    platform::HWAVEOUT m_hWaveOut = nullptr;
    platform::WAVEHDR m_WaveHeader[kBufferCount] = {};
    std::vector<char> m_pBufferData[kBufferCount];
    int m_nBufferState[kBufferCount] = {}; // 0 free, 1 queued
    int m_nFillIndex = 0;
    int m_nReclaimIndex = 0;
    int m_nReadPos = 0; // bytes of the 16-bit stereo stream
    int m_nEndPos = 0;
    int m_nState = kStopped;
    int m_bFillGuard = 0;
    int m_nSourceKind = 0; // 0 none, 1 an audio agent
    CAudioAgent* m_pAgent = nullptr;
    platform::HWND m_hNotifyWnd = nullptr;
    std::unique_ptr<CTransFilter> m_pTransFilter; // null without the stage
    int m_nChannels = 2;
    int m_nBytesPerSample = 2;
    int m_nSampleRate = 44100;
    int m_nTotalBytes = 0;
    int m_nBitsPerSample = 16;
    int m_bTransEnable = 0;
    int m_nTrackCount = kMaxTracks;
    CAudioAgent* m_pTrack[kMaxTracks] = {};
    // Looping (the demo): the last buffer of a pass holds only the sound's
    // end, and a pass that has been played keeps the device open and idle,
    // instead of stopping, until Continue() or Stop(). Off in the wizard.
    int m_bLoop = 0;
    int m_bContinue = 0; // Continue() asked for the next pass
    static constexpr int kLoopPrerollFrames = 1024;

private:
    bool OpenDevice();
    // Resets and closes the device and frees the buffers, when it is open.
    void StopDevice();
    void FillPass();
    // At the start of a looping pass: lets the agent's filter hear the end
    // of the sound, so that the new pass joins the last without a break.
    void PrerollFilter();
    std::vector<char> m_preroll;
    // Drops buffer-done messages still waiting for this player's buffers.
    void ForgetPendingMessages();
    platform::HWND CallbackWindow() const;
};

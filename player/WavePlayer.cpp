/*
 * Plays an audio agent's stream on the wave-out device through a fixed ring of buffers, optionally
 * passing each buffer through the crosstalk filter. Play opens the device paused. FillPass
 * reclaims buffers the device has marked done, fills free ones from the agent's format and filter,
 * queues them and restarts the device. Each done message comes back through DispatchBufferDone,
 * which finds the player from the header's user field and runs FillPass again. m_nBufferState
 * marks a buffer 0 when free and 1 when queued; m_nFillIndex and m_nReclaimIndex walk the ring in
 * the same order.
 */
#include "WavePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioAgent.h"
#include "brennor/audio_filter.h"

using namespace platform;

CWavePlayer::CWavePlayer(HWND notifyWindow, const CWavePlayerOptions& options)
    : m_hNotifyWnd(notifyWindow),
      m_pTransFilter(options.crosstalk ? std::make_unique<CTransFilter>() : nullptr),
      m_nTrackCount(std::clamp(options.tracks, 1, kMaxTracks)) {}

void CWavePlayer::AddAgent(int track, CAudioAgent* agent) {
    // Track indexes outside the configured count are ignored.
    if (track >= 0 && track < m_nTrackCount) m_pTrack[track] = agent;
}

CAudioAgent* CWavePlayer::GetAgent(int track) const {
    return track >= 0 && track < m_nTrackCount ? m_pTrack[track] : nullptr;
}

void CWavePlayer::ReleaseAgent(const CAudioAgent* agent) {
    if (!agent) return;
    // Releasing the agent that is playing closes the device without the stop notice that Stop
    // would send.
    if (m_pAgent == agent) {
        StopDevice();
        m_pAgent = nullptr;
        m_nSourceKind = 0;
    }
    for (CAudioAgent*& track : m_pTrack)
        if (track == agent) track = nullptr;
}

CWavePlayer::~CWavePlayer() {
    // The agent may be gone by now (its owner decides), so only the device
    // is stopped: no notice goes out.
    StopDevice();
    // Done messages still queued for this player's headers are dropped, since DispatchBufferDone
    // would reach this object through their dwUser.
    ForgetPendingMessages();
}

HWND CWavePlayer::CallbackWindow() const {
    return m_hNotifyWnd ? m_hNotifyWnd : brennor::GetMainWindow();
}

void CWavePlayer::ForgetPendingMessages() {
    const HWND window = CallbackWindow();
    if (!window) return;
    window->Queue().ForgetIf([this](const MSG& m) {
        if (m.message != MM_WOM_DONE) return false;
        for (const WAVEHDR& h : m_WaveHeader)
            if (m.lParam == LPARAM(&h)) return true;
        return false;
    });
}

bool CWavePlayer::OpenDevice() {
    m_nChannels = 2;
    m_nBytesPerSample = 2;
    // The length comes from the agent's times in milliseconds. For example, 0 to 1500 ms at 44100
    // Hz gives 66150 frames, which is 264600 bytes at 4 bytes per frame.
    const double seconds = (double(m_pAgent->m_nEndTime) - m_pAgent->m_nStartTime) * 0.001;
    const double frames = std::trunc(seconds * m_nSampleRate);
    // An empty or negative span, or a byte count that would overflow an int, gives 0 and the open
    // fails.
    m_nTotalBytes = frames > 0 && frames < 2147483647.0 / 4 ? int(frames) * 4 : 0;
    if (m_nTotalBytes == 0) return false;
    const int bufferBytes = m_nBufferFrames * m_nBytesPerSample * m_nChannels;
    for (int i = 0; i < kBufferCount; ++i) {
        m_pBufferData[i].assign(std::size_t(bufferBytes), 0);
        // dwUser holds this player so that DispatchBufferDone can route the header's completion
        // back here.
        m_WaveHeader[i] = WAVEHDR{m_pBufferData[i].data(),
                                  std::uint32_t(bufferBytes),
                                  0,
                                  std::uintptr_t(this),
                                  0,
                                  0,
                                  nullptr,
                                  0};
        m_nBufferState[i] = 0;
    }
    m_nBitsPerSample = m_nBytesPerSample * 8;
    const WAVEFORMATEX format{WAVE_FORMAT_PCM,
                              std::uint16_t(m_nChannels),
                              std::uint32_t(m_nSampleRate),
                              std::uint32_t(m_nBytesPerSample * m_nSampleRate * m_nChannels),
                              std::uint16_t(m_nBytesPerSample * m_nChannels),
                              std::uint16_t(m_nBitsPerSample),
                              0};
    m_nFillIndex = 0;
    m_nReclaimIndex = 0;
    if (waveOutOpen(&m_hWaveOut, m_uDeviceId, &format, CallbackWindow()) != MMSYSERR_NOERROR) {
        m_hWaveOut = nullptr;
        return false;
    }
    // The device stays paused while FillPass queues every free buffer; the waveOutRestart at the
    // end of that pass starts the sound.
    waveOutPause(m_hWaveOut);
    return true;
}

void CWavePlayer::Play(CAudioAgent* agent) {
    if (m_nState == kPlaying) Stop();
    if (!agent) return;
    m_pAgent = agent;
    m_nSourceKind = 1;
    // A paused player resumes at its position, now with this agent, instead of reopening the
    // device.
    if (m_nState == kPaused) {
        PauseResume();
        return;
    }
    if (!OpenDevice()) return;
    m_nReadPos = 0;
    m_nEndPos = m_nTotalBytes;
    m_nState = kPlaying;
    m_bFillGuard = 0;
    m_bContinue = 0;
    FillPass();
    m_pAgent->m_bPlaying = 1;
}

void CWavePlayer::FillPass() {
    // m_bFillGuard stops a call that arrives while a pass is running; a stopped or paused player
    // fills nothing.
    if (m_nState != kPlaying || m_bFillGuard) return;
    m_bFillGuard = 1;
    // Buffers are reclaimed strictly in queue order, stopping at the first one the device has not
    // finished.
    while (m_nBufferState[m_nReclaimIndex] == 1 &&
           (HeaderFlags(m_WaveHeader[m_nReclaimIndex]) & WHDR_DONE)) {
        waveOutUnprepareHeader(m_hWaveOut, &m_WaveHeader[m_nReclaimIndex]);
        m_nBufferState[m_nReclaimIndex] = 0;
        m_nReclaimIndex = (m_nReclaimIndex + 1) % kBufferCount;
    }
    for (;;) {
        if (m_nBufferState[m_nFillIndex] != 0) break;
        if (m_nReadPos >= m_nEndPos) {
            // At the end, filling stops unless looping is on and Continue has asked for the next
            // pass.
            if (!m_bLoop || !m_bContinue) break;
            // The next pass starts with the next buffer, right after this one.
            m_bContinue = 0;
            m_nReadPos = 0;
            PrerollFilter();
        }
        // The buffers' size was fixed when the device opened; m_nBufferFrames
        // may have changed since (a head tracker given during playback).
        const int chunk = int(m_pBufferData[m_nFillIndex].size());
        m_WaveHeader[m_nFillIndex].dwBufferLength = std::uint32_t(chunk);
        if (!m_pAgent || !m_pAgent->GetFormat()) {
            Stop();
            return;
        }
        char* data = m_pBufferData[m_nFillIndex].data();
        const int left = m_pAgent->m_nChannelMode == 0;
        const int right = m_pAgent->m_nChannelMode == 1;
        // The whole buffer lies before the end, so it is read and filtered in full.
        if (m_nReadPos + chunk < m_nEndPos) {
            m_pAgent->GetFormat()->LoadStreamData(data, m_nReadPos, chunk, left, right);
            m_pAgent->ApplyFilter(data, chunk, m_nReadPos);
            m_nReadPos += chunk;
        } else {
            // The last buffer keeps its full length and its tail stays
            // silent, except when looping: then the next pass follows the
            // sound's last frame.
            const int rest = m_nEndPos - m_nReadPos;
            std::memset(data, 0, std::size_t(chunk));
            m_pAgent->GetFormat()->LoadStreamData(data, m_nReadPos, rest, left, right);
            m_pAgent->ApplyFilter(data, rest, m_nReadPos);
            m_nReadPos = m_nEndPos;
            // When looping, only the sound's own bytes are written, so no silent tail separates
            // the passes.
            if (m_bLoop) m_WaveHeader[m_nFillIndex].dwBufferLength = std::uint32_t(rest);
        }
        if (m_bTransEnable && m_pTransFilter) {
            // A head chosen while playing is faded in.
            m_pTransFilter->FollowChosenHead();
            // The full chunk, including any silent tail, goes through the crosstalk filter so that
            // its history stays continuous.
            m_pTransFilter->Process(data, chunk);
        }
        waveOutPrepareHeader(m_hWaveOut, &m_WaveHeader[m_nFillIndex]);
        waveOutWrite(m_hWaveOut, &m_WaveHeader[m_nFillIndex]);
        m_nBufferState[m_nFillIndex] = 1;
        m_nFillIndex = (m_nFillIndex + 1) % kBufferCount;
    }
    bool queued = false;
    for (int s : m_nBufferState)
        queued = queued || s == 1;
    // Playback goes on while data remains, any buffer is still queued, or looping is on; otherwise
    // it stops.
    if (m_nReadPos + 1 < m_nEndPos || queued || m_bLoop) {
        m_bFillGuard = 0;
        waveOutRestart(m_hWaveOut);
        return;
    }
    Stop();
    // The guard is cleared only after Stop, so a pass started from within Stop returns at once.
    m_bFillGuard = 0;
}

void CWavePlayer::SetListenerPose(const HeadPose& pose) {
    if (m_pTransFilter) m_pTransFilter->SetListenerPose(pose);
}

void CWavePlayer::Stop() {
    if (m_pAgent) {
        m_pAgent->m_bPlaying = 0;
        if (m_pAgent->HasFilter() && m_pAgent->m_hOwnerWnd)
            SendMessage(m_pAgent->m_hOwnerWnd, WM_AGENT_STOP, 0, 0);
    }
    m_nSourceKind = 0;
    StopDevice();
}

void CWavePlayer::StopDevice() {
    // Only an open device is reset and closed, so calling this twice is harmless.
    if (m_nState == kPlaying || m_nState == kPaused) {
        m_nState = kStopped;
        waveOutReset(m_hWaveOut);
        for (int i = 0; i < kBufferCount; ++i) {
            if (m_nBufferState[i] == 1) waveOutUnprepareHeader(m_hWaveOut, &m_WaveHeader[i]);
            m_nBufferState[i] = 0;
            // The buffer memory is freed; OpenDevice allocates it again at the current size.
            m_pBufferData[i] = {};
        }
        waveOutClose(m_hWaveOut);
        m_hWaveOut = nullptr;
    }
}

void CWavePlayer::PauseResume() {
    if (m_nState == kPlaying) {
        m_nState = kPaused;
        waveOutPause(m_hWaveOut);
    } else if (m_nState == kPaused) {
        m_nState = kPlaying;
        // Clearing the guard lets the next done message fill again after a pause.
        m_bFillGuard = 0;
        waveOutRestart(m_hWaveOut);
    }
}

void CWavePlayer::PrerollFilter() {
    if (!m_pAgent || !m_pAgent->HasFilter() || !m_pAgent->GetFormat()) return;
    // The filter starts afresh when the position goes back to 0, and would
    // begin the pass as from silence. Fed the sound's last frames first (at
    // position 0, output dropped), it then continues from them into the
    // sound's first frames, as a seamless loop sounds. Those frames start on
    // a 16-byte step of this stream: the sound's reader starts at whole
    // 4-byte steps of the file, which for 8-bit mono are 16 bytes here.
    const int start =
        std::max(0, m_nEndPos - kLoopPrerollFrames * m_nChannels * m_nBytesPerSample) & ~15;
    const int bytes = m_nEndPos - start;
    if (bytes <= 0) return;
    m_preroll.assign(std::size_t(bytes), 0);
    m_pAgent->GetFormat()->LoadStreamData(m_preroll.data(), start, bytes,
                                          m_pAgent->m_nChannelMode == 0,
                                          m_pAgent->m_nChannelMode == 1);
    // Position 0 makes the agent's filter restart, and it is then fed the tail; m_preroll's output
    // is not used.
    m_pAgent->ApplyFilter(m_preroll.data(), bytes, 0);
}

bool CWavePlayer::Continue() {
    if (m_nState != kPlaying) return false;
    // m_bContinue lets the next FillPass start another pass once the end is reached.
    m_bContinue = 1;
    FillPass();
    return true;
}

void CWavePlayer::OnBufferDone(WAVEHDR* header) {
    if (header) FillPass();
}

bool CWavePlayer::DispatchBufferDone(UINT message, WPARAM, LPARAM lParam) {
    auto* header = reinterpret_cast<WAVEHDR*>(lParam);
    // Only done messages with a header carrying a player are handled; everything else is left to
    // the caller.
    if (message != MM_WOM_DONE || !header || !header->dwUser) return false;
    reinterpret_cast<CWavePlayer*>(header->dwUser)->OnBufferDone(header);
    return true;
}

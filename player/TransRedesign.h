#pragma once
// The crosstalk canceller designed again for where the listener's head is,
// off the thread that plays. A worker thread designs the newest pose asked
// for (older requests it has not started are dropped) into one of a few
// preallocated spectra, and hands it to the player's thread through a
// lock-free ring; the player's thread gives spent spectra back through
// another. Only the requests and the worker share a mutex; the player's side
// neither locks nor allocates.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "brennor/audio_filter_image.h" // COMPLEX
#include "brennor/crosstalk_design.h"
#include "platform/spsc_ring.h"

// The four spectra of the crosstalk filter (S0 L->L, S1 R->L, S2 L->R,
// S3 R->R), for the geometry of one Set.
struct TransSpectra {
    std::vector<COMPLEX> s[4];
    unsigned generation = 0;
};

// What a design needs besides the pose: the filter's settings at its last Set.
struct TransDesignJob {
    std::shared_ptr<const crosstalk::HeadTable> head;
    crosstalk::Speakers speakers;
    float gain = 1.0f;
    int bandStart = 700; // Hz
    int bandEnd = 6000;  // Hz
    // The factor by which Set lowered its filters for headroom: a redesign
    // is lowered at least as much, so that moving the head never makes the
    // sound louder than the seat's design.
    float headroom = 1.0f;
    // The trade between the pose and the seats around it.
    crosstalk::DesignOptions options = crosstalk::TrackedDesign();
    unsigned generation = 0; // of the Set
};

// Designs the spectra of a job for a head at `pose` (any thread); false
// without head responses.
bool DesignTransSpectra(const TransDesignJob& job, const crosstalk::Pose& pose, TransSpectra& out);

class CTransRedesign {
public:
    CTransRedesign();
    ~CTransRedesign();
    CTransRedesign(const CTransRedesign&) = delete;
    CTransRedesign& operator=(const CTransRedesign&) = delete;

    // Any thread: design `job` for `pose` as soon as the worker is free.
    void Request(const TransDesignJob& job, const crosstalk::Pose& pose);
    // Player's thread: the newest finished design of the Set `generation`,
    // or null; designs of other Sets are dropped. Give it back with Release
    // once it is no longer used.
    TransSpectra* Take(unsigned generation) noexcept;
    void Release(TransSpectra* spectra) noexcept;
    // Waits until every request made so far has been designed (tests and
    // benchmarks); false after timeoutMs.
    bool WaitIdle(int timeoutMs);

private:
    void Run(std::stop_token stop);

    static constexpr int kPool = 4;
    TransSpectra m_pool[kPool];
    platform::SpscRing<int, 8> m_ready; // worker -> player
    platform::SpscRing<int, 8> m_free;  // player -> worker
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_idle;
    TransDesignJob m_job;
    crosstalk::Pose m_pose;
    unsigned m_requested = 0, m_designed = 0;
    std::jthread m_thread; // last: starts once the rest is made
};

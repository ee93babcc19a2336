/*
 * Designs crosstalk-cancelling spectra for a head pose on a worker thread and hands them to the
 * player's thread through two rings of pool indices. Request stores only the newest job and pose
 * under the mutex and counts the request. Run wakes on a count it has not yet seen, takes a free
 * slot, designs into it and pushes the slot's index to the ready ring. Take keeps only the newest
 * ready slot and returns older ones to the free ring, and Release gives a slot back once it is no
 * longer used. WaitIdle compares the designed count with the requested one.
 */
#include "TransRedesign.h"

#include <chrono>

#include "TransFilter.h"

bool DesignTransSpectra(const TransDesignJob& job, const crosstalk::Pose& pose, TransSpectra& out) {
    if (!job.head || !job.head->Complete()) return false;
    std::array<std::vector<double>, 4> filters;
    if (!crosstalk::DesignCanceller(*job.head, job.speakers, pose, filters, job.options))
        return false;
    std::vector<float> a[4];
    for (int f = 0; f < 4; ++f)
        a[f].assign(filters[std::size_t(f)].begin(), filters[std::size_t(f)].end());
    CTransFilter::MakeSpectra(a, job.gain, job.bandStart, job.bandEnd, out.s);
    // The peak limit comes first. If it lowered the spectra less than Set did, they are lowered
    // further so the total factor equals the headroom: a scale of 0.9 with a headroom of 0.6 gives
    // an extra factor of about 0.667.
    const float scale = CTransFilter::LimitPeakGain(out.s);
    if (scale > job.headroom) {
        const float extra = job.headroom / scale;
        for (auto& s : out.s)
            for (COMPLEX& v : s)
                v = {v.re * extra, v.im * extra};
    }
    out.generation = job.generation;
    return true;
}

CTransRedesign::CTransRedesign() {
    for (int i = 0; i < kPool; ++i) {
        for (auto& s : m_pool[i].s)
            s.assign(CTransFilter::kFftSize, COMPLEX{0, 0});
        // Every slot is sized and in the free ring before the worker starts.
        m_free.Push(i);
    }
    m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

CTransRedesign::~CTransRedesign() {
    m_thread.request_stop();
    m_wake.notify_all();
}

void CTransRedesign::Request(const TransDesignJob& job, const crosstalk::Pose& pose) {
    {
        std::lock_guard lock(m_mutex);
        m_job = job;
        m_pose = pose;
        ++m_requested;
    }
    m_wake.notify_all();
}

TransSpectra* CTransRedesign::Take(unsigned generation) noexcept {
    int newest = -1, index;
    // Drains the ready ring; each older finished slot goes back to the free ring, so only the
    // newest is kept.
    while (m_ready.Pop(index)) {
        if (newest >= 0) m_free.Push(newest);
        newest = index;
    }
    if (newest < 0) return nullptr;
    // A design made for an earlier Set is recycled instead of handed out.
    if (m_pool[newest].generation != generation) {
        m_free.Push(newest);
        return nullptr;
    }
    return &m_pool[newest];
}

void CTransRedesign::Release(TransSpectra* spectra) noexcept {
    if (spectra) m_free.Push(int(spectra - m_pool));
}

bool CTransRedesign::WaitIdle(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_designed == m_requested; });
}

void CTransRedesign::Run(std::stop_token stop) {
    unsigned seen = 0;
    int slot = -1; // held by the worker while it designs into it
    for (;;) {
        TransDesignJob job;
        crosstalk::Pose pose;
        {
            std::unique_lock lock(m_mutex);
            // The wait returns false once a stop is requested, which ends the worker.
            if (!m_wake.wait(lock, stop, [&] { return m_requested != seen; })) return;
            job = m_job;
            pose = m_pose;
            seen = m_requested;
        }
        // A slot comes free once the player has moved on from it.
        while (slot < 0 && !m_free.Pop(slot)) {
            if (stop.stop_requested()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // When the design fails or the ready ring is full, the worker keeps the slot for its next
        // request, so the slot is not lost.
        if (DesignTransSpectra(job, pose, m_pool[slot]) && m_ready.Push(slot)) slot = -1;
        {
            std::lock_guard lock(m_mutex);
            // The count read is recorded even after a failed design, so WaitIdle can finish. A
            // request that arrives meanwhile leaves the two counts unequal.
            m_designed = seen;
        }
        m_idle.notify_all();
    }
}

// Null sink: discards the data but takes as long as playing it would, so
// programs see the same pacing of completion messages as with a sound card.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "waveout_device.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

class NullDevice : public WaveOutDevice {
public:
    using WaveOutDevice::WaveOutDevice;

    bool Start() override {
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Write(WAVEHDR* header) override {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(header);
        m_changed.notify_all();
    }

    void Pause() override {
        std::lock_guard lock(m_mutex);
        m_paused = true;
        m_changed.notify_all();
    }

    void Restart() override {
        std::lock_guard lock(m_mutex);
        m_paused = false;
        m_changed.notify_all();
    }

    void Reset() override {
        std::lock_guard lock(m_mutex);
        while (!m_pending.empty()) {
            Finish(m_pending.front());
            m_pending.pop_front();
        }
        m_played = {};
        m_changed.notify_all();
    }

    void Stop() override {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
    }

    ~NullDevice() override { Stop(); }

private:
    // Plays the oldest header for its duration, in slices of at most 5 ms so
    // that pause and reset take effect at once.
    void Run() {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (m_paused || m_pending.empty()) {
                m_changed.wait(lock);
                continue;
            }
            WAVEHDR* head = m_pending.front();
            const auto length = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(SecondsOf(head->dwBufferLength)));
            if (m_played >= length) {
                m_played = {};
                m_pending.pop_front();
                Finish(head);
                continue;
            }
            const auto t0 = Clock::now();
            m_changed.wait_until(lock, t0 + std::min<Clock::duration>(
                                                length - m_played, std::chrono::milliseconds(5)));
            if (!m_paused && !m_pending.empty() && m_pending.front() == head)
                m_played += Clock::now() - t0;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<WAVEHDR*> m_pending;
    Clock::duration m_played{}; // of the oldest header
    bool m_paused = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace

std::unique_ptr<WaveOutDevice> MakeNullDevice(const WAVEFORMATEX& format, HWND window) {
    return std::make_unique<NullDevice>(format, window);
}

} // namespace platform

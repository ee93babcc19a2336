#pragma once
// Tells when an RtAudio stream has died under its owner. A sound server that
// stops or restarts leaves a stream that either fails every write at once
// (PulseAudio: its thread spins, reporting an error each time), is closed by
// RtAudio itself from a thread of its own (JACK shutting the client down), or
// simply never calls back again. The audio callback calls Beat() first; a
// thread of the owner's asks Dead() now and then, and when it says so closes
// the stream with Close() and opens a new one once the server is back.
// Header-only, for the driver modules as for the wave-output library.
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace platform {

class RtStreamWatch {
public:
    using Clock = std::chrono::steady_clock;

    // First thing in the audio callback (no lock, no allocation). False once
    // the stream was reported dead: the callback then returns 2, so that
    // RtAudio stops the stream's thread instead of letting it spin.
    bool Beat() noexcept {
        Serving() = this;
        if (m_failed.load(std::memory_order_relaxed)) return false;
        m_beats.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // RtAudio's error callback, for openStream. On a stream's own thread
    // every error but an under- or overrun means the stream is dead; errors
    // on other threads come from the owner's calls on a stream that is dead
    // already, and are ignored.
    static void OnError(RtAudioError::Type type, const std::string& text) {
        RtStreamWatch* watch = Serving();
        if (!watch) return;
        if (type == RtAudioError::WARNING && (text.find("underrun") != std::string::npos ||
                                              text.find("overrun") != std::string::npos))
            return;
        watch->m_failed.store(true);
    }

    // The stream was (re)started: watching starts afresh.
    void Started() {
        m_failed.store(false);
        m_lastBeats = m_beats.load();
        m_lastBeat = Clock::now();
        m_watching = true;
    }
    void Stopped() { m_watching = false; }
    bool Watching() const { return m_watching; }

    // Whether the started stream has died: RtAudio reported an error from
    // its thread, closed the stream itself, or the callback has not come for
    // `stalled`. The owner's thread, not the callback.
    // The stall is long: a busy machine can hold a healthy stream's thread
    // back for a second or more, and a reopened stream costs a gap.
    bool Dead(const RtAudio& audio, Clock::duration stalled = std::chrono::seconds(4)) {
        return Dead(const_cast<RtAudio&>(audio).isStreamOpen(), stalled);
    }
    // The same for a stream of another kind, open or closed under its owner.
    bool Dead(bool open, Clock::duration stalled = std::chrono::seconds(4)) {
        if (!m_watching) return false;
        const auto now = Clock::now();
        if (const std::uint64_t beats = m_beats.load(); beats != m_lastBeats) {
            m_lastBeats = beats;
            m_lastBeat = now;
        }
        return m_failed.load() || !open || now - m_lastBeat > stalled;
    }
    // What Dead() found, in a few words (for --verbose).
    const char* Why(const RtAudio& audio) const {
        return Why(const_cast<RtAudio&>(audio).isStreamOpen());
    }
    const char* Why(bool open) const {
        if (m_failed.load()) return "failed";
        return open ? "stopped calling back" : "was closed";
    }
    // A stream of another kind reports its failure (any thread).
    void Fail() { m_failed.store(true); }

    // Closes the stream and lets RtAudio go. A dead JACK stream is first
    // left to RtAudio, which closes it itself when the server shut the
    // client down; closing it here as well could free it twice.
    static void Close(std::unique_ptr<RtAudio>& audio, bool dead) {
        if (!audio) return;
        if (dead && audio->getCurrentApi() == RtAudio::UNIX_JACK) {
            const auto until = Clock::now() + std::chrono::seconds(2);
            while (audio->isStreamOpen() && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        try {
            if (audio->isStreamRunning()) audio->abortStream();
            if (audio->isStreamOpen()) audio->closeStream();
        } catch (const RtAudioError&) {
        }
        audio.reset();
    }

private:
    // Initial-exec: a module loaded later takes the slot from the static
    // TLS space, so the first callback of a thread allocates nothing.
    static RtStreamWatch*& Serving() {
        static thread_local RtStreamWatch* serving __attribute__((tls_model("initial-exec"))) =
            nullptr;
        return serving;
    }

    std::atomic<bool> m_failed{false};
    std::atomic<std::uint64_t> m_beats{0};
    std::uint64_t m_lastBeats = 0;
    Clock::time_point m_lastBeat;
    bool m_watching = false;
};

// Pauses between attempts to open a lost stream again: 250 ms, doubled each
// time up to 2 s, so a server that comes back is found within about 2 s.
class RetryPause {
public:
    using Clock = std::chrono::steady_clock;
    void Begin() {
        m_pause = std::chrono::milliseconds(250);
        m_next = Clock::now() + m_pause;
    }
    bool Due() const { return Clock::now() >= m_next; }
    void Failed() {
        m_pause = std::min<Clock::duration>(2 * m_pause, std::chrono::seconds(2));
        m_next = Clock::now() + m_pause;
    }

private:
    Clock::duration m_pause{};
    Clock::time_point m_next;
};

} // namespace platform

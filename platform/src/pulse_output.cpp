/*
 * Plays audio on a PulseAudio server through libpulse's threaded main loop. Open builds the loop
 * and connects a context, then creates a corked playback stream, waiting under the loop lock for
 * each to become ready. The server's write callback calls Write, which copies bytes out of m_block
 * and refills it through the caller's Fill one whole block at a time, so a partly used block
 * carries over to the next request. Start sets m_running and uncorks; Stop corks, flushes and
 * drops the rest of the block. The state callbacks set m_failed and wake any waiter, and every
 * public method takes the loop lock because the callbacks run on the loop's thread.
 */
#include "pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

namespace platform {

bool PulseOutput::Open(const std::string& client, const std::string& stream, const Format& format,
                       Fill fill, void* self) {
    // Closing first lets Open be called again on an object that is already open.
    Close();
    m_format = format;
    m_fill = fill;
    m_self = self;
    m_failed.store(false);
    m_running = false;
    // For example, stereo Int16 gives 4-byte frames, so a block of 256 frames makes m_block 1024
    // bytes.
    const std::size_t sampleBytes = format.sample == Sample::Int16 ? 2 : 4;
    m_frameBytes = sampleBytes * std::size_t(format.channels);
    m_block.assign(m_frameBytes * format.block, 0);
    // m_written equal to the block size means the block is used up, so the first Write calls Fill
    // before copying anything.
    m_written = m_block.size(); // nothing made yet

    pa_sample_spec spec{};
    spec.format = format.sample == Sample::Int16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
    spec.rate = format.rate;
    spec.channels = std::uint8_t(format.channels);
    pa_channel_map map;
    // These checks fail before any loop exists, so returning needs no cleanup.
    if (!pa_sample_spec_valid(&spec) ||
        !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX))
        return false;

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), client.c_str());
    if (!m_context) {
        Close();
        return false;
    }
    pa_context_set_state_callback(m_context, &OnContextState, this);
    // The lock is taken before the loop starts because WaitReady waits on the loop, which needs
    // the lock held; callbacks cannot signal before the wait begins.
    pa_threaded_mainloop_lock(m_loop);
    // NOAUTOSPAWN keeps libpulse from starting a server, so Open fails when none is running.
    bool ok = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
              pa_threaded_mainloop_start(m_loop) >= 0 && WaitReady(false);
    if (ok) {
        m_stream = pa_stream_new(m_context, stream.c_str(), &spec, &map);
        ok = m_stream != nullptr;
    }
    if (ok) {
        pa_stream_set_state_callback(m_stream, &OnStreamState, this);
        pa_stream_set_write_callback(m_stream, &OnWrite, this);
        // tlength is the whole latency the server aims at (ADJUST_LATENCY);
        // the server asks for a block at a time.
        pa_buffer_attr attr;
        attr.maxlength = std::uint32_t(-1);
        // The latency is at least one block; for example, stereo Int16 with latency 1024 gives
        // 4096 bytes.
        attr.tlength = std::uint32_t(m_frameBytes * std::max(format.latency, format.block));
        // The value -1 lets the server choose maxlength, prebuf and fragsize.
        attr.prebuf = std::uint32_t(-1);
        // A minreq of one block makes the server ask in block-sized pieces, matching what Fill
        // makes.
        attr.minreq = std::uint32_t(m_frameBytes * format.block);
        attr.fragsize = std::uint32_t(-1);
        const auto flags =
            pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                              PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        ok = pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) >= 0 &&
             WaitReady(true);
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Close is called after unlocking because it takes the lock and stops the loop itself.
    if (!ok) Close();
    return ok;
}

void PulseOutput::Close() {
    // Close returns at once when nothing is open, so it can be called repeatedly and from the
    // destructor.
    if (!m_loop) return;
    pa_threaded_mainloop_lock(m_loop);
    m_running = false;
    if (m_stream) {
        // The callbacks are cleared before disconnecting, so none of them touches this object
        // afterwards.
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // The lock is released before stopping, because stopping waits for the loop's thread, which
    // needs the lock to finish.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

void PulseOutput::Start() {
    if (!m_stream) return;
    pa_threaded_mainloop_lock(m_loop);
    m_running = true;
    if (pa_operation* o = pa_stream_cork(m_stream, 0, nullptr, nullptr)) pa_operation_unref(o);
    // Requests that came while stopped were left unanswered.
    const std::size_t writable = pa_stream_writable_size(m_stream);
    // pa_stream_writable_size returns (size_t)-1 on error, and that case is skipped.
    if (writable != std::size_t(-1) && writable > 0) Write(writable);
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseOutput::Stop() {
    if (!m_stream) return;
    pa_threaded_mainloop_lock(m_loop);
    m_running = false;
    // The rest of the current block is discarded, so the next Start begins with a freshly filled
    // block.
    m_written = m_block.size();
    if (pa_operation* o = pa_stream_cork(m_stream, 1, nullptr, nullptr)) pa_operation_unref(o);
    if (pa_operation* o = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(o);
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseOutput::Rename(const std::string& stream) {
    if (!m_stream) return;
    pa_threaded_mainloop_lock(m_loop);
    if (pa_operation* o = pa_stream_set_name(m_stream, stream.c_str(), nullptr, nullptr))
        pa_operation_unref(o);
    pa_threaded_mainloop_unlock(m_loop);
}

unsigned PulseOutput::LatencyFrames() const {
    if (!m_stream) return 0;
    pa_threaded_mainloop_lock(m_loop);
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream, &usec, &negative) < 0 || negative) usec = 0;
    pa_threaded_mainloop_unlock(m_loop);
    // A negative or unknown latency counts as 0. For example, 23220 µs at 44100 Hz gives 23220 ×
    // 44100 / 1000000 = 1024 frames.
    return unsigned(usec * m_format.rate / 1000000);
}

unsigned PulseOutput::BufferFrames() const {
    if (!m_stream) return 0;
    pa_threaded_mainloop_lock(m_loop);
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_stream);
    // The granted tlength is in bytes, so it is divided by the frame size.
    const unsigned frames = attr ? unsigned(attr->tlength / m_frameBytes) : 0;
    pa_threaded_mainloop_unlock(m_loop);
    return frames;
}

// With the main loop's lock held and the loop running: waits until the
// context (or the stream) is ready or has failed.
bool PulseOutput::WaitReady(bool stream) {
    // This loop relies on the state callbacks signalling after each change; the wait releases the
    // lock while it sleeps.
    for (;;) {
        if (stream) {
            const pa_stream_state_t s = pa_stream_get_state(m_stream);
            if (s == PA_STREAM_READY) return true;
            if (!PA_STREAM_IS_GOOD(s)) return false;
        } else {
            const pa_context_state_t s = pa_context_get_state(m_context);
            if (s == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(s)) return false;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
}

void PulseOutput::OnContextState(pa_context* context, void* self) {
    auto* p = static_cast<PulseOutput*>(self);
    // Failed or terminated states set m_failed for good, and the signal wakes WaitReady so it can
    // see the state.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) p->m_failed.store(true);
    pa_threaded_mainloop_signal(p->m_loop, 0);
}

void PulseOutput::OnStreamState(pa_stream* stream, void* self) {
    auto* p = static_cast<PulseOutput*>(self);
    // Same as the context callback, but for the stream's states.
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) p->m_failed.store(true);
    pa_threaded_mainloop_signal(p->m_loop, 0);
}

void PulseOutput::OnWrite(pa_stream*, std::size_t bytes, void* self) {
    static_cast<PulseOutput*>(self)->Write(bytes);
}

// The main loop's lock held: answers the server's request for `bytes` from
// whole blocks of the fill callback, keeping what is left of a block for the
// next request.
void PulseOutput::Write(std::size_t bytes) {
    // When stopped or failed, the request goes unanswered; Start catches up with what is writable.
    if (!m_running || m_failed.load()) return;
    while (bytes > 0) {
        void* data = nullptr;
        std::size_t size = bytes;
        // The server's buffer may be smaller than asked for, and then size comes back reduced.
        if (pa_stream_begin_write(m_stream, &data, &size) < 0 || !data || size == 0) return;
        // Size is rounded down to whole frames; for example, 1030 bytes with 4-byte frames becomes
        // 1028.
        size -= size % m_frameBytes;
        if (size == 0) {
            // Less than one frame fits, so the buffer is given back unused.
            pa_stream_cancel_write(m_stream);
            return;
        }
        auto* out = static_cast<std::uint8_t*>(data);
        std::size_t done = 0;
        while (done < size) {
            if (m_written == m_block.size()) {
                m_fill(m_block.data(), m_format.block, m_self);
                m_written = 0;
            }
            // Each copy is bounded both by what is left of the request and by what is left of the
            // block.
            const std::size_t n = std::min(size - done, m_block.size() - m_written);
            std::memcpy(out + done, m_block.data() + m_written, n);
            done += n;
            m_written += n;
        }
        if (pa_stream_write(m_stream, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        // std::min keeps bytes from wrapping below zero if the server granted more than was asked.
        bytes -= std::min(bytes, size);
    }
}

} // namespace platform

/*
 * Opens a JACK client, registers one output port per channel and connects those ports to the
 * server's physical playback ports. On each server cycle, OnProcess pulls interleaved 16-bit audio
 * from the caller's fill function, up to 512 frames at a time, and converts it to float samples in
 * each port's buffer. Start and Stop switch an atomic running flag; Stop then spins until the
 * callback's busy flag clears. A server shutdown only raises the flag that Failed reads, so Close
 * must still be called.
 */
#include "jack_output.h"

#include <jack/jack.h>

#include <algorithm>
#include <thread>

#include "jack_names.h"

namespace platform {
namespace {
constexpr unsigned kChunk = 512; // frames the fill callback makes at a time
}

bool JackOutput::Open(const std::string& client, int channels, Fill fill, void* self) {
    // Closing first lets Open be called again on the same object without leaking the previous
    // client.
    Close();
    m_fill = fill;
    m_self = self;
    m_failed.store(false);
    m_running.store(false);
    jack_status_t status{};
    m_client = jack_client_open(client.c_str(), JackNoStartServer, &status);
    if (!m_client) return false;
    m_rate = jack_get_sample_rate(m_client);
    for (int c = 0; c < channels; ++c) {
        jack_port_t* port =
            jack_port_register(m_client, JackPortName(channels, c).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                               JackPortIsOutput | JackPortIsTerminal, 0);
        if (!port) {
            Close();
            return false;
        }
        m_ports.push_back(port);
    }
    // One chunk of interleaved samples: 512 frames × 2 channels = 1024 values.
    m_scratch.assign(std::size_t(kChunk) * std::size_t(channels), 0);
    // The callbacks are set before jack_activate, because the server may call the process callback
    // as soon as the client is active.
    jack_set_process_callback(m_client, &OnProcess, this);
    jack_on_shutdown(m_client, &OnShutdown, this);
    if (jack_activate(m_client) != 0) {
        Close();
        return false;
    }
    // To the server's playback ports, in order, as far as both go.
    if (const char** playback = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsPhysical | JackPortIsInput)) {
        // Stops at the shorter list: with 2 ports and 1 playback port, only the first port is
        // connected. Connection failures are ignored.
        for (std::size_t i = 0; i < m_ports.size() && playback[i]; ++i)
            jack_connect(m_client, jack_port_name(m_ports[i]), playback[i]);
        jack_free(playback);
    }
    return true;
}

void JackOutput::Close() {
    if (!m_client) return;
    Stop();
    jack_client_close(m_client); // also after a shutdown, to free the client
    m_client = nullptr;
    m_ports.clear();
}

void JackOutput::Start() {
    m_running.store(true);
}

void JackOutput::Stop() {
    m_running.store(false);
    // Spins with yield instead of waiting on a condition variable, because the callback runs on
    // the server's real-time thread.
    while (m_busy.load())
        std::this_thread::yield();
}

int JackOutput::OnProcess(unsigned frames, void* self) {
    auto* j = static_cast<JackOutput*>(self);
    const std::size_t channels = j->m_ports.size();
    // busy first, then running: Stop clears running, then waits for busy.
    j->m_busy.store(true);
    const bool running = j->m_running.load();
    for (std::size_t c = 0; c < channels; ++c) {
        auto* buffer = static_cast<float*>(jack_port_get_buffer(j->m_ports[c], frames));
        // When stopped, each buffer is filled with silence so the server does not play stale data.
        if (!running) std::fill_n(buffer, frames, 0.0f);
    }
    // The cycle is split into chunks: 1024 frames become two fill calls of 512 frames each.
    for (unsigned done = 0; running && done < frames;) {
        const unsigned n = std::min(frames - done, kChunk);
        j->m_fill(j->m_scratch.data(), n, j->m_self);
        for (std::size_t c = 0; c < channels; ++c) {
            auto* buffer = static_cast<float*>(jack_port_get_buffer(j->m_ports[c], frames));
            for (unsigned i = 0; i < n; ++i)
                buffer[done + i] = float(j->m_scratch[i * channels + c]) * (1.0f / 32768.0f);
        }
        done += n;
    }
    j->m_busy.store(false);
    return 0;
}

void JackOutput::OnShutdown(void* self) {
    static_cast<JackOutput*>(self)->m_failed.store(true);
}

} // namespace platform

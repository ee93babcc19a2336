// An ASIO driver on a JACK server, through libjack: one client, "Pellam",
// with two audio outputs (out_left, out_right) and a MIDI input (midi_in).
// The server's period is the host's block: each process cycle hands the host
// the MIDI events of the period with their frame offsets, runs one buffer
// switch and copies the half the host filled to the output ports, all on
// JACK's process thread. Block size and rate are the server's; when either
// changes, or the server goes away, the driver asks the host for a reset.
//
// The ports are connected to the first two physical playback ports and from
// every physical MIDI source when the driver first starts in a process; when
// it starts again (after a reset, or a change of driver and back) it restores
// the connections its ports last had, so a change of the server's block size,
// or a server that went away and came back, keeps what the user patched. The
// connections are noted whenever they change, as the server tells them,
// until it shuts the client down (it drops them after that).
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "driver_base.h"

namespace {

constexpr const char* kClientName = "Pellam";
constexpr const char* kMidiPortName = "midi_in";
constexpr std::array<const char*, 2> kOutputNames = {"out_left", "out_right"};
constexpr int kOutputs = 2;
constexpr int kMaxBlock = 16384;
constexpr int kMaxEventsPerBlock = 512;

// Connections of the driver's ports when it last stopped, by the port's short
// name; empty before the first stop. The module stays loaded once loaded
// (linked with -z nodelete), so this outlives the driver object.
// Written by the server's notification thread and the host's.
std::mutex g_connectionsLock;
std::map<std::string, std::vector<std::string>> g_savedConnections;
bool g_connectionsSaved = false;

class JackDriver : public AsioDriverBase {
public:
    ~JackDriver() override {
        disposeBuffers();
        Close();
    }

    ASIOBool init(void*) override {
        if (m_client) return 1;
        jack_status_t status{};
        m_client = jack_client_open(kClientName, JackNoStartServer, &status);
        if (!m_client)
            return Fail((status & JackServerFailed) ? "No JACK server is running."
                                                    : "The JACK server refused the client.");
        for (int c = 0; c < kOutputs; ++c)
            m_out[c] = jack_port_register(m_client, kOutputNames[std::size_t(c)],
                                          JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_midi =
            jack_port_register(m_client, kMidiPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (!m_out[0] || !m_out[1] || !m_midi) {
            Close();
            return Fail("The JACK server refused the client's ports.");
        }
        m_rate.store(jack_get_sample_rate(m_client));
        m_serverBlock.store(int(jack_get_buffer_size(m_client)));
        jack_set_process_callback(m_client, &Process, this);
        jack_set_buffer_size_callback(m_client, &BufferSizeChanged, this);
        jack_set_sample_rate_callback(m_client, &SampleRateChanged, this);
        jack_set_port_connect_callback(m_client, &PortsConnected, this);
        jack_on_info_shutdown(m_client, &ServerGone, this);
        return 1;
    }
    void getDriverName(char* name) override { std::snprintf(name, 32, "JACK"); }

    ASIOError start() override {
        if (!m_client || m_dead.load() || !Callbacks()) return ASE_InvalidMode;
        if (m_active) return ASE_OK;
        m_half = 0;
        if (jack_activate(m_client) != 0) return ASE_HWMalfunction;
        m_active = true;
        Connect();
        // The server's block size changed while the buffers were made.
        if (int(jack_get_buffer_size(m_client)) != m_size.load()) RequestReset();
        return ASE_OK;
    }
    ASIOError stop() override {
        // A client the server dropped is only closed. Deactivation drops the
        // ports' connections: they are noted first.
        if (m_active && !m_dead.load()) {
            SaveConnections();
            m_active = false; // what deactivation breaks is not noted
            jack_deactivate(m_client);
        }
        m_active = false;
        return ASE_OK;
    }

    ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) override {
        *inputs = 0;
        *outputs = m_client ? kOutputs : 0;
        return m_client ? ASE_OK : ASE_NotPresent;
    }
    ASIOError getLatencies(std::int32_t* input, std::int32_t* output) override {
        *input = 0;
        *output = m_serverBlock.load();
        if (m_active && !m_dead.load()) {
            jack_latency_range_t range{};
            jack_port_get_latency_range(m_out[0], JackPlaybackLatency, &range);
            *output = std::int32_t(std::max<jack_nframes_t>(range.max, jack_nframes_t(*output)));
        }
        return m_client ? ASE_OK : ASE_NotPresent;
    }
    // The server's block size is the only one.
    ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                            std::int32_t* preferredSize, std::int32_t* granularity) override {
        const int block = m_client ? m_serverBlock.load() : 0;
        *minSize = *maxSize = *preferredSize = block;
        *granularity = 0;
        return block > 0 ? ASE_OK : ASE_NotPresent;
    }
    ASIOError canSampleRate(ASIOSampleRate rate) override {
        return m_client && rate == double(m_rate.load()) ? ASE_OK : ASE_NoClock;
    }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        *rate = m_client ? double(m_rate.load()) : 0.0;
        return m_client ? ASE_OK : ASE_NotPresent;
    }
    // The server sets the rate; only its own is accepted.
    ASIOError setSampleRate(ASIOSampleRate rate) override { return canSampleRate(rate); }
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) override {
        *position = ToAsioSamples(m_position.load(std::memory_order_relaxed));
        *time = ToAsioSamples(m_client ? std::uint64_t(jack_get_time()) * 1000u : 0u);
        return m_client ? ASE_OK : ASE_NotPresent;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        if (info->isInput || info->channel < 0 || info->channel >= kOutputs)
            return ASE_InvalidParameter;
        info->isActive = m_buffers[std::size_t(info->channel)].empty() ? 0 : 1;
        info->channelGroup = 0;
        info->type = ASIOSTFloat32LSB;
        std::snprintf(info->name, sizeof info->name, "%s",
                      kOutputNames[std::size_t(info->channel)]);
        return ASE_OK;
    }

    ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t size,
                            const ASIOCallbacks* callbacks) override {
        if (!m_client || m_dead.load() || !infos || !callbacks || count < 0 || size <= 0 ||
            size > kMaxBlock)
            return ASE_InvalidParameter;
        disposeBuffers();
        for (std::int32_t i = 0; i < count; ++i) {
            const ASIOBufferInfo& info = infos[i];
            if (info.isInput || info.channelNum < 0 || info.channelNum >= kOutputs) {
                disposeBuffers();
                return ASE_InvalidParameter;
            }
            auto& memory = m_buffers[std::size_t(info.channelNum)];
            memory.assign(std::size_t(2 * size), 0.0f);
            infos[i].buffers[0] = memory.data();
            infos[i].buffers[1] = memory.data() + size;
        }
        m_size.store(size);
        // The host takes the MIDI of the port when it knows how.
        m_hostTakesMidi =
            HostSupports(callbacks, kAsioMidiInputPort) &&
            HostSupports(callbacks, kAsioMidiEvents) &&
            callbacks->asioMessage(kAsioMidiInputPort, 0, const_cast<char*>(jack_port_name(m_midi)),
                                   nullptr) == 1;
        SetCallbacks(callbacks);
        return ASE_OK;
    }

    ASIOError disposeBuffers() override {
        stop();
        SetCallbacks(nullptr);
        for (auto& memory : m_buffers)
            memory.clear();
        m_size.store(0);
        return ASE_OK;
    }

private:
    void Close() {
        if (!m_client) return;
        jack_client_close(m_client);
        m_client = nullptr;
        m_out = {};
        m_midi = nullptr;
    }

    void SaveConnections() {
        std::map<std::string, std::vector<std::string>> now;
        auto save = [&](jack_port_t* port, const char* name) {
            std::vector<std::string>& peers = now[name];
            if (const char** list = jack_port_get_all_connections(m_client, port)) {
                for (const char** p = list; *p; ++p)
                    peers.emplace_back(*p);
                jack_free(list);
            }
        };
        for (int c = 0; c < kOutputs; ++c)
            save(m_out[c], kOutputNames[std::size_t(c)]);
        save(m_midi, kMidiPortName);
        std::lock_guard lock(g_connectionsLock);
        g_savedConnections = std::move(now);
        g_connectionsSaved = true;
    }

    // The connections the ports had when the driver last stopped, or at the
    // first start the physical playback ports and MIDI sources.
    void Connect() {
        const std::string self = jack_get_client_name(m_client);
        auto full = [&](const char* name) { return self + ":" + name; };
        std::map<std::string, std::vector<std::string>> saved;
        bool restore = false;
        {
            std::lock_guard lock(g_connectionsLock);
            saved = g_savedConnections;
            restore = g_connectionsSaved;
        }
        if (restore) {
            for (int c = 0; c < kOutputs; ++c)
                for (const std::string& peer : saved[kOutputNames[std::size_t(c)]])
                    jack_connect(m_client, full(kOutputNames[std::size_t(c)]).c_str(),
                                 peer.c_str());
            for (const std::string& peer : saved[kMidiPortName])
                jack_connect(m_client, peer.c_str(), full(kMidiPortName).c_str());
            return;
        }
        if (const char** playback = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                   JackPortIsPhysical | JackPortIsInput)) {
            for (int c = 0; c < kOutputs && playback[0]; ++c)
                jack_connect(m_client, full(kOutputNames[std::size_t(c)]).c_str(),
                             playback[c == 1 && playback[1] ? 1 : 0]);
            jack_free(playback);
        }
        if (const char** sources = jack_get_ports(m_client, nullptr, JACK_DEFAULT_MIDI_TYPE,
                                                  JackPortIsPhysical | JackPortIsOutput)) {
            for (const char** p = sources; *p; ++p)
                jack_connect(m_client, *p, full(kMidiPortName).c_str());
            jack_free(sources);
        }
    }

    static int Process(jack_nframes_t frames, void* self) {
        static_cast<JackDriver*>(self)->Render(int(frames));
        return 0;
    }

    // The process cycle: no allocation, no locks. A period of the host's block
    // size is one buffer switch; until the host has followed a change of the
    // server's block size, a period is served by as many buffer switches as
    // it needs (the last one cut short), so no MIDI event is lost meanwhile.
    void Render(int frames) {
        float* out[kOutputs];
        for (int c = 0; c < kOutputs; ++c)
            out[c] = static_cast<float*>(jack_port_get_buffer(m_out[c], jack_nframes_t(frames)));
        void* midi = jack_port_get_buffer(m_midi, jack_nframes_t(frames));
        const ASIOCallbacks* callbacks = Callbacks();
        const int size = m_size.load(std::memory_order_relaxed);
        if (!callbacks || size <= 0) {
            for (float* o : out)
                std::fill_n(o, frames, 0.0f);
            return;
        }
        const std::uint32_t count = midi ? jack_midi_get_event_count(midi) : 0;
        std::uint32_t next = 0;
        for (int done = 0; done < frames; done += size) {
            const int n = std::min(size, frames - done);
            const int end = done + size >= frames ? frames : done + size;
            int taken = 0;
            jack_midi_event_t event;
            while (next < count) {
                if (jack_midi_event_get(&event, midi, next) != 0) {
                    ++next;
                    continue;
                }
                if (int(event.time) >= end) break;
                ++next;
                // Short messages only (no system exclusive), status byte first.
                if (event.size < 1 || event.size > 3 || !(event.buffer[0] & 0x80) ||
                    taken == kMaxEventsPerBlock)
                    continue;
                AsioMidiEvent& e = m_events[std::size_t(taken++)];
                e = {};
                e.frame = std::clamp(int(event.time) - done, 0, size - 1);
                e.size = std::uint8_t(event.size);
                std::memcpy(e.data, event.buffer, event.size);
            }
            if (taken > 0 && m_hostTakesMidi)
                callbacks->asioMessage(kAsioMidiEvents, taken, m_events.data(), nullptr);
            m_half ^= 1;
            callbacks->bufferSwitch(m_half, 1);
            m_position.fetch_add(std::uint64_t(size), std::memory_order_relaxed);
            for (int c = 0; c < kOutputs; ++c) {
                const std::vector<float>& memory = m_buffers[std::size_t(c)];
                if (memory.empty())
                    std::fill_n(out[c] + done, n, 0.0f);
                else
                    std::memcpy(out[c] + done, memory.data() + std::size_t(m_half * size),
                                sizeof(float) * std::size_t(n));
            }
        }
    }

    // Notifications, on JACK's own (not real-time) thread.
    static int BufferSizeChanged(jack_nframes_t frames, void* self) {
        auto* d = static_cast<JackDriver*>(self);
        d->m_serverBlock.store(int(frames));
        const int size = d->m_size.load();
        if (size > 0 && int(frames) != size) d->RequestReset();
        return 0;
    }
    static int SampleRateChanged(jack_nframes_t rate, void* self) {
        auto* d = static_cast<JackDriver*>(self);
        if (d->m_rate.exchange(rate) != rate) d->RequestReset();
        return 0;
    }
    // A connection of one of the driver's ports was made or broken, unless
    // the server is shutting the client down. Applied to the noted
    // connections from the notice itself: the server's graph, read from
    // here, may not show the change yet.
    static void PortsConnected(jack_port_id_t a, jack_port_id_t b, int connect, void* self) {
        auto* d = static_cast<JackDriver*>(self);
        if (d->m_dead.load() || !d->m_active) return;
        jack_port_t* first = jack_port_by_id(d->m_client, a);
        jack_port_t* second = jack_port_by_id(d->m_client, b);
        if (!first || !second) return;
        const bool firstMine = jack_port_is_mine(d->m_client, first);
        if (!firstMine && !jack_port_is_mine(d->m_client, second)) return;
        const std::string own = jack_port_short_name(firstMine ? first : second);
        const std::string peer = jack_port_name(firstMine ? second : first);
        std::lock_guard lock(g_connectionsLock);
        std::vector<std::string>& peers = g_savedConnections[own];
        std::erase(peers, peer);
        if (connect) peers.push_back(peer);
        g_connectionsSaved = true;
    }
    // Only flags: the client is closed when the host stops the driver.
    static void ServerGone(jack_status_t, const char*, void* self) {
        auto* d = static_cast<JackDriver*>(self);
        d->m_dead.store(true);
        d->RequestReset();
    }

    jack_client_t* m_client = nullptr;
    std::array<jack_port_t*, kOutputs> m_out{};
    jack_port_t* m_midi = nullptr;
    std::atomic<jack_nframes_t> m_rate{0};
    std::atomic<int> m_serverBlock{0};
    std::atomic<bool> m_dead{false};
    std::atomic<bool> m_active{false};

    std::array<std::vector<float>, kOutputs> m_buffers; // both halves; empty: not made
    std::atomic<int> m_size{0}; // frames per block; changes only while inactive
    bool m_hostTakesMidi = false;
    int m_half = 0;
    std::array<AsioMidiEvent, kMaxEventsPerBlock> m_events{};
    std::atomic<std::uint64_t> m_position{0};
};

} // namespace

extern "C" __attribute__((visibility("default"))) IASIO* CreateAsioDriver() {
    return new JackDriver();
}

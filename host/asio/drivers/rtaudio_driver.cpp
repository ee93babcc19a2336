// An ASIO driver on the system's default audio output (JACK, PulseAudio or
// ALSA through RtAudio): 32-bit float channels, no inputs. The device's
// callback drains the current half of the double buffer and calls the host's
// buffer switch whenever a half is used up, so the device's own block size
// need not match the host's. When the stream dies (its sound server stopped
// or restarted, the card went away) a watcher thread notices and asks the
// host for a reset, which starts the driver again once the server is back.
// On a PulseAudio server the driver plays through a stream of its own
// (pulse_output.h), named "Pellam", with a latency near the host's block
// rather than the server's default of about 100 ms.
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../../platform/src/jack_names.h"
#include "../../../platform/src/pulse_output.h"
#include "driver_base.h"
#include "platform/rtaudio_open.h"
#include "platform/rtaudio_watch.h"

namespace {

bool VerboseAudio() {
    const char* verbose = std::getenv("AUDIO_BUNDLE_VERBOSE");
    return verbose && *verbose && std::strcmp(verbose, "0") != 0;
}

class RtAudioDriver : public AsioDriverBase {
public:
    ~RtAudioDriver() override { disposeBuffers(); }

    ASIOBool init(void*) override {
        try {
            m_audio = platform::OpenRtAudio(VerboseAudio());
            if (m_audio->getDeviceCount() == 0) return Fail("No audio output device.");
            m_device = m_audio->getDefaultOutputDevice();
            const RtAudio::DeviceInfo info = m_audio->getDeviceInfo(m_device);
            if (!info.probed || info.outputChannels == 0)
                return Fail("The default audio device has no outputs.");
            m_outputs = std::int32_t(std::min(info.outputChannels, 32u));
            m_rates = info.sampleRates;
            m_rate = info.preferredSampleRate ? info.preferredSampleRate : 48000;
            m_name = info.name;
            m_onPulse = m_audio->getCurrentApi() == RtAudio::LINUX_PULSE;
            return 1;
        } catch (const RtAudioError& e) {
            return Fail(e.getMessage());
        }
    }
    void getDriverName(char* name) override {
        std::snprintf(name, 32, "%s", m_name.empty() ? "System Audio" : m_name.c_str());
    }

    ASIOError start() override {
        if (m_pulse) {
            m_half = 0;
            m_used = m_size;
            m_watch.Started();
            m_pulse->Start();
            m_watching.store(true);
            m_watcher = std::thread([this] { Watch(); });
            return ASE_OK;
        }
        if (!m_audio || !m_audio->isStreamOpen()) return ASE_InvalidMode;
        try {
            m_half = 0;
            m_used = m_size; // the first callback asks the host for a block
            m_watch.Started();
            m_audio->startStream();
        } catch (const RtAudioError&) {
            m_watch.Stopped();
            return ASE_HWMalfunction;
        }
        m_watching.store(true);
        m_watcher = std::thread([this] { Watch(); });
        return ASE_OK;
    }
    ASIOError stop() override {
        m_watching.store(false);
        if (m_watcher.joinable()) m_watcher.join();
        m_watch.Stopped();
        if (m_pulse) {
            if (m_dead)
                m_pulse.reset();
            else
                m_pulse->Stop();
            return ASE_OK;
        }
        if (m_dead) {
            platform::RtStreamWatch::Close(m_audio, true);
            return ASE_OK;
        }
        try {
            if (m_audio && m_audio->isStreamRunning()) m_audio->stopStream();
        } catch (const RtAudioError&) {
        }
        return ASE_OK;
    }

    ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) override {
        *inputs = 0;
        *outputs = m_outputs;
        return m_audio ? ASE_OK : ASE_NotPresent;
    }
    ASIOError getLatencies(std::int32_t* input, std::int32_t* output) override {
        *input = 0;
        *output = m_size;
        if (m_pulse) // what the server says once playing; until then what it granted
            *output += std::int32_t(std::max(m_pulse->LatencyFrames(), m_pulse->BufferFrames()));
        else if (m_audio && m_audio->isStreamOpen())
            *output += std::int32_t(m_audio->getStreamLatency());
        return ASE_OK;
    }
    ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                            std::int32_t* preferredSize, std::int32_t* granularity) override {
        *minSize = 32;
        *maxSize = 4096;
        *preferredSize = 256;
        *granularity = -1;
        return ASE_OK;
    }
    ASIOError canSampleRate(ASIOSampleRate rate) override {
        return std::find(m_rates.begin(), m_rates.end(), unsigned(rate)) != m_rates.end()
                   ? ASE_OK
                   : ASE_NoClock;
    }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        *rate = m_rate;
        return ASE_OK;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override {
        if (canSampleRate(rate) != ASE_OK) return ASE_NoClock;
        if (((m_audio && m_audio->isStreamOpen()) || m_pulse) && unsigned(rate) != m_rate)
            return ASE_InvalidMode;
        m_rate = unsigned(rate);
        return ASE_OK;
    }
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) override {
        *position = ToAsioSamples(m_position.load());
        *time = {};
        return ASE_OK;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        if (info->isInput || info->channel < 0 || info->channel >= m_outputs)
            return ASE_InvalidParameter;
        info->isActive = info->channel < std::int32_t(m_channels.size()) ? 1 : 0;
        info->channelGroup = 0;
        info->type = ASIOSTFloat32LSB;
        std::snprintf(info->name, sizeof info->name, "Out %d", int(info->channel) + 1);
        return ASE_OK;
    }

    ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t size,
                            const ASIOCallbacks* callbacks) override {
        if (!m_audio || !infos || !callbacks || size <= 0 || size > 16384)
            return ASE_InvalidParameter;
        disposeBuffers();
        m_channels.assign(std::size_t(m_outputs), {});
        std::vector<bool> used(std::size_t(m_outputs), false);
        for (std::int32_t i = 0; i < count; ++i) {
            if (infos[i].isInput || infos[i].channelNum < 0 || infos[i].channelNum >= m_outputs) {
                m_channels.clear();
                return ASE_InvalidParameter;
            }
            auto& memory = m_channels[std::size_t(infos[i].channelNum)];
            memory.assign(std::size_t(2 * size), 0.0f);
            infos[i].buffers[0] = memory.data();
            infos[i].buffers[1] = memory.data() + size;
        }
        m_size = size;
        SetCallbacks(callbacks);
        if (m_onPulse && OpenPulse()) return ASE_OK;
        try {
            RtAudio::StreamParameters out;
            out.deviceId = m_device;
            out.nChannels = unsigned(m_outputs);
            RtAudio::StreamOptions options;
            options.streamName = "Pellam";
            options.flags = RTAUDIO_NONINTERLEAVED;
            unsigned frames = unsigned(size);
            m_audio->openStream(&out, nullptr, RTAUDIO_FLOAT32, m_rate, &frames, &Callback, this,
                                &options, &platform::RtStreamWatch::OnError);
            if (m_audio->getCurrentApi() == RtAudio::UNIX_JACK)
                platform::NameJackPorts(options.streamName, int(out.nChannels));
            return ASE_OK;
        } catch (const RtAudioError&) {
            m_channels.clear();
            SetCallbacks(nullptr);
            return ASE_HWMalfunction;
        }
    }

    ASIOError disposeBuffers() override {
        stop();
        m_pulse.reset();
        try {
            if (m_audio && m_audio->isStreamOpen()) m_audio->closeStream();
        } catch (const RtAudioError&) {
        }
        m_channels.clear();
        SetCallbacks(nullptr);
        return ASE_OK;
    }

private:
    ASIOBool Fail(const std::string& message) {
        m_audio.reset();
        return AsioDriverBase::Fail(message);
    }

    // The host's block at the server's rate, asking for two blocks of
    // latency: the server rounds that to what it can do.
    bool OpenPulse() {
        auto pulse = std::make_unique<platform::PulseOutput>();
        platform::PulseOutput::Format format;
        format.rate = m_rate;
        format.channels = int(m_outputs);
        format.sample = platform::PulseOutput::Sample::Float32;
        format.block = unsigned(m_size);
        format.latency = 2 * unsigned(m_size);
        if (!pulse->Open("Pellam", "Pellam", format, &PulseFill, this)) return false;
        m_planar.assign(std::size_t(m_size) * m_channels.size(), 0.0f);
        m_pulse = std::move(pulse);
        return true;
    }

    // Interleaved frames for the PulseAudio stream, from the planar render.
    static void PulseFill(void* output, unsigned frames, void* self) {
        auto* d = static_cast<RtAudioDriver*>(self);
        auto* out = static_cast<float*>(output);
        const std::size_t channels = d->m_channels.size();
        if (!d->m_watch.Beat() || frames * channels > d->m_planar.size()) {
            std::fill_n(out, std::size_t(frames) * channels, 0.0f);
            return;
        }
        d->Render(d->m_planar.data(), int(frames));
        for (std::size_t c = 0; c < channels; ++c)
            for (unsigned i = 0; i < frames; ++i)
                out[i * channels + c] = d->m_planar[c * frames + i];
    }

    static int Callback(void* output, void*, unsigned frames, double, RtAudioStreamStatus,
                        void* self) {
        auto* d = static_cast<RtAudioDriver*>(self);
        if (!d->m_watch.Beat()) {
            // A dead stream: its thread stops rather than spins.
            std::memset(output, 0, sizeof(float) * std::size_t(frames) * d->m_channels.size());
            return 2;
        }
        d->Render(static_cast<float*>(output), int(frames));
        return 0;
    }

    // While the stream runs: a stream that died asks the host for a reset,
    // once; the host then stops this driver and starts one anew.
    void Watch() {
        while (m_watching.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!m_watching.load()) return;
            if (m_pulse && m_pulse->Failed()) m_watch.Fail();
            const bool open = m_pulse || m_audio->isStreamOpen();
            if (m_watch.Dead(open)) {
                if (VerboseAudio())
                    std::fprintf(stderr, "asio_rtaudio: the stream %s; asking for a reset\n",
                                 m_watch.Why(open));
                m_dead = true;
                m_watch.Stopped();
                RequestReset();
                return;
            }
        }
    }

    // Planar output: channel c's frames start at output + c × frames.
    void Render(float* output, int frames) {
        int done = 0;
        while (done < frames) {
            if (m_used >= m_size) {
                m_half ^= 1;
                Callbacks()->bufferSwitch(m_half, 1);
                m_position.fetch_add(std::uint64_t(m_size));
                m_used = 0;
            }
            const int n = std::min(frames - done, m_size - m_used);
            for (std::size_t c = 0; c < m_channels.size(); ++c) {
                float* to = output + c * std::size_t(frames) + std::size_t(done);
                if (m_channels[c].empty())
                    std::fill_n(to, n, 0.0f);
                else
                    std::memcpy(to, m_channels[c].data() + m_half * m_size + m_used,
                                sizeof(float) * std::size_t(n));
            }
            done += n;
            m_used += n;
        }
    }

    std::unique_ptr<RtAudio> m_audio;
    bool m_onPulse = false;                         // RtAudio found a PulseAudio server
    std::unique_ptr<platform::PulseOutput> m_pulse; // the stream there, instead of RtAudio's
    std::vector<float> m_planar;                    // one block, planar, for m_pulse
    unsigned m_device = 0;
    std::int32_t m_outputs = 0;
    std::vector<unsigned> m_rates;
    unsigned m_rate = 48000;
    std::string m_name;

    std::vector<std::vector<float>> m_channels; // per output channel, both halves; empty: not made
    std::int32_t m_size = 0;
    int m_half = 0, m_used = 0;
    std::atomic<std::uint64_t> m_position{0};

    platform::RtStreamWatch m_watch;
    std::thread m_watcher;
    std::atomic<bool> m_watching{false};
    bool m_dead = false; // written by the watcher, read after it has been joined
};

} // namespace

extern "C" __attribute__((visibility("default"))) IASIO* CreateAsioDriver() {
    return new RtAudioDriver();
}

// An ASIO driver on the system's default audio output (JACK, PulseAudio or
// ALSA through RtAudio): 32-bit float channels, no inputs. The device's
// callback drains the current half of the double buffer and calls the host's
// buffer switch whenever a half is used up, so the device's own block size
// need not match the host's.
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../../platform/src/jack_names.h"
#include "../asio.h"
#include "platform/rtaudio_open.h"

namespace {

class RtAudioDriver : public IASIO {
public:
    ~RtAudioDriver() override { disposeBuffers(); }

    ASIOBool init(void*) override {
        try {
            const char* verbose = std::getenv("AUDIO_BUNDLE_VERBOSE");
            m_audio = platform::OpenRtAudio(verbose && *verbose && std::strcmp(verbose, "0") != 0);
            if (m_audio->getDeviceCount() == 0) return Fail("No audio output device.");
            m_device = m_audio->getDefaultOutputDevice();
            const RtAudio::DeviceInfo info = m_audio->getDeviceInfo(m_device);
            if (!info.probed || info.outputChannels == 0)
                return Fail("The default audio device has no outputs.");
            m_outputs = std::int32_t(std::min(info.outputChannels, 32u));
            m_rates = info.sampleRates;
            m_rate = info.preferredSampleRate ? info.preferredSampleRate : 48000;
            m_name = info.name;
            return 1;
        } catch (const RtAudioError& e) {
            return Fail(e.getMessage());
        }
    }
    void getDriverName(char* name) override {
        std::snprintf(name, 32, "%s", m_name.empty() ? "System Audio" : m_name.c_str());
    }
    std::int32_t getDriverVersion() override { return 1; }
    void getErrorMessage(char* message) override {
        std::snprintf(message, 124, "%s", m_error.c_str());
    }

    ASIOError start() override {
        if (!m_audio || !m_audio->isStreamOpen()) return ASE_InvalidMode;
        try {
            m_half = 0;
            m_used = m_size; // the first callback asks the host for a block
            m_audio->startStream();
            return ASE_OK;
        } catch (const RtAudioError&) {
            return ASE_HWMalfunction;
        }
    }
    ASIOError stop() override {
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
        if (m_audio && m_audio->isStreamOpen())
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
        if (m_audio && m_audio->isStreamOpen() && unsigned(rate) != m_rate) return ASE_InvalidMode;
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
        m_callbacks = callbacks;
        try {
            RtAudio::StreamParameters out;
            out.deviceId = m_device;
            out.nChannels = unsigned(m_outputs);
            RtAudio::StreamOptions options;
            options.streamName = "Pellam";
            options.flags = RTAUDIO_NONINTERLEAVED;
            unsigned frames = unsigned(size);
            m_audio->openStream(&out, nullptr, RTAUDIO_FLOAT32, m_rate, &frames, &Callback, this,
                                &options);
            if (m_audio->getCurrentApi() == RtAudio::UNIX_JACK)
                platform::NameJackPorts(options.streamName, int(out.nChannels));
            return ASE_OK;
        } catch (const RtAudioError&) {
            m_channels.clear();
            m_callbacks = nullptr;
            return ASE_HWMalfunction;
        }
    }

    ASIOError disposeBuffers() override {
        stop();
        try {
            if (m_audio && m_audio->isStreamOpen()) m_audio->closeStream();
        } catch (const RtAudioError&) {
        }
        m_channels.clear();
        m_callbacks = nullptr;
        return ASE_OK;
    }

    ASIOError controlPanel() override { return ASE_NotPresent; }
    ASIOError outputReady() override { return ASE_NotPresent; }

private:
    ASIOBool Fail(const std::string& message) {
        m_error = message;
        m_audio.reset();
        return 0;
    }

    static int Callback(void* output, void*, unsigned frames, double, RtAudioStreamStatus,
                        void* self) {
        static_cast<RtAudioDriver*>(self)->Render(static_cast<float*>(output), int(frames));
        return 0;
    }

    // Planar output: channel c's frames start at output + c × frames.
    void Render(float* output, int frames) {
        int done = 0;
        while (done < frames) {
            if (m_used >= m_size) {
                m_half ^= 1;
                m_callbacks->bufferSwitch(m_half, 1);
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
    unsigned m_device = 0;
    std::int32_t m_outputs = 0;
    std::vector<unsigned> m_rates;
    unsigned m_rate = 48000;
    std::string m_name, m_error;

    std::vector<std::vector<float>> m_channels; // per output channel, both halves; empty: not made
    const ASIOCallbacks* m_callbacks = nullptr;
    std::int32_t m_size = 0;
    int m_half = 0, m_used = 0;
    std::atomic<std::uint64_t> m_position{0};
};

} // namespace

extern "C" __attribute__((visibility("default"))) IASIO* CreateAsioDriver() {
    return new RtAudioDriver();
}

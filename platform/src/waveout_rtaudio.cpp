// Sound-card sink over RtAudio (JACK, PulseAudio or ALSA, whichever has a
// default output). The audio callback copies queued headers into the stream
// and hands finished ones to a notifier thread, which marks them done and
// posts MM_WOM_DONE: the callback itself never locks, allocates or posts.
// When the device does not run at the requested rate the callback converts
// with a band-limited resampler (RateConverter).
#include <rtaudio/RtAudio.h>

#include <cstring>
#include <semaphore>
#include <thread>

#include "jack_names.h"
#include "platform/rtaudio_open.h"
#include "platform/spsc_ring.h"
#include "platform/verbose.h"
#include "platform/winpath.h"
#include "rate_converter.h"
#include "waveout_device.h"

namespace platform {
namespace {

constexpr unsigned kFramesPerCallback = 256;

class AudioDevice : public WaveOutDevice {
public:
    using WaveOutDevice::WaveOutDevice;

    ~AudioDevice() override { Stop(); }

    bool Start() override {
        try {
            m_audio = OpenRtAudio(Verbose());
            if (m_audio->getDeviceCount() == 0) return false;
            RtAudio::StreamParameters out;
            out.deviceId = m_audio->getDefaultOutputDevice();
            out.nChannels = m_format.nChannels;
            const RtAudio::DeviceInfo info = m_audio->getDeviceInfo(out.deviceId);
            if (info.outputChannels < out.nChannels) return false;
            unsigned rate = m_format.nSamplesPerSec;
            if (!Open(out, rate)) {
                rate = info.preferredSampleRate;
                if (rate == 0 || !Open(out, rate)) return false;
            }
            m_deviceRate = m_audio->getStreamSampleRate();
            if (m_deviceRate != m_format.nSamplesPerSec &&
                !m_converter.Open(m_format.nSamplesPerSec, m_deviceRate, m_format.nChannels,
                                  &PullFrame, this))
                return false;
            m_notifier = std::thread([this] { Notify(); });
            m_audio->startStream();
            return true;
        } catch (const RtAudioError&) {
            return false;
        }
    }

    void Write(WAVEHDR* header) override {
        if (!m_incoming.Push(header)) Finish(header); // more than the ring holds: returned unplayed
    }

    void Pause() override { m_paused.store(true); }
    void Restart() override { m_paused.store(false); }

    void Reset() override {
        // With the stream stopped the callback no longer runs, so this
        // thread may take every header back; it then waits until the
        // notifier has returned them all, so that the caller may free them.
        StopStream();
        if (m_current) {
            m_done.Push(m_current);
            m_current = nullptr;
        }
        WAVEHDR* h;
        while (m_incoming.Pop(h))
            m_done.Push(h);
        m_available.release();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (Queued() > 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        m_converter.Clear();
        try {
            if (m_audio && m_audio->isStreamOpen()) m_audio->startStream();
        } catch (const RtAudioError&) {
        }
    }

    void Stop() override {
        StopStream();
        try {
            if (m_audio && m_audio->isStreamOpen()) m_audio->closeStream();
        } catch (const RtAudioError&) {
        }
        m_quit.store(true);
        m_available.release();
        if (m_notifier.joinable()) m_notifier.join();
        m_audio.reset();
    }

private:
    bool Open(RtAudio::StreamParameters& out, unsigned rate) {
        try {
            unsigned frames = kFramesPerCallback;
            RtAudio::StreamOptions options;
            options.streamName = JackClientName(ProgramName());
            m_audio->openStream(&out, nullptr, RTAUDIO_SINT16, rate, &frames, &Callback, this,
                                &options);
            if (m_audio->getCurrentApi() == RtAudio::UNIX_JACK)
                NameJackPorts(options.streamName, int(out.nChannels));
            return true;
        } catch (const RtAudioError&) {
            return false;
        }
    }

    void StopStream() {
        try {
            if (m_audio && m_audio->isStreamRunning()) m_audio->abortStream();
        } catch (const RtAudioError&) {
        }
    }

    static int Callback(void* output, void*, unsigned frames, double, RtAudioStreamStatus,
                        void* self) {
        static_cast<AudioDevice*>(self)->Render(static_cast<std::int16_t*>(output), frames);
        return 0;
    }

    // Next source frame from the queued headers; false when none is queued.
    bool NextSourceFrame(std::int16_t* frame) {
        const int channels = m_format.nChannels;
        const int frameBytes = m_format.nBlockAlign;
        for (;;) {
            if (!m_current) {
                if (!m_incoming.Pop(m_current)) return false;
                m_offset = 0;
            }
            if (m_offset + std::uint32_t(frameBytes) <= m_current->dwBufferLength) {
                const char* p = m_current->lpData + m_offset;
                for (int c = 0; c < channels; ++c) {
                    if (m_format.wBitsPerSample == 8)
                        frame[c] = std::int16_t((int(std::uint8_t(p[c])) - 128) * 256);
                    else
                        std::memcpy(&frame[c], p + 2 * c, 2);
                }
                m_offset += std::uint32_t(frameBytes);
                return true;
            }
            m_done.Push(m_current);
            m_available.release();
            m_current = nullptr;
        }
    }

    void Render(std::int16_t* out, unsigned frames) noexcept {
        const int channels = m_format.nChannels;
        if (m_paused.load()) {
            std::memset(out, 0, std::size_t(frames) * channels * 2);
            return;
        }
        if (m_deviceRate == m_format.nSamplesPerSec) {
            for (unsigned i = 0; i < frames; ++i, out += channels)
                if (!NextSourceFrame(out)) std::memset(out, 0, std::size_t(channels) * 2);
            return;
        }
        m_converter.Render(out, frames);
    }

    static bool PullFrame(void* self, std::int16_t* frame) {
        return static_cast<AudioDevice*>(self)->NextSourceFrame(frame);
    }

    void Notify() {
        for (;;) {
            m_available.acquire();
            WAVEHDR* h;
            while (m_done.Pop(h))
                Finish(h);
            if (m_quit.load()) return;
        }
    }

    std::unique_ptr<RtAudio> m_audio;
    unsigned m_deviceRate = 0;
    RateConverter m_converter;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_quit{false};
    SpscRing<WAVEHDR*, 64> m_incoming; // owner thread -> callback
    SpscRing<WAVEHDR*, 64> m_done;     // callback -> notifier
    std::counting_semaphore<> m_available{0};
    std::thread m_notifier;
    // Callback state.
    WAVEHDR* m_current = nullptr;
    std::uint32_t m_offset = 0;
};

} // namespace

std::unique_ptr<WaveOutDevice> MakeAudioDevice(const WAVEFORMATEX& format, HWND window) {
    return std::make_unique<AudioDevice>(format, window);
}

std::string AudioDeviceName() {
    try {
        const auto audio = OpenRtAudio(Verbose());
        if (audio->getDeviceCount() == 0) return {};
        const RtAudio::DeviceInfo info = audio->getDeviceInfo(audio->getDefaultOutputDevice());
        return info.outputChannels > 0 ? info.name : std::string();
    } catch (const RtAudioError&) {
        return {};
    }
}

unsigned AudioDeviceChannels() {
    try {
        RtAudio audio;
        audio.showWarnings(false);
        if (audio.getDeviceCount() == 0) return 0;
        return audio.getDeviceInfo(audio.getDefaultOutputDevice()).outputChannels;
    } catch (const RtAudioError&) {
        return 0;
    }
}

} // namespace platform

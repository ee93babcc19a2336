// Sound-card sink over RtAudio (JACK, PulseAudio or ALSA, whichever has a
// default output); on PulseAudio through a stream of our own (pulse_output.h),
// named after what the program plays. On JACK RtAudio's ports are renamed
// out_left and out_right; where the server refuses that (PipeWire's JACK lets
// only a port's own client rename it) a client of our own (jack_output.h)
// plays instead. The audio callback copies queued headers
// into the stream and hands finished ones to a notifier thread, which marks them done and posts
// MM_WOM_DONE: the callback itself never locks, allocates or posts. When the device does not run at
// the requested rate the callback converts with a band-limited resampler (RateConverter).
//
// A stream can die under the program: the sound server stops or restarts, or
// the card goes away. The notifier notices (an error RtAudio reports from the
// stream's thread, a stream RtAudio closed itself, or a callback that stopped
// coming), drops the stream, reports the loss (sound_status.h) and opens the
// stream again, with the same format, on a timer with a growing pause, until
// the server is back. Meanwhile the queued headers stay queued, so playback
// goes on where it stopped and nothing writes into the dead stream.
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <semaphore>
#include <thread>

#include "jack_names.h"
#include "jack_output.h"
#include "platform/rtaudio_open.h"
#include "platform/rtaudio_watch.h"
#include "platform/sound_status.h"
#include "platform/spsc_ring.h"
#include "platform/stream_name.h"
#include "platform/verbose.h"
#include "platform/winpath.h"
#include "pulse_output.h"
#include "rate_converter.h"
#include "waveout_device.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kFramesPerCallback = 256;
constexpr milliseconds kWatchEvery{100}; // how often the notifier looks at the stream
constexpr unsigned kPulseLatencyMs = 40; // asked of a PulseAudio server, write to ear

class AudioDevice : public WaveOutDevice {
public:
    using WaveOutDevice::WaveOutDevice;

    ~AudioDevice() override { Stop(); }

    bool Start() override {
        std::lock_guard lock(m_stream);
        const Opened opened = OpenStream();
        if (opened == Opened::NoServer) ReportSoundOpen(false);
        if (opened != Opened::Yes) return false;
        ReportSoundOpen(true);
        m_notifier = std::thread([this] { Notify(); });
        return true;
    }

    void Write(WAVEHDR* header) override {
        if (!m_incoming.Push(header)) Finish(header); // more than the ring holds: returned unplayed
    }

    void Pause() override { m_paused.store(true); }
    void Restart() override { m_paused.store(false); }

    void Reset() override {
        // With the stream stopped (or lost) the callback no longer runs, so
        // this thread may take every header back; it then waits until the
        // notifier has returned them all, so that the caller may free them.
        {
            std::lock_guard lock(m_stream);
            StopStream();
            if (m_current) {
                m_done.Push(m_current);
                m_current = nullptr;
            }
            WAVEHDR* h;
            while (m_incoming.Pop(h))
                m_done.Push(h);
        }
        m_available.release();
        const auto give_up = Clock::now() + std::chrono::seconds(2);
        while (Queued() > 0 && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lock(m_stream);
        m_converter.Clear();
        if (!m_lost && (m_pulse || m_jack || (m_audio && m_audio->isStreamOpen()))) StartStream();
    }

    void Stop() override {
        {
            std::lock_guard lock(m_stream);
            if (m_stopped) return;
            m_stopped = true;
            if (m_lost) ReportLostDeviceClosed();
            m_lost = false;
            DropStream();
        }
        m_quit.store(true);
        m_available.release();
        if (m_notifier.joinable()) m_notifier.join();
    }

private:
    enum class Opened { Yes, NoServer, Refused };

    // A new RtAudio on the default output, the stream opened with this
    // device's format and started. With m_stream held and no stream.
    Opened OpenStream() {
        try {
            std::unique_ptr<RtAudio> audio = OpenRtAudio(Verbose());
            if (audio->getDeviceCount() == 0) return Opened::NoServer;
            if (audio->getCurrentApi() == RtAudio::LINUX_PULSE && OpenPulse()) return Opened::Yes;
            RtAudio::StreamParameters out;
            out.deviceId = audio->getDefaultOutputDevice();
            out.nChannels = m_format.nChannels;
            const RtAudio::DeviceInfo info = audio->getDeviceInfo(out.deviceId);
            if (info.outputChannels == 0) return Opened::NoServer;
            if (info.outputChannels < out.nChannels) return Opened::Refused;
            unsigned rate = m_format.nSamplesPerSec;
            m_unnamed = false;
            if (!Open(*audio, out, rate)) {
                rate = info.preferredSampleRate;
                if (rate == 0 || !Open(*audio, out, rate)) return Opened::NoServer;
            }
            if (m_unnamed) {
                // A JACK server that kept RtAudio's port names (PipeWire's):
                // a client of our own names its ports itself.
                RtStreamWatch::Close(audio, false);
                return OpenJack() ? Opened::Yes : Opened::NoServer;
            }
            const unsigned deviceRate = audio->getStreamSampleRate();
            if (deviceRate != m_format.nSamplesPerSec) {
                if (!m_converter.Open(m_format.nSamplesPerSec, deviceRate, m_format.nChannels,
                                      &PullFrame, this))
                    return Opened::Refused;
            } else {
                m_converter.Close();
            }
            m_deviceRate = deviceRate;
            m_audio = std::move(audio);
            StartStream();
            return Opened::Yes;
        } catch (const RtAudioError&) {
            return Opened::NoServer;
        }
    }

    // The stream on the PulseAudio server RtAudio found, at the sound's own
    // rate (the server converts).
    bool OpenPulse() {
        auto pulse = std::make_unique<PulseOutput>();
        PulseOutput::Format format;
        format.rate = m_format.nSamplesPerSec;
        format.channels = m_format.nChannels;
        format.block = kFramesPerCallback;
        format.latency = format.rate * kPulseLatencyMs / 1000;
        m_names = SoundActivityChanges();
        if (!pulse->Open(JackClientName(ProgramName()), SoundStreamName(), format, &PulseFill,
                         this))
            return false;
        m_converter.Close();
        m_deviceRate = m_format.nSamplesPerSec;
        m_pulse = std::move(pulse);
        StartStream();
        return true;
    }

    // The client on the JACK server RtAudio found, converting to its rate.
    bool OpenJack() {
        auto jack = std::make_unique<JackOutput>();
        if (!jack->Open(JackClientName(ProgramName()), m_format.nChannels, &JackFill, this))
            return false;
        const unsigned rate = jack->Rate();
        if (rate != m_format.nSamplesPerSec) {
            if (!m_converter.Open(m_format.nSamplesPerSec, rate, m_format.nChannels, &PullFrame,
                                  this))
                return false;
        } else {
            m_converter.Close();
        }
        m_deviceRate = rate;
        m_jack = std::move(jack);
        StartStream();
        return true;
    }

    static void JackFill(std::int16_t* output, unsigned frames, void* self) {
        PulseFill(output, frames, self);
    }

    static void PulseFill(void* output, unsigned frames, void* self) {
        auto* d = static_cast<AudioDevice*>(self);
        if (!d->m_watch.Beat()) {
            std::memset(output, 0, std::size_t(frames) * 2 * d->m_format.nChannels);
            return;
        }
        d->Render(static_cast<std::int16_t*>(output), frames);
    }

    bool Open(RtAudio& audio, RtAudio::StreamParameters& out, unsigned rate) {
        try {
            unsigned frames = kFramesPerCallback;
            RtAudio::StreamOptions options;
            options.streamName = JackClientName(ProgramName());
            audio.openStream(&out, nullptr, RTAUDIO_SINT16, rate, &frames, &Callback, this,
                             &options, &RtStreamWatch::OnError);
            if (audio.getCurrentApi() == RtAudio::UNIX_JACK)
                m_unnamed = !NameJackPorts(options.streamName, int(out.nChannels));
            return true;
        } catch (const RtAudioError&) {
            return false;
        }
    }

    void StartStream() {
        // A start that fails shows as a stream that never calls back.
        m_watch.Started();
        if (m_pulse) {
            m_pulse->Start();
            return;
        }
        if (m_jack) {
            m_jack->Start();
            return;
        }
        try {
            m_audio->startStream();
        } catch (const RtAudioError&) {
        }
    }

    void StopStream() {
        m_watch.Stopped();
        if (m_pulse) m_pulse->Stop();
        if (m_jack) m_jack->Stop();
        try {
            if (m_audio && m_audio->isStreamRunning()) m_audio->abortStream();
        } catch (const RtAudioError&) {
        }
    }

    // Closes the stream and lets RtAudio go.
    void DropStream(bool dead = false) {
        m_watch.Stopped();
        m_pulse.reset();
        m_jack.reset();
        RtStreamWatch::Close(m_audio, dead);
    }

    static int Callback(void* output, void*, unsigned frames, double, RtAudioStreamStatus,
                        void* self) {
        auto* d = static_cast<AudioDevice*>(self);
        if (!d->m_watch.Beat()) {
            // The stream is dead: its thread stops rather than spins.
            std::memset(output, 0, std::size_t(frames) * d->m_format.nBlockAlign);
            return 2;
        }
        d->Render(static_cast<std::int16_t*>(output), frames);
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
            (void)m_available.try_acquire_for(kWatchEvery);
            WAVEHDR* h;
            while (m_done.Pop(h))
                Finish(h);
            if (m_quit.load()) return;
            Watch();
        }
    }

    // Notices a dead stream, and opens it again once the server is back.
    void Watch() {
        std::unique_lock lock(m_stream, std::try_to_lock);
        if (!lock || m_stopped) return; // the owner is resetting or closing the device
        if (!m_lost) {
            if ((m_pulse && m_pulse->Failed()) || (m_jack && m_jack->Failed())) m_watch.Fail();
            const bool open = m_pulse || m_jack || (m_audio && m_audio->isStreamOpen());
            if (!(m_pulse || m_jack || m_audio) || !m_watch.Dead(open)) {
                if (m_pulse && SoundActivityChanges() != m_names) {
                    m_names = SoundActivityChanges();
                    m_pulse->Rename(SoundStreamName());
                }
                return;
            }
            if (Verbose())
                std::fprintf(stderr, "waveout: the sound stream %s; opening it again when it can\n",
                             m_watch.Why(open));
            DropStream(true);
            m_lost = true;
            m_retry.Begin();
            ReportSoundLost();
            return;
        }
        if (!m_retry.Due()) return;
        if (OpenStream() == Opened::Yes) {
            m_lost = false;
            if (Verbose()) std::fprintf(stderr, "waveout: the sound stream is open again\n");
            ReportSoundBack();
            return;
        }
        m_retry.Failed();
    }

    // The stream and everything about it: the owner's thread and the
    // notifier, never the audio callback.
    std::mutex m_stream;
    std::unique_ptr<RtAudio> m_audio;
    std::unique_ptr<PulseOutput> m_pulse; // instead of m_audio on a PulseAudio server
    std::unique_ptr<JackOutput> m_jack;   // instead of m_audio on a JACK server that kept
                                          // RtAudio's port names
    bool m_unnamed = false;               // that server did
    std::uint64_t m_names = 0;            // SoundActivityChanges() when last named
    unsigned m_deviceRate = 0;
    RateConverter m_converter;
    bool m_lost = false; // dead, and being opened again
    bool m_stopped = false;
    RetryPause m_retry;
    RtStreamWatch m_watch; // its Beat() on the callback's thread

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

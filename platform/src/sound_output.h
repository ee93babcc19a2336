#pragma once
// The mixing output behind PlaySound and the one-shot sounds: one per
// thread, one wave-output device while anything plays.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound.h"

namespace platform::sound {

// Interleaved 16-bit frames at the sound's own rate, one channel per
// speaker of `mask` in the order of its bits.
struct Samples {
    std::vector<std::int16_t> frames;
    std::uint32_t rate = 44100;
    int channels = 2;
    std::uint32_t mask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    std::size_t Count() const { return frames.size() / std::size_t(channels); }
};

// Converts a WAV sound (8/16-bit, 1 to 8 channels) to 16-bit frames; a mono
// sound becomes the same samples on the front pair.
std::shared_ptr<const Samples> ToSamples(const WaveSound& sound);

// How much of each channel of a sound with speakers `from` goes to each
// channel of an output with speakers `to`: route[i][o] for the sound's
// channel i and the output's channel o. A speaker the output has gets its
// channel whole; one it lacks is folded in: centre to the front pair at
// -3 dB, back and side pairs onto each other or else onto the front side at
// -3 dB, back centre onto the back or front pair, left and right of centre
// to their front side; the LFE is left out.
using Route = std::array<std::array<float, kMaxWaveChannels>, kMaxWaveChannels>;
Route RouteChannels(std::uint32_t from, std::uint32_t to);

// The channel count to open a device with for sounds of `channels` channels
// when the device has `deviceChannels` (0: any count): the sound's own when
// its speakers are the first ones of the device's, the device's when it has
// more and the sound's speakers lie further on (four channels on a 5.1
// device), two when the device has fewer.
int OutputChannels(int channels, unsigned deviceChannels);

// One playing instance of a sound.
struct Voice {
    std::shared_ptr<const Samples> samples;
    double position = 0;    // source frames from the start
    std::uint32_t rate = 0; // playback rate in Hz; 0: the sound's own
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    bool loop = false;
    bool playing = false;
};

class Output : public Window {
public:
    static constexpr std::uint32_t kRate = 44100;
    static constexpr std::uint32_t kBlockFrames = 1024; // 23 ms
    static constexpr int kBuffers = 6;
    static constexpr double kLeadSeconds = 0.2; // how far writing may run ahead of the clock

    // The calling thread's output.
    static Output& Current();
    ~Output() override;

    // Starts (or continues) mixing the voice; false when no device opens.
    // A voice with more channels than the device was opened for opens it
    // again, wider (what was queued of the other voices is dropped).
    bool Start(const std::shared_ptr<Voice>& voice);
    // Takes the voice out of the mix where it is.
    void Stop(const std::shared_ptr<Voice>& voice);

    // The voice of PlaySound.
    std::shared_ptr<Voice> m_pSimple;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uintptr_t kPaceTimer = 1;

    // Opens the device for sounds of `channels` channels.
    bool Open(int channels);
    void Close();
    void Fill();
    void Mix(std::int16_t* out);

    HWAVEOUT m_hWaveOut = nullptr;
    std::array<std::vector<std::int16_t>, kBuffers> m_Data;
    std::array<WAVEHDR, kBuffers> m_Headers{};
    std::vector<std::shared_ptr<Voice>> m_Voices;
    std::vector<float> m_Mix;
    int m_nWanted = 0;   // the widest sound's channels when the device opened
    int m_nChannels = 2; // the device's
    std::uint32_t m_nMask = 0;
    Clock::time_point m_Start;
    std::uint64_t m_nFramesWritten = 0;
    bool m_bTimer = false;
};

} // namespace platform::sound

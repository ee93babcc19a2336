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

// Interleaved 16-bit stereo frames at the sound's own rate.
struct Samples {
    std::vector<std::int16_t> frames;
    std::uint32_t rate = 44100;
    std::size_t Count() const { return frames.size() / 2; }
};

// Converts a WAV sound (8/16-bit, mono/stereo) to stereo 16-bit frames.
std::shared_ptr<const Samples> ToSamples(const WaveSound& sound);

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
    bool Start(const std::shared_ptr<Voice>& voice);
    // Takes the voice out of the mix where it is.
    void Stop(const std::shared_ptr<Voice>& voice);

    // The voice of PlaySound.
    std::shared_ptr<Voice> m_pSimple;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uintptr_t kPaceTimer = 1;

    bool Open();
    void Close();
    void Fill();
    void Mix(std::int16_t* out);

    HWAVEOUT m_hWaveOut = nullptr;
    std::array<std::vector<std::int16_t>, kBuffers> m_Data;
    std::array<WAVEHDR, kBuffers> m_Headers{};
    std::vector<std::shared_ptr<Voice>> m_Voices;
    std::vector<float> m_Mix;
    Clock::time_point m_Start;
    std::uint64_t m_nFramesWritten = 0;
    bool m_bTimer = false;
};

} // namespace platform::sound

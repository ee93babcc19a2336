#pragma once
// Wave tables, note tables, the shared sine and the noise source of the synthesizer. All tables are
// computed from their spectra when first needed; the render path only reads them.
#include <array>
#include <cstdint>
#include <vector>

namespace quillon {

// The 15-bit linear congruential generator the engine draws noise and random pitch from
// (values 0..32767, the classic C runtime sequence). Kept per engine so runs are reproducible.
class CRandom {
public:
    explicit CRandom(std::uint32_t seed = 1) noexcept : m_nState(seed) {}
    void seed(std::uint32_t seed) noexcept { m_nState = seed; }
    int next() noexcept {
        m_nState = m_nState * 214013u + 2531011u;
        return static_cast<int>((m_nState >> 16) & 0x7fffu);
    }

private:
    std::uint32_t m_nState;
};

// Oscillator waves, in the order of the "Wave1"/"Wave2" selector.
enum Wave : int {
    kWaveSaw = 0,
    kWaveSquare = 1,
    kWaveHarmonics2 = 2,
    kWaveHarmonics3 = 3,
    kWaveHarmonics4 = 4,
    kWaveHarmonics5 = 5,
    kWaveSine = 6,
};
inline constexpr int kNumWaves = 7;

class CWaveTables {
public:
    static constexpr int kNumNotes = 128;
    static constexpr int kMinPeriod = 1024;        // samples per cycle from note 28 up
    static constexpr int kCycleTableSize = 179466; // all per-note cycles back to back
    static constexpr int kNumBands = 11;           // octave bands of the harmonics waves
    static constexpr int kBandTableSize = 4096;
    static constexpr int kSineSize = 65536;
    static constexpr float kSinePeak = 0.7f;
    static constexpr float kSawPeak = 0.3532f;    // largest value of every Saw cycle
    static constexpr float kSquarePeak = 0.2500f; // largest magnitude of every Square cycle

    // Builds every table (some tens of milliseconds). Prefer instance().
    CWaveTables();

    // One immutable set shared by all engines of the process, built on first use (thread-safe).
    static const CWaveTables& instance();

    // Note frequency in Hz (A4 = note 69 = 440 Hz); notes above 127 continue the same series.
    float noteFrequency(int note) const noexcept { return m_fNoteFrequency[note]; }
    static float extendedNoteFrequency(int note) noexcept;
    int band(int note) const noexcept { return note / 12; }
    int period(int note) const noexcept { return m_nPeriod[note]; }
    int offset(int note) const noexcept { return m_nOffset[note]; }

    // Saw (wave 0) or Square (wave 1): the table of all per-note cycles.
    const float* cycles(int wave) const noexcept {
        return wave == kWaveSquare ? m_fSquare.data() : m_fSaw.data();
    }
    // Harmonics 2..5 (wave 2..5): the 4096-sample table of octave band 0..10.
    const float* bandTable(int wave, int band) const noexcept {
        return m_fHarmonics[static_cast<std::size_t>(wave - kWaveHarmonics2)].data() +
               static_cast<std::size_t>(band) * kBandTableSize;
    }
    // 0.7·sin(2πi/65536), shared by the sine wave and the LFOs.
    const float* sine() const noexcept { return m_fSine.data(); }

private:
    std::array<float, kNumNotes> m_fNoteFrequency{};
    std::array<int, kNumNotes> m_nPeriod{};
    std::array<int, kNumNotes> m_nOffset{};
    std::vector<float> m_fSaw;
    std::vector<float> m_fSquare;
    std::array<std::vector<float>, 4> m_fHarmonics; // 11 bands × 4096 each
    std::vector<float> m_fSine;
};

// 183,100 samples of uniform noise in −1..+1, cycled by the noise source.
class CNoiseTable {
public:
    static constexpr int kSize = 183100;
    explicit CNoiseTable(std::uint32_t seed);
    float next() noexcept {
        const float x = m_fNoise[static_cast<std::size_t>(m_nPosition)];
        if (++m_nPosition == kSize) m_nPosition = 0;
        return x;
    }
    void rewind() noexcept { m_nPosition = 0; }
    const std::vector<float>& samples() const noexcept { return m_fNoise; }

private:
    std::vector<float> m_fNoise;
    int m_nPosition = 0;
};

} // namespace quillon

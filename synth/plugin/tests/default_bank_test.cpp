// The shipped bank ("default.fxb", made from tools/quillon_default_bank.txt) played as a user
// meets it: every program at every common sample rate, and one phrase through all 128.
#include "quillon_plugin/plugin.h"
#include "signal_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace quillon {
namespace {

namespace fs = std::filesystem;

// A plug-in (no host, fixed random seed) holding the shipped bank.
class ShippedBank : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("quillon_bank_" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        m_plugin = std::make_unique<CQuillonPlugin>(nullptr, m_folder, 1);
        std::ifstream in(QUILLON_DEFAULT_BANK_PATH, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        ASSERT_TRUE(m_plugin->applyBankFile(bytes));
        ASSERT_NE(m_plugin->engine().getProgramNameIndexed(0).value_or("---"), "---");
    }
    void TearDown() override {
        m_plugin.reset();
        fs::remove_all(m_folder);
    }

    void start(int program, float rate) {
        m_bFinite = true;
        m_plugin->dispatcher(vst2::effSetSampleRate, 0, 0, nullptr, rate);
        m_plugin->dispatcher(vst2::effSetProgram, 0, program, nullptr, 0.0f);
        m_plugin->engine().reset();
    }
    std::string name(int program) const {
        return m_plugin->engine().getProgramNameIndexed(program).value_or("");
    }
    // Renders n frames after sending the notes (status, note, velocity) at the block start;
    // appends the mono sum (left + right)/2 and tracks the peak of either side.
    void play(std::vector<std::array<int, 3>> notes, int n, std::vector<float>& mono, float& peak) {
        for (const auto& m : notes)
            m_plugin->engine().queueMidiEvent(static_cast<std::uint8_t>(m[0]),
                                              static_cast<std::uint8_t>(m[1]),
                                              static_cast<std::uint8_t>(m[2]), 0);
        float left[256], right[256];
        float* outputs[2] = {left, right};
        for (int done = 0; done < n;) {
            const int block = std::min(256, n - done);
            m_plugin->processReplacing(nullptr, outputs, block);
            for (int i = 0; i < block; ++i) {
                for (float v : {left[i], right[i]}) {
                    if (!std::isfinite(v))
                        m_bFinite = false;
                    else
                        peak = std::max(peak, std::fabs(v));
                }
                mono.push_back(0.5f * (left[i] + right[i]));
            }
            done += block;
        }
    }

    fs::path m_folder;
    std::unique_ptr<CQuillonPlugin> m_plugin;
    bool m_bFinite = true; // every sample since start()
};

struct Peak {
    double frequency = 0.0;  // Hz, interpolated between bins
    double prominence = 0.0; // peak magnitude over the median magnitude of the searched band
};

// The strongest spectral peak between lo and hi Hz.
Peak strongestPeak(const std::vector<double>& m, double binHz, double lo, double hi) {
    const auto first = static_cast<std::size_t>(std::ceil(lo / binHz));
    const auto last = std::min(m.size() - 2, static_cast<std::size_t>(hi / binHz));
    std::size_t best = first;
    for (std::size_t i = first; i <= last; ++i)
        if (m[i] > m[best]) best = i;
    // Parabola through the log magnitudes of the peak bin and its neighbours.
    const double l = std::log(m[best - 1] + 1e-30), c = std::log(m[best] + 1e-30),
                 r = std::log(m[best + 1] + 1e-30);
    const double d = l - 2 * c + r;
    const double offset = d < 0 ? 0.5 * (l - r) / d : 0.0;
    std::vector<double> band(m.begin() + std::ptrdiff_t(first),
                             m.begin() + std::ptrdiff_t(last) + 1);
    std::nth_element(band.begin(), band.begin() + std::ptrdiff_t(band.size() / 2), band.end());
    return {(double(best) + offset) * binHz, m[best] / (band[band.size() / 2] + 1e-30)};
}

// Every program, at every common rate: a held A4 and its release stay finite, and the strongest
// partial of a pitched program lies where it lies at 44.1 kHz, the rate the wave tables are
// made for. (Below about 40 kHz a fixed 20 kHz filter limit lies above Nyquist.)
TEST_F(ShippedBank, EveryProgramStaysFiniteAndInTuneAtEveryRate) {
    const float rates[] = {44100.0f, 22050.0f, 32000.0f, 48000.0f, 96000.0f, 192000.0f};
    int pitched = 0;
    for (int p = 0; p < kNumPrograms; ++p) {
        double reference = 0.0;
        for (float rate : rates) {
            start(p, rate);
            std::vector<float> mono;
            float peak = 0.0f;
            play({{0x90, 69, 100}}, int(0.4f * rate), mono, peak);
            play({{0x80, 69, 0}}, int(0.25f * rate), mono, peak);
            ASSERT_TRUE(m_bFinite) << name(p) << " at " << rate << " Hz";

            // A quarter second of the held note from 0.1 s on, while plucks still sound (later
            // the reverb's comb lines, whose lengths follow the rate, stand out).
            const auto length = std::size_t(0.25f * rate);
            std::size_t n = 1;
            while (n < 4 * length)
                n *= 2;
            const std::vector<double> m =
                test::hannSpectrum(mono.data() + std::size_t(0.1f * rate), length, n);
            const double binHz = rate / double(n);
            if (rate == 44100.0f) {
                const Peak found = strongestPeak(m, binHz, 60.0, 2000.0);
                // A pitched program has a partial that stands out, near a harmonic of the
                // played note or of its sub-octaves (the fundamental, third or fifth harmonic,
                // octaves apart). Noise programs, including a resonance sweeping through noise,
                // are not tuned and are left out.
                bool steady = false;
                for (double h : {1.0, 3.0, 5.0})
                    for (double octave = 0.125; octave <= 2.0; octave *= 2.0)
                        steady =
                            steady ||
                            std::fabs(std::log2(found.frequency / (440.0 * h * octave))) < 0.05;
                steady = steady && found.prominence >= 30.0;
                reference = steady ? found.frequency : 0.0;
                pitched += reference > 0.0;
                continue;
            }
            if (reference == 0.0) continue;
            const Peak found = strongestPeak(m, binHz, reference * 0.97, reference * 1.03);
            EXPECT_NEAR(1200.0 * std::log2(found.frequency / reference), 0.0, 15.0)
                << name(p) << " at " << rate << " Hz: " << found.frequency << " Hz against "
                << reference << " Hz at 44.1 kHz";
        }
    }
    std::printf("pitched programs compared at every rate: %d of 128\n", pitched);
    EXPECT_GE(pitched, 110);
}

// One ordinary phrase (eight notes up and down an octave and a held note, velocities 90 to 127)
// through all 128 programs at 44.1 kHz: none goes past full scale, and their loudness (RMS over
// the phrase and one second after it) lies within 12 dB.
TEST_F(ShippedBank, OnePhrasePeaksBelowFullScaleAndLevelsLieWithin12Db) {
    struct Level {
        double peakDb, rmsDb;
    };
    std::vector<Level> levels;
    constexpr float kRate = 44100.0f;
    const int notes[][2] = {{48, 100}, {55, 90}, {60, 110}, {63, 100},
                            {67, 120}, {63, 90}, {60, 100}, {55, 110}};
    for (int p = 0; p < kNumPrograms; ++p) {
        start(p, kRate);
        std::vector<float> mono;
        float peak = 0.0f;
        for (const auto& [note, velocity] : notes) {
            play({{0x90, note, velocity}}, int(0.25f * kRate), mono, peak);
            play({{0x80, note, 0}}, int(0.05f * kRate), mono, peak);
        }
        play({{0x90, 60, 127}}, int(1.0f * kRate), mono, peak);
        play({{0x80, 60, 0}}, int(1.0f * kRate), mono, peak);
        ASSERT_TRUE(m_bFinite) << name(p);
        double energy = 0.0;
        for (float v : mono)
            energy += double(v) * v;
        levels.push_back({20.0 * std::log10(double(peak) + 1e-12),
                          10.0 * std::log10(energy / double(mono.size()) + 1e-24)});
        EXPECT_LE(levels.back().peakDb, 0.0) << name(p);
    }
    const auto [quietest, loudest] =
        std::minmax_element(levels.begin(), levels.end(),
                            [](const Level& a, const Level& b) { return a.rmsDb < b.rmsDb; });
    const auto [lowPeak, highPeak] =
        std::minmax_element(levels.begin(), levels.end(),
                            [](const Level& a, const Level& b) { return a.peakDb < b.peakDb; });
    std::printf("peaks %.1f to %.1f dBFS; RMS %.1f dB (%s) to %.1f dB (%s)\n", lowPeak->peakDb,
                highPeak->peakDb, quietest->rmsDb, name(int(quietest - levels.begin())).c_str(),
                loudest->rmsDb, name(int(loudest - levels.begin())).c_str());
    EXPECT_LE(loudest->rmsDb - quietest->rmsDb, 12.0);
    if (std::getenv("QUILLON_BANK_LEVELS"))
        for (int p = 0; p < kNumPrograms; ++p)
            std::printf("LEVEL %d\t%.2f\t%.2f\t%s\n", p, levels[std::size_t(p)].peakDb,
                        levels[std::size_t(p)].rmsDb, name(p).c_str());
}

} // namespace
} // namespace quillon

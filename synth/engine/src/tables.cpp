#include "quillon/tables.h"

#include "cycle_synthesis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillon {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNyquist44k = 22050.0; // every table is band-limited for 44.1 kHz playback

// Partials weaker than this (relative to the fundamental) lie below the resolution of the float
// tables and are left out.
constexpr double kNegligible = 1e-9;

double degrees(double d) {
    return d * kPi / 180.0;
}

// Gentle high-partial roll-off of the analog-style waves: 0.924/h at h = 12 falls to 0.83/h at
// h = 100 and 0.60/h at h = 200, a Gaussian in h with σ = 305 partials.
double rollOff(int h) {
    return std::exp(-(static_cast<double>(h) * h - 144.0) / (305.0 * 305.0));
}

// Saw: a falling ramp whose upward jump lies at about 65% of the cycle, its low partials softened
// like a high-passed analog wave (the first twelve measured, the rest following the trend).
Partial sawPartial(int h) {
    static constexpr double kAmp[12] = {1.0,    0.505, 0.3232, 0.2377, 0.1871, 0.1558,
                                        0.1322, 0.116, 0.1027, 0.0924, 0.0838, 0.077};
    static constexpr double kPhase[12] = {159.6, -98.8, 20.3, 141.6, -94.7, 28.5,
                                          152.7, -83.4, 40.8, 164.6, -70.9, 53.0};
    if (h <= 12) return {h, kAmp[h - 1], degrees(kPhase[h - 1])};
    return {h, 0.924 / h * rollOff(h), degrees(53.0 + 124.3 * (h - 12))};
}

// Square: a pulse of 46.39% duty with the same softening. Above the twelfth partial the pulse
// series continues: amplitude 0.9236·|sin(πhd)|/h and the phase of a pulse starting at 0, plus
// the small phase lead of the high-pass (atan(0.6/h)).
Partial squarePartial(int h) {
    static constexpr double kAmp[12] = {1.0,    0.1076, 0.2929, 0.1003, 0.154,  0.0948,
                                        0.0912, 0.089,  0.0531, 0.0818, 0.0269, 0.0737};
    static constexpr double kPhase[12] = {37.9, -56.5, 25.6, -55.0, 35.1, -45.5,
                                          46.3, -34.3, 57.5, -22.4, 67.7, -10.3};
    if (h <= 12) return {h, kAmp[h - 1], degrees(kPhase[h - 1])};
    constexpr double kDuty = 0.4639;
    const double s = std::sin(kPi * h * kDuty);
    double phase = 90.0 - 180.0 * h * kDuty + (s < 0 ? 180.0 : 0.0);
    phase += std::atan(0.6 / h) * 180.0 / kPi;
    return {h, 0.9236 * std::fabs(s) / h * rollOff(h), degrees(phase)};
}

// Removes the mean and scales so that the largest value (or magnitude) equals peak.
void normalise(std::vector<double>& x, double peak, bool byMagnitude) {
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= static_cast<double>(x.size());
    double largest = 0;
    for (double& v : x) {
        v -= mean;
        largest = std::max(largest, byMagnitude ? std::fabs(v) : v);
    }
    if (largest > 0)
        for (double& v : x)
            v *= peak / largest;
}

// Harmonics 2: sine partials at h ≡ 1 (mod 5), cosine partials in the other classes.
Partial harmonics2Partial(int h) {
    switch (h) {
    case 1:
        return {1, 0.2799, degrees(12.1)};
    case 2:
        return {2, 0.0275, kPi / 2};
    case 3:
        return {3, 0.0611, kPi / 2};
    case 4:
        return {4, 0.0412, -kPi / 2};
    case 5:
        return {5, 0.0069, -kPi / 2};
    default:
        break;
    }
    switch (h % 5) {
    case 1:
        return {h, 0.2803 / h, 0.0};
    case 2:
        return {h, 0.041 / h, kPi / 2};
    case 3:
        return {h, 0.173 / h, kPi / 2};
    case 4:
        return {h, 0.173 / h, -kPi / 2};
    default:
        return {h, 0.040 / h, -kPi / 2};
    }
}

} // namespace

float CWaveTables::extendedNoteFrequency(int note) noexcept {
    const float semitone = std::pow(2.0f, 1.0f / 12.0f);
    float f = 6.875f * std::pow(2.0f, 3.0f / 12.0f);
    for (int n = 0; n < note; ++n)
        f *= semitone;
    return f;
}

CWaveTables::CWaveTables() {
    const float semitone = std::pow(2.0f, 1.0f / 12.0f);
    m_fNoteFrequency[0] = 6.875f * std::pow(2.0f, 3.0f / 12.0f);
    for (int n = 1; n < kNumNotes; ++n)
        m_fNoteFrequency[n] = m_fNoteFrequency[n - 1] * semitone;

    int offset = 0;
    for (int n = 0; n < kNumNotes; ++n) {
        m_nPeriod[n] = std::max(kMinPeriod, static_cast<int>(44100.0f / m_fNoteFrequency[n]));
        m_nOffset[n] = offset;
        offset += m_nPeriod[n];
    }
    // Two guard samples past the last cycle keep a stray read inside the buffer.
    m_fSaw.assign(static_cast<std::size_t>(offset) + 2, 0.0f);
    m_fSquare.assign(static_cast<std::size_t>(offset) + 2, 0.0f);

    CCycleSynthesiser synthesiser;
    std::vector<double> cycle;
    std::vector<Partial> partials;
    // Note by note, so that both waves of a cycle length follow each other.
    for (int n = 0; n < kNumNotes; ++n) {
        for (int wave = kWaveSaw; wave <= kWaveSquare; ++wave) {
            std::vector<float>& table = wave == kWaveSaw ? m_fSaw : m_fSquare;
            // Only partials at or below 22050 Hz for this note.
            const int count = static_cast<int>(kNyquist44k / m_fNoteFrequency[n]);
            partials.clear();
            for (int h = 1; h <= count; ++h) {
                const Partial p = wave == kWaveSaw ? sawPartial(h) : squarePartial(h);
                if (p.amplitude >= kNegligible) partials.push_back(p);
            }
            cycle.assign(static_cast<std::size_t>(m_nPeriod[n]), 0.0);
            synthesiser.addPartials(cycle, partials);
            normalise(cycle, wave == kWaveSaw ? kSawPeak : kSquarePeak, wave == kWaveSquare);
            std::transform(cycle.begin(), cycle.end(), table.begin() + m_nOffset[n],
                           [](double v) { return float(v); });
        }
    }

    // Harmonics 2..5: band b serves notes 12b..12b+11 and keeps the partials below 22050 Hz
    // for the note one octave above the band's lowest note.
    static constexpr double kHarmonicsAmplitude[3] = {0.25721, 0.28120, 0.34580}; // k = 3, 4, 5
    for (int w = 0; w < 4; ++w) {
        m_fHarmonics[static_cast<std::size_t>(w)].assign(
            static_cast<std::size_t>(kNumBands) * kBandTableSize, 0.0f);
        for (int b = 0; b < kNumBands; ++b) {
            const int limit =
                std::max(1, static_cast<int>(kNyquist44k / extendedNoteFrequency(12 * b + 12)));
            partials.clear();
            if (w == 0) {
                for (int h = 1; h <= limit; ++h)
                    partials.push_back(harmonics2Partial(h));
            } else {
                const int k = w + 2;
                for (int h = 1; h <= limit; h += k)
                    partials.push_back({h, kHarmonicsAmplitude[w - 1] / h, 0.0});
            }
            cycle.assign(kBandTableSize, 0.0);
            synthesiser.addPartials(cycle, partials);
            std::transform(cycle.begin(), cycle.end(),
                           m_fHarmonics[static_cast<std::size_t>(w)].begin() +
                               static_cast<std::ptrdiff_t>(b) * kBandTableSize,
                           [](double v) { return float(v); });
        }
    }

    m_fSine.resize(kSineSize);
    for (int i = 0; i < kSineSize; ++i)
        m_fSine[static_cast<std::size_t>(i)] =
            static_cast<float>(kSinePeak * std::sin(2.0 * kPi * i / kSineSize));
}

const CWaveTables& CWaveTables::instance() {
    static const CWaveTables tables;
    return tables;
}

CNoiseTable::CNoiseTable(std::uint32_t seed) : m_fNoise(kSize) {
    CRandom random(seed);
    for (float& v : m_fNoise)
        v = static_cast<float>(random.next() - 16384) / 16384.0f;
}

} // namespace quillon

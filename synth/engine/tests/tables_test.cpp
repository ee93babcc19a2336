// Note, wave, sine and noise tables, checked by their spectra.
#include "../src/cycle_synthesis.h"
#include "quillon/tables.h"
#include "signal_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace quillon {
namespace {

// Every test reads the one shared instance.
const CWaveTables& tables() {
    return CWaveTables::instance();
}

// Converts the tabled phases from degrees to radians.
constexpr double kDeg = std::numbers::pi / 180.0;

// The transform-based synthesis equals the plain sum of sines for power-of-two
// and other lengths, partials past the cycle length wrapping round; one
// synthesiser serves lengths that repeat and change.
TEST(QuillonWaveTables, CycleSynthesisEqualsTheSumOfItsPartials) {
    CCycleSynthesiser synthesiser;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The lengths cover a power of two, non-powers, a repeated length (the same synthesiser used
    // twice at 5394), and the tiny lengths 7 and 1. SCOPED_TRACE tags any failure with n.
    for (int n : {1024, 5394, 5394, 1000, 7, 4096, 1}) {
        SCOPED_TRACE(n);
        std::vector<Partial> partials;
        // Harmonics past n wrap: n+3 lands on 3, and 2n gives the constant sin(phase). For n = 1,
        // n/2 and n−1 are 0, so std::max raises them to 1. Amplitudes fall as 1/h and phases lie
        // in [0, 6.28).
        for (int h : {1, 2, 3, 5, 17, n / 2, n - 1, n + 3, 2 * n})
            partials.push_back({std::max(h, 1), unit(rng) / std::max(h, 1), 6.28 * unit(rng)});
        // Prefilled with 0.25 to prove that addPartials adds to the buffer rather than overwriting
        // it.
        std::vector<double> got(std::size_t(n), 0.25);
        synthesiser.addPartials(got, partials);
        double worst = 0;
        for (int i = 0; i < n; ++i) {
            double sum = 0.25; // added to what was there
            for (const Partial& p : partials)
                sum += p.amplitude * std::sin(2 * std::numbers::pi * double(p.h) * i / n + p.phase);
            worst = std::max(worst, std::fabs(got[std::size_t(i)] - sum));
        }
        EXPECT_LT(worst, 1e-12);
    }
}

TEST(QuillonNoteTables, FrequenciesAndCycleLayout) {
    const CWaveTables& t = tables();
    // Equal temperament around A4: 440·2^((n−69)/12) gives 8.1758 for note 0 and 12543.85 for note
    // 127.
    EXPECT_NEAR(t.noteFrequency(0), 8.1758, 1e-4);
    EXPECT_NEAR(t.noteFrequency(69), 440.0, 0.01); // single-precision series
    EXPECT_NEAR(t.noteFrequency(127), 12543.85, 0.1);
    // Only the two end notes' bands are checked here.
    EXPECT_EQ(t.band(11), 0);
    EXPECT_EQ(t.band(127), 10);
    EXPECT_EQ(t.period(28), 1070); // 41.2 Hz: the last note longer than the minimum
    EXPECT_EQ(t.period(29), 1024);
    // The lowest note's period is 44100/f truncated by the cast.
    EXPECT_EQ(t.period(0), static_cast<int>(44100.0f / t.noteFrequency(0)));
    // The cycles are packed end to end, so the last one ends exactly at the table size, and the
    // loop checks each offset follows its predecessor.
    EXPECT_EQ(t.offset(127) + t.period(127), CWaveTables::kCycleTableSize);
    for (int n = 1; n < 128; ++n)
        ASSERT_EQ(t.offset(n), t.offset(n - 1) + t.period(n - 1));
}

// The first twelve partials of the measured Saw and Square spectra (amplitude relative to the
// fundamental, phase as a sine in degrees).
struct TabledPartial {
    double amplitude;
    double phase;
};
constexpr TabledPartial kSaw[12] = {{1.0, 159.6},    {0.505, -98.8},  {0.3232, 20.3},
                                    {0.2377, 141.6}, {0.1871, -94.7}, {0.1558, 28.5},
                                    {0.1322, 152.7}, {0.116, -83.4},  {0.1027, 40.8},
                                    {0.0924, 164.6}, {0.0838, -70.9}, {0.077, 53.0}};
constexpr TabledPartial kSquare[12] = {{1.0, 37.9},     {0.1076, -56.5}, {0.2929, 25.6},
                                       {0.1003, -55.0}, {0.154, 35.1},   {0.0948, -45.5},
                                       {0.0912, 46.3},  {0.089, -34.3},  {0.0531, 57.5},
                                       {0.0818, -22.4}, {0.0269, 67.7},  {0.0737, -10.3}};

// std::remainder folds the difference into [−π, π]. Measured 179° against expected −179° differs
// by 358°, which folds to −2°.
double phaseError(double measured, double expectedDeg) {
    return std::remainder(measured - expectedDeg * kDeg, 2.0 * std::numbers::pi);
}

TEST(QuillonWaveTables, SawAndSquareFollowTheirSpectraForNote60) {
    const CWaveTables& t = tables();
    const int note = 60;
    const int period = t.period(note);
    const int limit = static_cast<int>(22050.0 / t.noteFrequency(note)); // 84 partials
    for (int wave : {kWaveSaw, kWaveSquare}) {
        SCOPED_TRACE(wave == kWaveSaw ? "Saw" : "Square");
        const float* cycle = t.cycles(wave) + t.offset(note);
        const TabledPartial* expected = wave == kWaveSaw ? kSaw : kSquare;
        // Amplitudes are compared as ratios to the fundamental, so the table's overall scale does
        // not matter.
        const double fundamental = test::cyclePartial(cycle, period, 1).amplitude;
        for (int h = 1; h <= 12; ++h) {
            const test::PartialMeasure p = test::cyclePartial(cycle, period, h);
            // The tolerance is 5% of each tabled amplitude, and phases must match within one
            // degree.
            EXPECT_NEAR(p.amplitude / fundamental, expected[h - 1].amplitude,
                        0.05 * expected[h - 1].amplitude)
                << "partial " << h;
            EXPECT_NEAR(phaseError(p.phase, expected[h - 1].phase), 0.0, 1.0 * kDeg)
                << "partial " << h;
        }
        // Nothing above 22050 Hz for this note, nothing at DC.
        double above = 0;
        // Scans every harmonic above the limit up to half the period, the highest a cycle of that
        // length can hold.
        for (int h = limit + 1; h < period / 2; ++h)
            above = std::max(above, test::cyclePartial(cycle, period, h).amplitude);
        EXPECT_LT(above, 1e-5 * fundamental);
        // The limit partial itself must still be present, so the band edge is not set too low.
        EXPECT_GT(test::cyclePartial(cycle, period, limit).amplitude, 1e-3 * fundamental);
    }
}

TEST(QuillonWaveTables, EveryCycleHasZeroMeanAndItsPeak) {
    const CWaveTables& t = tables();
    for (int n = 0; n < 128; ++n) {
        for (int wave : {kWaveSaw, kWaveSquare}) {
            const float* c = t.cycles(wave) + t.offset(n);
            const int p = t.period(n);
            double mean = 0;
            // These starts are beaten by any sample inside [−1, 1].
            float top = -1, bottom = 1;
            for (int i = 0; i < p; ++i) {
                mean += c[i];
                top = std::max(top, c[i]);
                bottom = std::min(bottom, c[i]);
            }
            EXPECT_NEAR(mean / p, 0.0, 1e-6) << n;
            // Saw is checked by its positive peak; Square by the larger of its peak and the depth
            // of its trough.
            if (wave == kWaveSaw)
                EXPECT_NEAR(top, 0.3532f, 1e-5) << n;
            else
                EXPECT_NEAR(std::max(top, -bottom), 0.25f, 1e-5) << n;
        }
    }
}

TEST(QuillonWaveTables, LowestNoteIsBandLimitedToo) {
    const CWaveTables& t = tables();
    const int note = 0, period = t.period(note);
    const int limit = static_cast<int>(22050.0 / t.noteFrequency(note));
    const float* c = t.cycles(kWaveSaw) + t.offset(note);
    const double fundamental = test::cyclePartial(c, period, 1).amplitude;
    // Checks just past the limit, a little further, and the harmonic just below half the period.
    for (int h : {limit + 1, limit + 3, period / 2 - 1})
        EXPECT_LT(test::cyclePartial(c, period, h).amplitude, 1e-5 * fundamental) << h;
}

TEST(QuillonWaveTables, SawHigherPartialsFollowTheTrend) {
    const CWaveTables& t = tables();
    const int note = 24; // 32.7 Hz: partials up to 674
    const float* c = t.cycles(kWaveSaw) + t.offset(note);
    const int period = t.period(note);
    const double a1 = test::cyclePartial(c, period, 1).amplitude;
    struct Case {
        int h;
        double hTimesAmplitude;
    };
    // An ideal 1/h series would give 1 for every h; the products show how far this saw falls below
    // that at 13, 100 and 200.
    for (const Case& k : {Case{13, 0.92}, Case{100, 0.83}, Case{200, 0.60}})
        EXPECT_NEAR(test::cyclePartial(c, period, k.h).amplitude / a1 * k.h, k.hTimesAmplitude,
                    0.03)
            << k.h;
    // The jump lies near 65% of the cycle: the largest rise between neighbouring samples.
    int jump = 0;
    float rise = 0;
    // Strict > keeps the first of equal largest rises.
    for (int i = 1; i < period; ++i)
        if (c[i] - c[i - 1] > rise) rise = c[i] - c[i - 1], jump = i;
    EXPECT_NEAR(double(jump) / period, 0.65, 0.02);
}

TEST(QuillonWaveTables, HarmonicsBandsKeepTheirPartialsAndPeaks) {
    const CWaveTables& t = tables();
    const auto peak = [](const float* table) {
        float m = 0;
        for (int i = 0; i < CWaveTables::kBandTableSize; ++i)
            m = std::max(m, std::fabs(table[i]));
        return m;
    };
    for (int wave : {kWaveHarmonics3, kWaveHarmonics4, kWaveHarmonics5})
        EXPECT_NEAR(peak(t.bandTable(wave, 0)), 0.7063, 0.001) << wave;
    EXPECT_NEAR(peak(t.bandTable(kWaveHarmonics2, 0)), 0.928, 0.01);

    // Harmonics 3 holds partials 1, 4, 7, ... with amplitude 0.25721/h.
    const float* h3 = t.bandTable(kWaveHarmonics3, 0);
    // h % 3 == 1 selects partials 1, 4, 7 and 10; the others must be zero.
    for (int h = 1; h <= 10; ++h) {
        const double a = test::cyclePartial(h3, CWaveTables::kBandTableSize, h).amplitude;
        EXPECT_NEAR(a, h % 3 == 1 ? 0.25721 / h : 0.0, 1e-4) << h;
    }
    // Band b stops at the partial limit of note 12b + 12; band 10 is a pure fundamental.
    for (int b : {4, 10}) {
        const float* table = t.bandTable(kWaveHarmonics2, b);
        // For b = 10, note 132 lies past 127, hence extendedNoteFrequency. 22050 divided by about
        // 16744 Hz truncates to 1, so only the fundamental remains. std::max keeps at least 1.
        const int limit = std::max(
            1, static_cast<int>(22050.0 / CWaveTables::extendedNoteFrequency(12 * b + 12)));
        double above = 0;
        // Checks the 39 harmonics past the limit.
        for (int h = limit + 1; h < limit + 40; ++h)
            above = std::max(above,
                             test::cyclePartial(table, CWaveTables::kBandTableSize, h).amplitude);
        EXPECT_LT(above, 1e-6) << "band " << b;
        // The fundamental has the same amplitude in every band.
        EXPECT_NEAR(test::cyclePartial(table, CWaveTables::kBandTableSize, 1).amplitude, 0.2799,
                    1e-4);
    }
}

TEST(QuillonSineAndNoise, RangesAndReproducibility) {
    const float* sine = tables().sine();
    // The peak at 16384 and the trough at 49152 give an amplitude of 0.7.
    EXPECT_FLOAT_EQ(sine[16384], 0.7f);
    EXPECT_FLOAT_EQ(sine[49152], -0.7f);
    EXPECT_EQ(sine[0], 0.0f);

    // The same seed repeats its samples exactly; a different seed changes them.
    CNoiseTable a(99), b(99), c(100);
    EXPECT_EQ(a.samples(), b.samples());
    EXPECT_NE(a.samples(), c.samples());
    double mean = 0;
    for (float v : a.samples()) {
        // Every entry lies in [−1, 1).
        ASSERT_GE(v, -1.0f);
        ASSERT_LT(v, 1.0f);
        mean += v;
    }
    EXPECT_NEAR(mean / CNoiseTable::kSize, 0.0, 0.01);
    // The source cycles through all entries.
    for (int i = 0; i < CNoiseTable::kSize; ++i)
        a.next();
    // After kSize calls, the next value is entry 0 again, so the source wraps exactly at kSize.
    EXPECT_EQ(a.next(), a.samples()[0]);
}

} // namespace
} // namespace quillon

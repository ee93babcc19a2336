/*
 * Measures rendered test audio and drives the engine for the tests. Frequency comes from
 * interpolated upward zero crossings, from a Hann-windowed DFT at one frequency (which
 * peakFrequency scans over a range), or from a radix-2 FFT spectrum, while cyclePartial reads one
 * harmonic of a single exact cycle. rms and allFinite summarise a buffer. renderStereo and
 * renderLeft fill buffers through processReplacing block by block, and noteOn and noteOff send
 * note messages straight to the engine. No function keeps state between calls.
 */
#include "signal_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace quillon::test {

double zeroCrossingFrequency(const std::vector<float>& x, double sampleRate) {
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Linear interpolation of the crossing time. For x[i-1] = -0.25 and x[i] = 0.75, t =
            // (i-1) + (-0.25)/(-1.0) = i - 0.75. The denominator is always negative, never zero,
            // because x[i-1] < 0 <= x[i].
            const double t = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (count == 0) first = t;
            last = t;
            ++count;
        }
    }
    // Fewer than two crossings span no whole cycle. Otherwise, 3 crossings at samples 10 and 210
    // give 2 cycles in 200 samples, so 2·44100/200 = 441 Hz.
    if (count < 2) return 0.0;
    return (count - 1) * sampleRate / (last - first);
}

double dftMagnitude(const std::vector<float>& x, double freq, double sampleRate) {
    // Rotating phasors for the analysis frequency and the Hann window (double precision keeps
    // the recursion accurate over a few hundred thousand samples).
    const double n = static_cast<double>(x.size());
    // w is the per-sample phase step of the analysis frequency; v is the step that carries the
    // Hann window once over the whole buffer.
    const double w = 2.0 * std::numbers::pi * freq / sampleRate;
    const double v = 2.0 * std::numbers::pi / n;
    double zr = 1, zi = 0, hr = 1, hi = 0;
    // The negative sine makes z turn as e^{-iwk}. h starts at 1, so the window 0.5 − 0.5·hr starts
    // at 0.
    const double cr = std::cos(w), ci = -std::sin(w), wr = std::cos(v), wi = std::sin(v);
    double re = 0, im = 0, windowSum = 0;
    for (float sample : x) {
        const double hann = 0.5 - 0.5 * hr;
        re += hann * sample * zr;
        im += hann * sample * zi;
        windowSum += hann;
        // Complex multiplications advance both phasors one sample; the temporaries keep the old
        // real parts for the imaginary updates.
        const double tr = zr * cr - zi * ci;
        zi = zr * ci + zi * cr;
        zr = tr;
        const double ur = hr * wr - hi * wi;
        hi = hr * wi + hi * wr;
        hr = ur;
    }
    // A sine of amplitude a at freq sums to about a/2 times the window sum, so this returns a.
    return 2.0 * std::hypot(re, im) / windowSum;
}

std::vector<double> hannSpectrum(const float* x, std::size_t length, std::size_t n) {
    // Entries past length stay zero as padding, so length must not exceed n.
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < length; ++i)
        a[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(length)));
    // Bit-reversal permutation: j is kept as the bit reverse of i by clearing its leading set bits
    // and setting the next zero. For n = 8, i = 1, 2, 3 give j = 4, 2, 6. Swapping only when i < j
    // swaps each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Butterfly stages of length 2, 4, … n, with the twiddle t stepping by e^{-2πi/len}.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (std::size_t s = 0; s < n; s += len) {
            std::complex<double> t = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, t *= w) {
                const std::complex<double> v = a[s + k + len / 2] * t;
                a[s + k + len / 2] = a[s + k] - v;
                a[s + k] += v;
            }
        }
    }
    // Only bins 0..n/2 are kept; for real input the upper half mirrors them.
    std::vector<double> m(n / 2 + 1);
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = std::abs(a[i]);
    return m;
}

double peakFrequency(const std::vector<float>& x, double sampleRate, double lo, double hi,
                     double step) {
    // The -1 start lets the first frequency win. Strict > keeps the lowest of equal peaks, and
    // when lo > hi, lo is returned.
    double best = lo, bestMagnitude = -1;
    for (double f = lo; f <= hi; f += step) {
        const double m = dftMagnitude(x, f, sampleRate);
        if (m > bestMagnitude) bestMagnitude = m, best = f;
    }
    return best;
}

// Correlates the cycle with sin and cos of harmonic h. For cycle[i] = sin(2πi/period + φ) and h =
// 1, re = period/2·cosφ and im = period/2·sinφ, giving amplitude 1 and phase φ.
PartialMeasure cyclePartial(const float* cycle, int period, int h) {
    double re = 0, im = 0;
    for (int i = 0; i < period; ++i) {
        const double a = 2.0 * std::numbers::pi * h * i / period;
        re += cycle[i] * std::sin(a);
        im += cycle[i] * std::cos(a);
    }
    // x = A·sin(a + φ) = A·cosφ·sin(a) + A·sinφ·cos(a)
    return {2.0 * std::hypot(re, im) / period, std::atan2(im, re)};
}

double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    // An empty buffer gives 0 instead of dividing by zero.
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

bool allFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

void renderStereo(CQuillonEngine& engine, int n, std::vector<float>& left,
                  std::vector<float>& right, int block) {
    // Both buffers are resized and zeroed before the engine writes into them.
    left.assign(static_cast<std::size_t>(n), 0.0f);
    right.assign(static_cast<std::size_t>(n), 0.0f);
    for (int pos = 0; pos < n; pos += block) {
        // The last block is shorter: n = 1000 with block 512 renders 512 and then 488. block must
        // be at least 1.
        const int count = std::min(block, n - pos);
        engine.processReplacing(left.data() + pos, right.data() + pos, count);
    }
}

std::vector<float> renderLeft(CQuillonEngine& engine, int n, int block) {
    std::vector<float> left, right;
    renderStereo(engine, n, left, right, block);
    return left;
}

void noteOn(CQuillonEngine& engine, int note, int velocity) {
    // Note-on status 0x90, whose low nibble is channel 1.
    engine.handleMidiMessage(0x90, static_cast<std::uint8_t>(note),
                             static_cast<std::uint8_t>(velocity));
}

void noteOff(CQuillonEngine& engine, int note) {
    // Note-off status 0x80 with release velocity 0.
    engine.handleMidiMessage(0x80, static_cast<std::uint8_t>(note), 0);
}

} // namespace quillon::test

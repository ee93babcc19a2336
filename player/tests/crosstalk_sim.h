#pragma once
// Two loudspeakers and a KEMAR head, simulated with the measured responses of
// a SOFA file: each speaker reaches each ear through the head response of its
// direction (libmysofa interpolates between the measured ones), delayed by its
// travel time and attenuated by 1/r. White noise on one input runs through
// the crosstalk filter's real processing path (record loading or design, band
// blending, overlap-save in blocks, 16-bit output) and the speaker feeds are
// sent through the simulated room. Channel separation is the in-band energy
// at the ear the input is meant for over the energy at the other ear.
#include "brennor/crosstalk_design.h"
#include "TransFilter.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace ctsim {

using cd = std::complex<double>;

inline constexpr double kRate = 44100.0;
inline constexpr double kSpeedOfSound = 343.0; // m/s
inline constexpr int kFrames = 1 << 16;        // noise frames per input
inline constexpr int kPoints = 1 << 17;        // analysis transform, with room for the tails
inline constexpr double kBandLow = 700.0;      // Hz, the filter's default band
inline constexpr double kBandHigh = 6000.0;

struct Geometry {
    const char* name;
    float d1; // left speaker distance, m
    float d2; // right speaker distance, m
    int left; // left speaker angle, degrees (negative: left of ahead)
    int right;
};

// Separation in dB, the worse of the two inputs.
struct Separation {
    double plain;    // speakers fed the binaural signal directly
    double filtered; // through the crosstalk filter
    double effort;   // largest gain of the filter from an input to a speaker, dB
    double weakest;  // filtered, in the weakest third of an octave within the band
};

// Forward transform (the design's own).
inline void Fft(std::vector<cd>& x) {
    crosstalk::Transform(x, -1);
}

class Room {
public:
    explicit Room(const std::string& sofaPath) {
        int err = 0;
        m_sofa = mysofa_open_no_norm(sofaPath.c_str(), float(kRate), &m_length, &err);
        if (!m_sofa) throw std::runtime_error("cannot open SOFA file " + sofaPath);
    }
    ~Room() { mysofa_close(m_sofa); }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    // Spectra (kPoints bins) of a speaker at `angle` degrees (positive to the
    // right) and `distance` m to the left [0] and right [1] ear, with the
    // head turned by `headTurn` degrees to the right.
    void SpeakerToEars(int angle, float distance, std::vector<cd> (&ears)[2], double headTurn = 0,
                       int points = kPoints) const {
        // SOFA azimuth counts anticlockwise (90 = left).
        float c[3] = {float(std::fmod(360.0 - (angle - headTurn), 360.0)), 0.0f, 1.4f};
        mysofa_s2c(c);
        std::vector<float> ir[2] = {std::vector<float>(std::size_t(m_length)),
                                    std::vector<float>(std::size_t(m_length))};
        float delay[2] = {0, 0};
        mysofa_getfilter_float(m_sofa, c[0], c[1], c[2], ir[0].data(), ir[1].data(), &delay[0],
                               &delay[1]);
        // Travel time beyond the 1.4 m of the measurement, as a phase; 1/r.
        const double extra = (double(distance) - 1.4) / kSpeedOfSound * kRate;
        for (int e = 0; e < 2; ++e) {
            ears[e].assign(std::size_t(points), 0.0);
            for (int i = 0; i < m_length && i < points; ++i)
                ears[e][std::size_t(i)] = ir[e][std::size_t(i)] / distance;
            Fft(ears[e]);
            for (int k = 0; k < points; ++k) {
                const int f = k <= points / 2 ? k : k - points;
                ears[e][std::size_t(k)] *= std::polar(1.0, -2 * std::numbers::pi * f *
                                                               (extra + delay[e] * kRate) / points);
            }
        }
    }

private:
    MYSOFA_EASY* m_sofa = nullptr;
    int m_length = 0;
};

// Speaker feeds (spectra of kPoints bins) for white noise on input `in` (0
// left, 1 right): through the filter, or straight when filter is null.
// Throws when the output clips.
inline void SpeakerFeeds(CTransFilter* filter, int in, std::vector<cd> (&out)[2]) {
    std::vector<std::int16_t> buffer(2 * kFrames, 0);
    std::uint32_t seed = 12345;
    for (int i = 0; i < kFrames; ++i) {
        // Sum of uniform variates: near Gaussian, bounded to +-4000.
        int v = 0;
        for (int j = 0; j < 4; ++j) {
            seed = seed * 1664525u + 1013904223u;
            v += int(seed >> 22) - 512;
        }
        buffer[std::size_t(2 * i + in)] = std::int16_t(v * 2);
    }
    if (filter) {
        // Silence first, so that the history the processing keeps is empty;
        // then the noise in the player's 16384-byte buffers.
        std::vector<std::int16_t> silence(2 * 4096, 0);
        filter->Process(reinterpret_cast<char*>(silence.data()), int(silence.size() * 2));
        for (std::size_t at = 0; at < buffer.size(); at += 2 * 4096)
            filter->Process(reinterpret_cast<char*>(buffer.data() + at),
                            int(std::min<std::size_t>(2 * 4096, buffer.size() - at) * 2));
    }
    for (int s = 0; s < 2; ++s) {
        out[s].assign(kPoints, 0.0);
        for (int i = 0; i < kFrames; ++i) {
            const std::int16_t v = buffer[std::size_t(2 * i + s)];
            if (v == 32767 || v == -32768) throw std::runtime_error("the output clipped");
            out[s][std::size_t(i)] = double(v);
        }
        Fft(out[s]);
    }
}

// Separation (dB) of input `in` between low and high (Hz) at the ears.
inline double BandSeparation(const std::vector<cd> (&ear)[2], int in, double low = kBandLow,
                             double high = kBandHigh) {
    double direct = 0, cross = 0;
    for (int k = int(std::ceil(low * kPoints / kRate)); k <= int(high * kPoints / kRate); ++k) {
        direct += std::norm(ear[in][std::size_t(k)]);
        cross += std::norm(ear[1 - in][std::size_t(k)]);
    }
    return 10 * std::log10(direct / std::max(cross, 1e-30));
}

// Separation of plain stereo and of the filter set for `g` with unit gain
// and the band given; headTurn moves the listener's head off the design.
inline Separation Measure(const Room& room, CTransFilter& filter, const Geometry& g,
                          double headTurn = 0, int bandStart = 700, int bandEnd = 6000) {
    std::vector<cd> h[2][2]; // [speaker][ear]
    room.SpeakerToEars(g.left, g.d1, h[0], headTurn);
    room.SpeakerToEars(g.right, g.d2, h[1], headTurn);
    filter.Set(1.0f, bandStart, bandEnd, g.d1, g.d2, g.left, g.right, 1);
    Separation result{1e9, 1e9, -1e9, 1e9};
    for (int in = 0; in < 2; ++in) {
        std::vector<cd> plain[2], feeds[2];
        SpeakerFeeds(nullptr, in, plain);
        SpeakerFeeds(&filter, in, feeds);
        std::vector<cd> earsPlain[2], ears[2];
        for (int e = 0; e < 2; ++e) {
            earsPlain[e].assign(kPoints, 0.0);
            ears[e].assign(kPoints, 0.0);
            for (std::size_t k = 0; k < std::size_t(kPoints); ++k) {
                earsPlain[e][k] = h[0][e][k] * plain[0][k] + h[1][e][k] * plain[1][k];
                ears[e][k] = h[0][e][k] * feeds[0][k] + h[1][e][k] * feeds[1][k];
            }
        }
        // Gain of the filter: speaker feed over input, in thirds of an octave.
        for (int s = 0; s < 2; ++s)
            for (double f = 100; f < 16000; f *= 1.26) {
                double num = 0, den = 0;
                for (int k = int(f * kPoints / kRate); k < int(f * 1.26 * kPoints / kRate); ++k) {
                    num += std::norm(feeds[s][std::size_t(k)]);
                    den += std::norm(plain[in][std::size_t(k)]);
                }
                result.effort = std::max(result.effort, 10 * std::log10(num / den));
            }
        for (double f = kBandLow; f * 1.26 <= kBandHigh * 1.01; f *= 1.26)
            result.weakest = std::min(result.weakest, BandSeparation(ears, in, f, f * 1.26));
        result.plain = std::min(result.plain, BandSeparation(earsPlain, in));
        result.filtered = std::min(result.filtered, BandSeparation(ears, in));
    }
    return result;
}

// What the two ears receive from interleaved 16-bit speaker feeds at a
// geometry: [0] left ear, [1] right ear, as many samples as feeds' frames.
inline void EarSignals(const Room& room, const Geometry& g, const std::vector<std::int16_t>& feeds,
                       std::vector<double> (&ears)[2]) {
    const std::size_t frames = feeds.size() / 2;
    int points = 1;
    while (std::size_t(points) < frames + 2048)
        points *= 2;
    std::vector<cd> h[2][2]; // [speaker][ear]
    room.SpeakerToEars(g.left, g.d1, h[0], 0, points);
    room.SpeakerToEars(g.right, g.d2, h[1], 0, points);
    std::vector<cd> x[2];
    for (int s = 0; s < 2; ++s) {
        x[s].assign(std::size_t(points), 0.0);
        for (std::size_t i = 0; i < frames; ++i)
            x[s][i] = feeds[2 * i + std::size_t(s)];
        Fft(x[s]);
    }
    for (int e = 0; e < 2; ++e) {
        std::vector<cd> y(static_cast<std::size_t>(points));
        for (std::size_t k = 0; k < y.size(); ++k)
            y[k] = std::conj(h[0][e][k] * x[0][k] + h[1][e][k] * x[1][k]);
        Fft(y); // the conjugates make this the inverse, times `points`
        ears[e].resize(frames);
        for (std::size_t i = 0; i < frames; ++i)
            ears[e][i] = y[i].real() / points;
    }
}

// Interaural cues of a stretch of two ear signals.
struct Cues {
    double itd; // ms, positive when the left ear hears the sound first
    double ild; // dB, positive when the left ear hears it louder
};

// Cues within low..high Hz (by default the band the crosstalk filter works
// in). ITD: the lag of the largest cross-correlation within +-1 ms, with the
// cross spectrum whitened (phase transform) so that tonal sound, whose plain
// correlation repeats every period, still gives one clear peak. ILD: the
// ratio of the energies.
inline Cues InterauralCues(const double* left, const double* right, std::size_t count,
                           double low = kBandLow, double high = kBandHigh) {
    constexpr int kMaxLag = 44; // 1 ms
    std::size_t points = 1;
    while (points < 2 * count)
        points *= 2;
    std::vector<cd> l(points, 0.0), r(points, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        l[i] = left[i];
        r[i] = right[i];
    }
    Fft(l);
    Fft(r);
    // conj(L) R peaks at the lag by which the right ear follows the left; the
    // forward transform of its conjugate gives the correlation reversed.
    std::vector<cd> x(points, 0.0);
    double el = 0, er = 0;
    for (std::size_t k = 0; k < points; ++k) {
        const double f = double(std::min(k, points - k)) * kRate / double(points);
        if (f < low || f > high) continue;
        const cd c = std::conj(l[k]) * r[k];
        x[k] = std::conj(c) / std::max(std::abs(c), 1e-12);
        el += std::norm(l[k]);
        er += std::norm(r[k]);
    }
    Fft(x);
    double best = -1e300;
    int bestLag = 0;
    for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        const double v =
            x[std::size_t((lag + std::ptrdiff_t(points)) % std::ptrdiff_t(points))].real();
        if (v > best) best = v, bestLag = lag;
    }
    return {bestLag / kRate * 1000.0, 10 * std::log10(std::max(el, 1e-30) / std::max(er, 1e-30))};
}

} // namespace ctsim

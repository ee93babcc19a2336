#pragma once
// Two loudspeakers and a listener's head, simulated: each speaker reaches each
// ear through the head's response for the speaker's direction as the head
// sees it, delayed by its travel time and attenuated by 1/r. Two heads: KEMAR,
// from the measured responses of a SOFA file (libmysofa interpolates between
// them), and a rigid sphere, from the analytic formula of the sound field
// around it. The head may sit off the seat the filter was set for, and be
// turned. White noise on one input runs through the crosstalk filter's real
// processing path (record loading or design, band blending, overlap-save in
// blocks, 16-bit output) and the speaker feeds are sent through the
// simulated room. Channel separation is the in-band energy at the ear the
// input is meant for over the energy at the other ear.
#include "HeadPose.h"
#include "TransFilter.h"
#include "brennor/crosstalk_design.h"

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

// A head: the spectra (`points` bins) at its left [0] and right [1] ear of a
// point source at `azimuth` degrees (positive to the right of where the head
// faces) and `distance` m from its centre, including travel time and 1/r.
class Head {
public:
    virtual ~Head() = default;
    virtual void SourceToEars(double azimuth, double distance, std::vector<cd> (&ears)[2],
                              int points) const = 0;
};

// KEMAR, from the measured responses of a SOFA file.
class KemarHead : public Head {
public:
    explicit KemarHead(const std::string& sofaPath) {
        int err = 0;
        m_sofa = mysofa_open_no_norm(sofaPath.c_str(), float(kRate), &m_length, &err);
        if (!m_sofa) throw std::runtime_error("cannot open SOFA file " + sofaPath);
    }
    ~KemarHead() override { mysofa_close(m_sofa); }
    KemarHead(const KemarHead&) = delete;
    KemarHead& operator=(const KemarHead&) = delete;

    void SourceToEars(double azimuth, double distance, std::vector<cd> (&ears)[2],
                      int points) const override {
        // SOFA azimuth counts anticlockwise (90 = left).
        float c[3] = {float(std::fmod(720.0 - azimuth, 360.0)), 0.0f, 1.4f};
        mysofa_s2c(c);
        std::vector<float> ir[2] = {std::vector<float>(std::size_t(m_length)),
                                    std::vector<float>(std::size_t(m_length))};
        float delay[2] = {0, 0};
        mysofa_getfilter_float(m_sofa, c[0], c[1], c[2], ir[0].data(), ir[1].data(), &delay[0],
                               &delay[1]);
        // Travel time beyond the 1.4 m of the measurement, as a phase; 1/r.
        const double extra = (distance - 1.4) / kSpeedOfSound * kRate;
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

// A rigid sphere of radius `radius` m with its ears at +-earAngle degrees
// from the front, in the horizontal plane: the pressure at the ear over the
// free-field pressure at the centre, by the series of spherical harmonics for
// a point source at a finite distance (the classical solution, summed with
// the recurrences of the spherical Hankel functions until the terms vanish).
class SphereHead : public Head {
public:
    explicit SphereHead(double radius = 0.0875, double earAngle = 100.0)
        : m_radius(radius), m_earAngle(earAngle) {}

    // The ratio at frequency f (Hz) for a source at `incidence` degrees from
    // the ear's direction and `distance` m from the centre.
    cd Ratio(double f, double incidence, double distance) const {
        if (f <= 0) return 1.0;
        const double x = std::cos(incidence * std::numbers::pi / 180);
        const double mu = 2 * std::numbers::pi * f * m_radius / kSpeedOfSound;
        const double rho = distance / m_radius;
        const cd j(0, 1);
        const cd zr = 1.0 / (j * mu * rho), za = 1.0 / (j * mu);
        cd qr2 = zr, qr1 = zr * (1.0 - zr), qa2 = za, qa1 = za * (1.0 - za);
        double p2 = 1, p1 = x;
        cd sum = zr / (za * (za - 1.0));
        cd term = 3.0 * x * zr * (zr - 1.0) / (za * (2.0 * za * za - 2.0 * za + 1.0));
        sum += term;
        double oldRatio = 1, newRatio = std::abs(term) / std::abs(sum);
        for (int m = 2; (oldRatio > 1e-8 || newRatio > 1e-8) && m < 1000; ++m) {
            const cd qr = -double(2 * m - 1) * zr * qr1 + qr2;
            const cd qa = -double(2 * m - 1) * za * qa1 + qa2;
            const double p = (double(2 * m - 1) * x * p1 - double(m - 1) * p2) / m;
            term = double(2 * m + 1) * p * qr / (double(m + 1) * za * qa - qa1);
            sum += term;
            qr2 = qr1, qr1 = qr, qa2 = qa1, qa1 = qa, p2 = p1, p1 = p;
            oldRatio = newRatio;
            newRatio = std::abs(term) / std::abs(sum);
        }
        // The series is written with the opposite sign of time to our
        // transforms (where a delay is exp(-jwt)): its conjugate. The ear
        // facing the source then leads the centre by 1.5 a/c at low
        // frequencies and a/c at high ones, as it should.
        return std::conj(rho * std::exp(-j * mu) * sum / (j * mu));
    }

    void SourceToEars(double azimuth, double distance, std::vector<cd> (&ears)[2],
                      int points) const override {
        for (int e = 0; e < 2; ++e) {
            const double ear = e == 0 ? -m_earAngle : m_earAngle;
            const double incidence = std::remainder(azimuth - ear, 360.0);
            ears[e].assign(std::size_t(points), 0.0);
            for (int k = 0; k <= points / 2; ++k) {
                const double f = k * kRate / points;
                // Travel from the source to the centre, and 1/r.
                const cd v = Ratio(f, incidence, distance) *
                             std::polar(1.0 / distance,
                                        -2 * std::numbers::pi * f * distance / kSpeedOfSound);
                ears[e][std::size_t(k)] = v;
                if (k > 0 && k < points / 2) ears[e][std::size_t(points - k)] = std::conj(v);
            }
            ears[e][std::size_t(points / 2)] = ears[e][std::size_t(points / 2)].real();
        }
    }

private:
    double m_radius, m_earAngle;
};

// Spectra [speaker][ear] from the two speakers of `g` (placed around the
// design seat) to the ears of `head` sitting at `pose` (x right, y forward in
// m, yaw in degrees, positive to the left).
inline void SpeakersToEars(const Head& head, const Geometry& g, const HeadPose& pose,
                           std::vector<cd> (&h)[2][2], int points = kPoints) {
    const double angle[2] = {double(g.left), double(g.right)};
    const double distance[2] = {g.d1, g.d2};
    for (int s = 0; s < 2; ++s) {
        const double a = angle[s] * std::numbers::pi / 180;
        const double dx = distance[s] * std::sin(a) - pose.x;
        const double dy = distance[s] * std::cos(a) - pose.y;
        const double azimuth = std::atan2(dx, dy) * 180 / std::numbers::pi + pose.yaw;
        head.SourceToEars(azimuth, std::hypot(dx, dy), h[s], points);
    }
}

// White noise of `frames` stereo frames on input `in` (0 left, 1 right, 2
// both, independent), the sum of `terms` uniform variates scaled to `rms`.
inline std::vector<std::int16_t> Noise(int in, int frames = kFrames, double rms = 2364.0,
                                       int terms = 4) {
    std::vector<std::int16_t> buffer(2 * std::size_t(frames), 0);
    std::uint32_t seed = 12345;
    const double scale = rms / (512.0 * std::sqrt(terms / 3.0));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            if (in != 2 && c != in) continue;
            int v = 0;
            for (int j = 0; j < terms; ++j) {
                seed = seed * 1664525u + 1013904223u;
                v += int(seed >> 22) - 512;
            }
            buffer[2 * std::size_t(i) + std::size_t(c)] = std::int16_t(std::lround(v * scale));
        }
    return buffer;
}

// Runs interleaved frames through the filter in the player's 16384-byte
// buffers, after silence, so that the history the processing keeps is empty.
inline void Filter(CTransFilter& filter, std::vector<std::int16_t>& buffer) {
    std::vector<std::int16_t> silence(2 * 4096, 0);
    filter.Process(reinterpret_cast<char*>(silence.data()), int(silence.size() * 2));
    for (std::size_t at = 0; at < buffer.size(); at += 2 * 4096)
        filter.Process(reinterpret_cast<char*>(buffer.data() + at),
                       int(std::min<std::size_t>(2 * 4096, buffer.size() - at) * 2));
}

// Samples at full scale in interleaved 16-bit frames.
inline int Clipped(const std::vector<std::int16_t>& buffer) {
    return int(std::count_if(buffer.begin(), buffer.end(),
                             [](std::int16_t v) { return v == 32767 || v == -32768; }));
}

// Speaker feeds (spectra of kPoints bins) for white noise on input `in` (0
// left, 1 right): through the filter, or straight when filter is null.
// Throws when the output clips.
inline void SpeakerFeeds(CTransFilter* filter, int in, std::vector<cd> (&out)[2]) {
    std::vector<std::int16_t> buffer = Noise(in);
    if (filter) Filter(*filter, buffer);
    if (Clipped(buffer)) throw std::runtime_error("the output clipped");
    for (int s = 0; s < 2; ++s) {
        out[s].assign(kPoints, 0.0);
        for (int i = 0; i < kFrames; ++i)
            out[s][std::size_t(i)] = double(buffer[std::size_t(2 * i + s)]);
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

// The speaker feeds of a filter as it is set, for noise on each input, and
// those of plain stereo: measured once, heard from any seat.
struct Feeds {
    std::vector<cd> plain[2][2];    // [input][speaker]
    std::vector<cd> filtered[2][2]; // [input][speaker]
    double effort = -1e9;           // largest gain from an input to a speaker, dB
};

inline Feeds MeasureFeeds(CTransFilter& filter) {
    Feeds f;
    for (int in = 0; in < 2; ++in) {
        SpeakerFeeds(nullptr, in, f.plain[in]);
        SpeakerFeeds(&filter, in, f.filtered[in]);
        // Gain of the filter: speaker feed over input, in thirds of an octave.
        for (int s = 0; s < 2; ++s)
            for (double b = 100; b < 16000; b *= 1.26) {
                double num = 0, den = 0;
                for (int k = int(b * kPoints / kRate); k < int(b * 1.26 * kPoints / kRate); ++k) {
                    num += std::norm(f.filtered[in][s][std::size_t(k)]);
                    den += std::norm(f.plain[in][in][std::size_t(k)]);
                }
                f.effort = std::max(f.effort, 10 * std::log10(num / den));
            }
    }
    return f;
}

// Separation of the measured feeds at the ears of `head` sitting at `pose`.
inline Separation HearFeeds(const Head& head, const Geometry& g, const Feeds& f,
                            const HeadPose& pose = {}) {
    std::vector<cd> h[2][2]; // [speaker][ear]
    SpeakersToEars(head, g, pose, h);
    Separation result{1e9, 1e9, f.effort, 1e9};
    for (int in = 0; in < 2; ++in) {
        std::vector<cd> earsPlain[2], ears[2];
        for (int e = 0; e < 2; ++e) {
            earsPlain[e].assign(kPoints, 0.0);
            ears[e].assign(kPoints, 0.0);
            for (std::size_t k = 0; k < std::size_t(kPoints); ++k) {
                earsPlain[e][k] = h[0][e][k] * f.plain[in][0][k] + h[1][e][k] * f.plain[in][1][k];
                ears[e][k] = h[0][e][k] * f.filtered[in][0][k] + h[1][e][k] * f.filtered[in][1][k];
            }
        }
        for (double b = kBandLow; b * 1.26 <= kBandHigh * 1.01; b *= 1.26)
            result.weakest = std::min(result.weakest, BandSeparation(ears, in, b, b * 1.26));
        result.plain = std::min(result.plain, BandSeparation(earsPlain, in));
        result.filtered = std::min(result.filtered, BandSeparation(ears, in));
    }
    return result;
}

// Separation of plain stereo and of the filter set for `g` with unit gain
// and the band given, heard by `head` at `pose`.
inline Separation Measure(const Head& head, CTransFilter& filter, const Geometry& g,
                          const HeadPose& pose = {}, int bandStart = 700, int bandEnd = 6000) {
    filter.Set(1.0f, bandStart, bandEnd, g.d1, g.d2, g.left, g.right, 1);
    return HearFeeds(head, g, MeasureFeeds(filter), pose);
}

// The seats a listener drifts to, as head poses off the design seat.
struct Seat {
    const char* name;
    HeadPose pose;
};
inline std::vector<Seat> DriftSeats() {
    auto at = [](float x, float y, float yaw) {
        HeadPose p;
        p.x = x, p.y = y, p.yaw = yaw;
        return p;
    };
    return {{"design seat", at(0, 0, 0)},           {"2.5 cm left", at(-0.025f, 0, 0)},
            {"2.5 cm right", at(0.025f, 0, 0)},     {"5 cm left", at(-0.05f, 0, 0)},
            {"5 cm right", at(0.05f, 0, 0)},        {"turned 10 deg left", at(0, 0, 10)},
            {"turned 10 deg right", at(0, 0, -10)}, {"10 cm forward", at(0, 0.1f, 0)},
            {"10 cm back", at(0, -0.1f, 0)}};
}

// Samples clipped by the filter set for `g` in `seconds` of loud white noise
// on both inputs (-13 dBFS RMS, the sum of six uniform variates: peaks near
// -1 dBFS, like loud music), and those of the same noise unfiltered.
struct Clipping {
    int filtered;
    int plain;
};
inline Clipping LoudNoiseClipping(CTransFilter& filter, double seconds = 3.0) {
    const double rms = 32768.0 * std::pow(10.0, -13.0 / 20);
    std::vector<std::int16_t> buffer = Noise(2, int(seconds * kRate), rms, 6);
    const int plain = Clipped(buffer);
    Filter(filter, buffer);
    return {Clipped(buffer), plain};
}

// What the two ears receive from interleaved 16-bit speaker feeds at a
// geometry: [0] left ear, [1] right ear, as many samples as feeds' frames.
inline void EarSignals(const Head& head, const Geometry& g, const std::vector<std::int16_t>& feeds,
                       std::vector<double> (&ears)[2]) {
    const std::size_t frames = feeds.size() / 2;
    int points = 1;
    while (std::size_t(points) < frames + 2048)
        points *= 2;
    std::vector<cd> h[2][2]; // [speaker][ear]
    SpeakersToEars(head, g, HeadPose{}, h, points);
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

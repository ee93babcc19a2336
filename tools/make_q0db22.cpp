// Writes the crosstalk-cancellation database "q0db22.dat" from a SOFA file
// through libmysofa.
//
//   make_q0db22 [SOFA-FILE [OUTPUT]]
//
// Defaults: /usr/share/libmysofa/default.sofa and ./q0db22.dat.
//
// Layout: one record of 4096 bytes for every loudspeaker pair of the
// 10-degree grid at elevation 0 with the left angle below the right angle
// (-90..90 degrees, 171 pairs, numbered as the crosstalk filter numbers them).
// A record holds four filters of 256 little-endian floats: A0 (left input to
// left speaker), A1 (right input to left speaker), A2 (left input to right
// speaker), A3 (right input to right speaker).
//
// Design. With speaker signals s and ear signals e = H s, where
//   H = | P(L spk -> L ear)  P(R spk -> L ear) |
//       | P(L spk -> R ear)  P(R spk -> R ear) |
// the canceller C should make H C a pure delay, so that each ear receives
// only the binaural signal meant for it. The delay is the 128-sample modelling
// delay plus the travel time t of the direct paths (the peak of the nearer
// ear's response), so that C itself is centred on 128 samples, as is the
// pulse the player uses outside the band, and both bands reach the ears
// together.
//
// Each column of C (the two speaker filters for one input) is the 256-tap
// FIR that minimises, over frequency,
//   sum_k W_k |H_k c_k - t_k|^2 + lambda_k |c_k|^2,   t_k = exp(-j w_k (128 + t)) e_input
// a least-squares fit computed directly for the tap count (rather than an
// inverse truncated afterwards, which leaves its long tails out). W is 1 over
// the player's default band 700..6000 Hz and 0.01 outside; lambda, a small
// fraction of each bin's power inside 500..8000 Hz and a large one outside,
// keeps the filters bounded where H is nearly singular. A few rounds of
// reweighting (more weight where the crosstalk is left highest) even out the
// suppression across the band. The filters are finally divided by 98301,
// because the crosstalk filter multiplies them by 98301 * d / 1.5 for a
// speaker distance d: at 1.5 m the cascade H C has unit gain.
#include <mysofa.h>

#include "sofa_file.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using cd = std::complex<double>;

constexpr int kFft = 4096; // design resolution; the filters keep 256 taps
constexpr int kTaps = 256;
constexpr int kDelay = 128; // modelling delay, samples
constexpr double kRate = 44100.0;
constexpr double kUnityScale = 98301.0;
constexpr int kReweightRounds = 4;

using tools::Error;
using Sofa = tools::SofaFile;

// In-place radix-2 transform, forward (sign -1) or inverse (sign +1, unscaled).
void Transform(std::vector<cd>& x, int sign) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const cd w = std::polar(1.0, sign * 2 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            cd wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const cd a = x[i + k], b = x[i + k + len / 2] * wk;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
}

// Spectra of both ears for a source at our azimuth (clockwise, 90 = right);
// SOFA counts the other way.
// Also returns the sample of the strongest tap of the left and the right ear.
void EarSpectra(Sofa& sofa, int azimuth, std::vector<cd>& left, std::vector<cd>& right,
                int peak[2]) {
    float c[3] = {float(std::fmod(360.0 - azimuth, 360.0)), 0.0f, 1.4f};
    mysofa_s2c(c);
    std::vector<float> l(std::size_t(sofa.length)), r(std::size_t(sofa.length));
    float dl = 0, dr = 0;
    mysofa_getfilter_float(sofa.easy, c[0], c[1], c[2], l.data(), r.data(), &dl, &dr);
    left.assign(kFft, 0.0);
    right.assign(kFft, 0.0);
    const int sl = int(std::lround(dl * kRate)), sr = int(std::lround(dr * kRate));
    for (int i = 0; i < sofa.length; ++i) {
        if (i + sl >= 0 && i + sl < kFft) left[std::size_t(i + sl)] = l[std::size_t(i)];
        if (i + sr >= 0 && i + sr < kFft) right[std::size_t(i + sr)] = r[std::size_t(i)];
    }
    for (int e = 0; e < 2; ++e) {
        const auto& ir = e == 0 ? left : right;
        peak[e] = int(std::max_element(ir.begin(), ir.end(),
                                       [](cd a, cd b) { return std::abs(a) < std::abs(b); }) -
                      ir.begin());
    }
    Transform(left, -1);
    Transform(right, -1);
}

// How much each frequency counts in the fit: fully in the default band of the
// player (700..6000 Hz), little outside it, where the player mostly passes
// the signal by; the 256 taps are spent where they are used.
double Weight(double f) {
    auto slope = [](double x) {
        return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0));
    };
    return 0.01 + 0.99 * (1.0 - std::max(slope((650.0 - f) / 250.0), slope((f - 6300.0) / 1500.0)));
}

// Fraction of a bin's power added before inversion: small inside 500..8000 Hz,
// where cancellation is used, large outside, with half-cosine slopes between
// (a step would make the filters ring longer than their 256 taps).
double Regularisation(double f) {
    constexpr double inside = 0.001, outside = 0.3;
    auto slope = [](double x) {
        return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0));
    };
    const double low = slope((500.0 - f) / 300.0);    // 1 below 200 Hz
    const double high = slope((f - 8000.0) / 4000.0); // 1 above 12 kHz
    return inside + (outside - inside) * std::max(low, high);
}

// 1-based record of a pair, as the crosstalk filter computes it.
int RecordNumber(int leftAngle, int rightAngle) {
    const int a = leftAngle / 10 + 10;
    const int r = rightAngle / 10;
    return r + (38 - a) * (a - 1) / 2 - a + 10;
}

// Solves the symmetric positive definite system m x = b in place (Cholesky).
bool SolveSpd(std::vector<double>& m, std::vector<double>& b, int n) {
    for (int j = 0; j < n; ++j) {
        double d = m[std::size_t(j) * n + j];
        for (int k = 0; k < j; ++k)
            d -= m[std::size_t(j) * n + k] * m[std::size_t(j) * n + k];
        if (d <= 0) return false;
        d = std::sqrt(d);
        m[std::size_t(j) * n + j] = d;
        for (int i = j + 1; i < n; ++i) {
            double v = m[std::size_t(i) * n + j];
            const double* ri = &m[std::size_t(i) * n];
            const double* rj = &m[std::size_t(j) * n];
            for (int k = 0; k < j; ++k)
                v -= ri[k] * rj[k];
            m[std::size_t(i) * n + j] = v / d;
        }
    }
    for (int i = 0; i < n; ++i) {
        double v = b[std::size_t(i)];
        for (int k = 0; k < i; ++k)
            v -= m[std::size_t(i) * n + k] * b[std::size_t(k)];
        b[std::size_t(i)] = v / m[std::size_t(i) * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double v = b[std::size_t(i)];
        for (int k = i + 1; k < n; ++k)
            v -= m[std::size_t(k) * n + i] * b[std::size_t(k)];
        b[std::size_t(i)] = v / m[std::size_t(i) * n + i];
    }
    return true;
}

using Responses = std::vector<cd>[2][2]; // [ear][speaker], kFft bins

// The weighted least-squares canceller column for one input (0 left, 1
// right): the taps of the left speaker's filter then the right speaker's.
// It minimises sum_k W_k |H_k c_k - t_k|^2 + lambda_k |c_k|^2, whose normal
// equations are block Toeplitz and come from inverse transforms of the
// weighted cross spectra.
std::vector<double> SolveColumn(const Responses& h, const std::vector<double>& weight,
                                const std::vector<double>& lambda, int target, int input) {
    auto spectrumToLags = [](std::vector<cd>& spec) {
        Transform(spec, +1);
        std::vector<double> lags(kFft);
        for (int d = 0; d < kFft; ++d)
            lags[std::size_t(d)] = spec[std::size_t(d)].real() / kFft;
        return lags;
    };
    std::vector<double> g[2][2];
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            std::vector<cd> spec(kFft);
            for (std::size_t i = 0; i < std::size_t(kFft); ++i)
                spec[i] = weight[i] * (std::conj(h[0][a][i]) * h[0][b][i] +
                                       std::conj(h[1][a][i]) * h[1][b][i]) +
                          (a == b ? lambda[i] : 0.0);
            g[a][b] = spectrumToLags(spec);
        }
    constexpr int n = 2 * kTaps;
    std::vector<double> m(std::size_t(n) * n), rhs(n);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int r = 0; r < kTaps; ++r)
                for (int c = 0; c < kTaps; ++c)
                    m[std::size_t(a * kTaps + r) * n + std::size_t(b * kTaps + c)] =
                        g[a][b][std::size_t((r - c + kFft) % kFft)];
    for (int a = 0; a < 2; ++a) {
        std::vector<cd> spec(kFft);
        for (int k = 0; k < kFft; ++k)
            spec[std::size_t(k)] = weight[std::size_t(k)] * std::conj(h[input][a][std::size_t(k)]) *
                                   std::polar(1.0, -2 * std::numbers::pi * k * target / kFft);
        const std::vector<double> lags = spectrumToLags(spec);
        std::copy(lags.begin(), lags.begin() + kTaps, rhs.begin() + a * kTaps);
    }
    if (!SolveSpd(m, rhs, n)) throw Error("a canceller design is singular");
    return rhs;
}

// The speaker-to-ear responses of a pair; returns the target delay of the
// design. The direct paths already delay by about their peak; the target
// keeps that delay, so the canceller is centred on the modelling delay and
// lines up with the signal the player passes outside the band.
int PairResponses(Sofa& sofa, int leftAngle, int rightAngle, Responses& h) {
    int peakLeft[2], peakRight[2];
    EarSpectra(sofa, leftAngle, h[0][0], h[1][0], peakLeft);
    EarSpectra(sofa, rightAngle, h[0][1], h[1][1], peakRight);
    return kDelay + std::min(peakLeft[0], peakRight[1]);
}

std::vector<float> Record(const Responses& h, int target) {
    std::vector<double> baseWeight(kFft), lambda(kFft);
    for (int k = 0; k < kFft; ++k) {
        const std::size_t i = std::size_t(k);
        const double f = double(std::min(k, kFft - k)) * kRate / kFft;
        const double power = (std::norm(h[0][0][i]) + std::norm(h[0][1][i]) +
                              std::norm(h[1][0][i]) + std::norm(h[1][1][i])) /
                             2;
        baseWeight[i] = Weight(f);
        lambda[i] = Regularisation(f) * power + 1e-12;
    }
    std::vector<float> out(4 * kTaps);
    for (int input = 0; input < 2; ++input) {
        // Least squares spreads the error evenly in energy; a few rounds of
        // reweighting (more weight where the crosstalk is left highest) move
        // it towards an even suppression across the band.
        std::vector<double> weight = baseWeight, taps;
        for (int round = 0; round < kReweightRounds; ++round) {
            taps = SolveColumn(h, weight, lambda, target, input);
            if (round + 1 == kReweightRounds) break;
            std::vector<cd> c[2];
            for (int s = 0; s < 2; ++s) {
                c[s].assign(kFft, 0.0);
                for (int r = 0; r < kTaps; ++r)
                    c[s][std::size_t(r)] = taps[std::size_t(s * kTaps + r)];
                Transform(c[s], -1);
            }
            std::vector<double> ratio(kFft, 0.0);
            double sum = 0;
            int count = 0;
            for (int k = 0; k <= kFft / 2; ++k) {
                const double f = k * kRate / kFft;
                if (f < 650 || f > 6300) continue;
                const std::size_t i = std::size_t(k);
                const cd direct = h[input][0][i] * c[0][i] + h[input][1][i] * c[1][i];
                const cd cross = h[1 - input][0][i] * c[0][i] + h[1 - input][1][i] * c[1][i];
                ratio[i] = std::norm(cross) / std::max(std::norm(direct), 1e-12);
                sum += ratio[i];
                ++count;
            }
            const double mean = sum / std::max(count, 1);
            for (int k = 0; k <= kFft / 2; ++k) {
                const std::size_t i = std::size_t(k);
                if (ratio[i] > 0) {
                    const double factor = std::clamp(std::sqrt(ratio[i] / mean), 0.5, 3.0);
                    weight[i] *= factor;
                    if (k > 0 && k < kFft / 2) weight[std::size_t(kFft - k)] *= factor;
                }
            }
        }
        // Column `input` of C: speaker L filter is A0 / A1, speaker R filter A2 / A3.
        for (int r = 0; r < kTaps; ++r) {
            out[std::size_t(input * kTaps + r)] = float(taps[std::size_t(r)] / kUnityScale);
            out[std::size_t((2 + input) * kTaps + r)] =
                float(taps[std::size_t(kTaps + r)] / kUnityScale);
        }
    }
    return out;
}

void Run(const std::string& sofaPath, const std::string& outPath) {
    Sofa sofa(sofaPath);
    std::vector<std::pair<int, int>> pairs;
    for (int left = -90; left <= 90; left += 10)
        for (int right = left + 10; right <= 90; right += 10)
            pairs.emplace_back(left, right);
    // The responses are read first (the reader is not shared between threads),
    // then the pairs are designed on every core.
    std::vector<Responses> responses(pairs.size());
    std::vector<int> targets(pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p)
        targets[p] = PairResponses(sofa, pairs[p].first, pairs[p].second, responses[p]);
    std::vector<std::vector<float>> records(pairs.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto worker = [&] {
        for (std::size_t p; (p = next.fetch_add(1)) < pairs.size();) {
            try {
                records[std::size_t(RecordNumber(pairs[p].first, pairs[p].second) - 1)] =
                    Record(responses[p], targets[p]);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back(worker);
    for (auto& t : threads)
        t.join();
    if (failure) std::rethrow_exception(failure);
    const std::string temp = outPath + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw Error("cannot create '" + temp + "'");
    for (const auto& r : records)
        for (float v : r) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            const std::uint8_t le[4] = {std::uint8_t(bits), std::uint8_t(bits >> 8),
                                        std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
            std::fwrite(le, 1, 4, f);
        }
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    std::fclose(f);
    if (!ok || std::rename(temp.c_str(), outPath.c_str()) != 0) {
        std::remove(temp.c_str());
        throw Error("cannot write '" + outPath + "'");
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string sofa = argc > 1 ? argv[1] : "/usr/share/libmysofa/default.sofa";
    const std::string out = argc > 2 ? argv[2] : "q0db22.dat";
    try {
        Run(sofa, out);
    } catch (const Error& e) {
        std::fprintf(stderr, "make_q0db22: %s\n", e.what());
        return 1;
    }
    return 0;
}

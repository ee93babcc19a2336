#include "brennor/crosstalk_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace crosstalk {

namespace {

constexpr int kFft = kDesignPoints;

double HalfCosine(double x) {
    return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0));
}

// How much each frequency counts in the fit: fully in the default band of the
// player (700..6000 Hz), little outside it, where the player mostly passes
// the signal by; the 256 taps are spent where they are used.
double Weight(double f) {
    return 0.01 + 0.99 * (1.0 - std::max(HalfCosine((650.0 - f) / 250.0),
                                         HalfCosine((f - 6300.0) / 1500.0)));
}

// Fraction of a bin's power added before inversion: small inside 500..8000 Hz,
// where cancellation is used, large outside, with half-cosine slopes between
// (a step would make the filters ring longer than their 256 taps).
double Regularisation(double f) {
    constexpr double inside = 0.001, outside = 0.3;
    const double low = HalfCosine((500.0 - f) / 300.0);    // 1 below 200 Hz
    const double high = HalfCosine((f - 8000.0) / 4000.0); // 1 above 12 kHz
    return inside + (outside - inside) * std::max(low, high);
}

// Factors the symmetric positive definite matrix m (n x n) in place into its
// Cholesky factor L (lower triangle); false when it is not positive definite.
bool Factor(std::vector<double>& m, int n) {
    for (int j = 0; j < n; ++j) {
        double d = m[std::size_t(j) * n + j];
        for (int k = 0; k < j; ++k)
            d -= m[std::size_t(j) * n + k] * m[std::size_t(j) * n + k];
        if (!(d > 0)) return false;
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
    return true;
}

// Solves L L^T x = b in place with the factor of Factor.
void Solve(const std::vector<double>& m, std::vector<double>& b, int n) {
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
}

// The weighted least-squares canceller: for each input (0 left, 1 right)
// the taps of the left speaker's filter then the right speaker's. h holds
// the responses the taps see (after the band blend), goal[input][ear] the
// spectrum each ear should receive from them. The normal equations are block
// Toeplitz, the same for both inputs, and come from inverse transforms of
// the weighted cross spectra.
bool SolveColumns(const Responses& h, const std::vector<double>& weight,
                  const std::vector<double>& lambda, const std::vector<cd> (&goal)[2][2],
                  std::vector<double> (&taps)[2]) {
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
    std::vector<double> m(std::size_t(n) * n);
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int r = 0; r < kTaps; ++r)
                for (int c = 0; c < kTaps; ++c)
                    m[std::size_t(a * kTaps + r) * n + std::size_t(b * kTaps + c)] =
                        g[a][b][std::size_t((r - c + kFft) % kFft)];
    if (!Factor(m, n)) return false;
    for (int input = 0; input < 2; ++input) {
        taps[input].assign(n, 0.0);
        for (int a = 0; a < 2; ++a) {
            std::vector<cd> spec(kFft);
            for (std::size_t k = 0; k < std::size_t(kFft); ++k)
                spec[k] = weight[k] * (std::conj(h[0][a][k]) * goal[input][0][k] +
                                       std::conj(h[1][a][k]) * goal[input][1][k]);
            const std::vector<double> lags = spectrumToLags(spec);
            std::copy(lags.begin(), lags.begin() + kTaps, taps[input].begin() + a * kTaps);
        }
        Solve(m, taps[input], n);
    }
    return true;
}

} // namespace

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

int PairResponses(const HeadResponses& ir, const double (&distance)[2], Responses& h) {
    const double nearer = std::min(distance[0], distance[1]);
    int peak[2] = {0, 0};
    double extra[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        // Direct path: the left speaker to the left ear, the right to the right.
        const std::vector<double>& direct = ir[s][s];
        peak[s] =
            int(std::max_element(direct.begin(), direct.end(),
                                 [](double a, double b) { return std::fabs(a) < std::fabs(b); }) -
                direct.begin());
        extra[s] = (distance[s] - nearer) / kSpeedOfSound * kRate;
        const double gain = 1.5 / distance[s];
        for (int e = 0; e < 2; ++e) {
            std::vector<cd>& spec = h[e][s];
            spec.assign(kFft, 0.0);
            for (std::size_t i = 0; i < ir[s][e].size() && i < std::size_t(kFft); ++i)
                spec[i] = ir[s][e][i] * gain;
            Transform(spec, -1);
            if (extra[s] > 0)
                for (int k = 0; k < kFft; ++k) {
                    const int f = k <= kFft / 2 ? k : k - kFft;
                    spec[std::size_t(k)] *=
                        std::polar(1.0, -2 * std::numbers::pi * f * extra[s] / kFft);
                }
        }
    }
    return kModellingDelay + std::min(peak[0], peak[1]) +
           int(std::lround(std::max(extra[0], extra[1])));
}

double BandWeight(int bandStart, int bandEnd, double bin) {
    const int f1 = bandStart * 1024 / 44100;
    const int f2 = bandEnd * 1024 / 44100;
    const int m = (f1 + f2) / 2;
    const int a = std::max(f1 - 10, 0);
    const int b = std::min(f1 + 10, m);
    const int c = std::max(m, f2 - 10);
    const int d = std::min(f2 + 10, 512);
    bin = std::fabs(bin);
    double v = 0.0;
    if (bin < a)
        v = 0.0;
    else if (bin < b)
        v = (bin - a) / double(b - a);
    else if (bin <= c)
        v = 1.0;
    else if (bin < d)
        v = (d - bin) / double(d - c);
    return std::clamp(v, 0.0, 1.0);
}

bool DesignCanceller(const Responses& h, int target, int bandStart, int bandEnd,
                     std::array<std::vector<double>, 4>& out) {
    // The player blends the canceller C with the pass-through pulse P:
    // w C + (1 - w) P. The ears then hear H w C + (1 - w) H P, so the taps
    // see the responses w H and the goal is the target less what the pulse
    // already brings.
    std::vector<double> blend(kFft);
    for (int k = 0; k < kFft; ++k)
        blend[std::size_t(k)] =
            BandWeight(bandStart, bandEnd, double(std::min(k, kFft - k)) * 1024 / kFft);
    Responses seen;
    for (int e = 0; e < 2; ++e)
        for (int s = 0; s < 2; ++s) {
            seen[e][s] = h[e][s];
            for (std::size_t k = 0; k < std::size_t(kFft); ++k)
                seen[e][s][k] *= blend[k];
        }
    std::vector<double> weight(kFft), lambda(kFft);
    for (int k = 0; k < kFft; ++k) {
        const std::size_t i = std::size_t(k);
        const double f = double(std::min(k, kFft - k)) * kRate / kFft;
        const double power = (std::norm(h[0][0][i]) + std::norm(h[0][1][i]) +
                              std::norm(h[1][0][i]) + std::norm(h[1][1][i])) /
                             2;
        weight[i] = Weight(f);
        lambda[i] = Regularisation(f) * power + 1e-12;
    }
    std::vector<cd> goal[2][2]; // [input][ear]
    for (int input = 0; input < 2; ++input)
        for (int e = 0; e < 2; ++e) {
            goal[input][e].assign(kFft, 0.0);
            for (int k = 0; k < kFft; ++k) {
                const std::size_t i = std::size_t(k);
                const cd pulse =
                    std::polar(1.0, -2 * std::numbers::pi * k * kModellingDelay / kFft);
                goal[input][e][i] = -(1.0 - blend[i]) * h[e][input][i] * pulse;
                if (e == input)
                    goal[input][e][i] += std::polar(1.0, -2 * std::numbers::pi * k * target / kFft);
            }
        }
    std::vector<double> taps[2];
    if (!SolveColumns(seen, weight, lambda, goal, taps)) return false;
    // Column `input` of C: the left speaker's filter is A0 / A1, the right's A2 / A3.
    for (int input = 0; input < 2; ++input) {
        out[std::size_t(input)].assign(taps[input].begin(), taps[input].begin() + kTaps);
        out[std::size_t(2 + input)].assign(taps[input].begin() + kTaps, taps[input].end());
    }
    return true;
}

} // namespace crosstalk

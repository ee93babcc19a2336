#include "brennor/crosstalk_design.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace crosstalk {

namespace {

constexpr int kFft = kDesignPoints;

double HalfCosine(double x) {
    return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0));
}

// Fraction of a bin's power by which the design is pulled towards plain
// stereo: small inside 500..8000 Hz, where cancellation is used, large
// outside, with half-cosine slopes between (a step would make the filters
// ring longer than their 256 taps).
double Regularisation(double f) {
    constexpr double inside = 0.005, outside = 3.0;
    const double low = HalfCosine((500.0 - f) / 300.0);    // 1 below 200 Hz
    const double high = HalfCosine((f - 8000.0) / 4000.0); // 1 above 12 kHz
    return inside + (outside - inside) * std::max(low, high);
}

// The seats a listener drifts to around the design seat, with the weight of
// each against the design seat's 1. The weight sets the trade between the
// separation at the design seat and off it. Measured in the crosstalk
// simulation (KEMAR, +-19 deg 0.68 m / +-28 deg 0.74 m / +-30 deg 1.5 m):
// 0.1 keeps 16..18 dB at the seat and falls below plain stereo 2.5 cm aside;
// 0.13 keeps 15..17 dB and matches plain stereo 2.5 cm aside; 0.3 keeps
// 13.5..15 dB; even 3, for the 5 cm seats alone, leaves 5 cm aside a
// little below plain stereo with only 7..8 dB at the seat. Holding the
// seats 2.5 cm aside at plain stereo's separation on top (heldAside) costs
// 0.7..1.9 dB at the seat where the weight alone does not hold them (+-28,
// +-30 deg) and nothing where it does. Bounding every frequency there by
// plain stereo's crosstalk (plainAside) leaves 13..14 dB; doing so at 5 cm
// too, 6..8 dB (plain stereo's plus 0.1..0.7). Past a few centimetres only
// following the head keeps the separation.
struct Seat {
    Pose offset;
    double weight;
};
std::vector<Seat> DriftSeats(double weight) {
    std::vector<Seat> seats{{{0, 0, 0}, 1.0}};
    for (double sign : {-1.0, 1.0}) {
        seats.push_back({{sign * 0.025, 0, 0}, weight});
        seats.push_back({{sign * 0.05, 0, 0}, weight});
        seats.push_back({{0, sign * 0.1, 0}, weight});
        seats.push_back({{0, 0, sign * 10}, weight});
    }
    return seats;
}

// The response of an ear at a fractional azimuth, linear between whole degrees.
void Interpolate(const HeadTable& head, double azimuth, int ear, std::vector<cd>& out) {
    azimuth = std::clamp(azimuth, -90.0, 90.0);
    const int i = std::min(int(std::floor(azimuth)), 89);
    const double t = azimuth - i;
    const std::vector<double>& a = head.ears[std::size_t(i + 90)][std::size_t(ear)];
    const std::vector<double>& b = head.ears[std::size_t(i + 91)][std::size_t(ear)];
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double va = n < a.size() ? a[n] : 0.0, vb = n < b.size() ? b[n] : 0.0;
        out[n] = (1 - t) * va + t * vb;
    }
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

Alignment Align(const Speakers& speakers) {
    // Whole samples of the difference of the travel times, as the player
    // counts them.
    const double d1 = speakers.distance[0], d2 = speakers.distance[1];
    Alignment a;
    a.lateSpeaker = d1 <= d2 ? 0 : 1;
    a.lateBy = int(std::fabs(d1 - d2) / kSpeedOfSound * kRate);
    return a;
}

void SeatResponses(const HeadTable& head, const Speakers& speakers, const Pose& pose, int points,
                   Responses& h) {
    const Alignment align = Align(speakers);
    const double nearer = std::min(speakers.distance[0], speakers.distance[1]);
    std::vector<cd> ir(static_cast<std::size_t>(points));
    for (int s = 0; s < 2; ++s) {
        const double a = speakers.angle[s] * std::numbers::pi / 180;
        const double dx = speakers.distance[s] * std::sin(a) - pose.x;
        const double dy = speakers.distance[s] * std::cos(a) - pose.y;
        const double r = std::max(std::hypot(dx, dy), 0.05);
        const double azimuth = std::atan2(dx, dy) * 180 / std::numbers::pi + pose.yaw;
        const double delay =
            (r - nearer) / kSpeedOfSound * kRate + (s == align.lateSpeaker ? align.lateBy : 0);
        const double gain = kReferenceDistance / r;
        // The phase of the delay turns by the same step from bin to bin;
        // the negative frequencies mirror the positive ones (real responses).
        const cd step = std::polar(1.0, -2 * std::numbers::pi * delay / points);
        for (int e = 0; e < 2; ++e) {
            Interpolate(head, azimuth, e, ir);
            Transform(ir, -1);
            std::vector<cd>& spec = h[e][s];
            spec.resize(std::size_t(points));
            cd turn = gain;
            for (int k = 0; k <= points / 2; ++k, turn *= step) {
                spec[std::size_t(k)] = ir[std::size_t(k)] * turn;
                if (k > 0 && k < points / 2)
                    spec[std::size_t(points - k)] = std::conj(spec[std::size_t(k)]);
            }
        }
    }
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

bool DesignCanceller(const HeadTable& head, const Speakers& speakers, const Pose& centre,
                     std::array<std::vector<double>, 4>& out, const DesignOptions& options) {
    if (!head.Complete()) return false;
    const std::vector<Seat> seats = DriftSeats(options.drift);
    std::vector<Responses> bound(2 * options.plainAside.size());
    for (std::size_t s = 0; s < bound.size(); ++s) {
        const double x = options.plainAside[s / 2] * (s % 2 ? 1 : -1);
        SeatResponses(head, speakers, {centre.x + x, centre.y, centre.yaw}, kFft, bound[s]);
    }
    std::vector<Responses> held(options.heldAside > 0 ? 2 : 0);
    for (std::size_t s = 0; s < held.size(); ++s) {
        const double x = options.heldAside * (s % 2 ? 1 : -1);
        SeatResponses(head, speakers, {centre.x + x, centre.y, centre.yaw}, kFft, held[s]);
    }
    struct Ears {
        cd x0, x1, y0, y1;
    };
    // Per bin: [2 * seat + input] for the held seats, then the centre's two inputs.
    std::vector<std::vector<Ears>> heldEars(kFft / 2 + 1, std::vector<Ears>(2 * held.size() + 2));
    std::vector<std::array<double, 2>> weighted(kFft / 2 + 1);
    std::vector<double> cap(kFft / 2 + 1, 1.0);
    std::vector<Responses> hd(seats.size());
    for (std::size_t s = 0; s < seats.size(); ++s) {
        const Pose p{centre.x + seats[s].offset.x, centre.y + seats[s].offset.y,
                     centre.yaw + seats[s].offset.yaw};
        SeatResponses(head, speakers, p, kFft, hd[s]);
    }
    std::vector<double> amount(kFft / 2 + 1, 1.0);
    // Per bin, the 2 x 2 normal equations A C = B.
    std::vector<cd> c[2][2]; // [speaker][input]
    for (auto& row : c)
        for (auto& v : row)
            v.assign(kFft, 0.0);
    for (int k = 0; k <= kFft / 2; ++k) {
        const std::size_t i = std::size_t(k);
        const double f = k * kRate / kFft;
        const cd pulse = std::polar(1.0, -2 * std::numbers::pi * k * kModellingDelay / kFft);
        const Responses& h0 = hd[0]; // the centre
        const double power = (std::norm(h0[0][0][i]) + std::norm(h0[0][1][i]) +
                              std::norm(h0[1][0][i]) + std::norm(h0[1][1][i])) /
                             2;
        const double lambda = Regularisation(f) * power + 1e-12;
        // The canceller of the centre: (H^H H + lambda) C = H^H T + lambda P,
        // T = diag(H) P.
        cd a[2][2] = {{lambda, 0}, {0, lambda}};
        cd b[2][2] = {{lambda * pulse, 0}, {0, lambda * pulse}};
        for (int p = 0; p < 2; ++p)
            for (int q = 0; q < 2; ++q) {
                a[p][q] +=
                    std::conj(h0[0][p][i]) * h0[0][q][i] + std::conj(h0[1][p][i]) * h0[1][q][i];
                b[p][q] += std::conj(h0[q][p][i]) * h0[q][q][i] * pulse;
            }
        const cd det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
        if (std::abs(det) == 0) return false;
        for (int q = 0; q < 2; ++q) {
            c[0][q][i] = (a[1][1] * b[0][q] - a[0][1] * b[1][q]) / det;
            c[1][q][i] = (a[0][0] * b[1][q] - a[1][0] * b[0][q]) / det;
        }
        // How much of the canceller to use at this frequency: the amount
        // that minimises the crosstalk summed over the drift seats.
        cd d[2][2];
        for (int sp = 0; sp < 2; ++sp)
            for (int q = 0; q < 2; ++q)
                d[sp][q] = c[sp][q][i] - (sp == q ? pulse : 0.0);
        double num = 0, den = 0;
        for (std::size_t s = 0; s < seats.size(); ++s)
            for (int in = 0; in < 2; ++in) {
                const int ear = 1 - in;
                const Responses& hs = hd[s];
                const cd x0 = hs[ear][in][i] * pulse;
                const cd x1 = hs[ear][0][i] * d[0][in] + hs[ear][1][i] * d[1][in];
                num -= seats[s].weight * (std::conj(x1) * x0).real();
                den += seats[s].weight * std::norm(x1);
            }
        weighted[i] = {num, den};
        // |x0 + a x1|^2 <= |x0|^2 for a up to -2 Re(x1* x0) / |x1|^2.
        for (const Responses& hs : bound)
            for (int in = 0; in < 2; ++in) {
                const int ear = 1 - in;
                const cd x0 = hs[ear][in][i] * pulse;
                const cd x1 = hs[ear][0][i] * d[0][in] + hs[ear][1][i] * d[1][in];
                const double n1 = std::norm(x1);
                if (n1 > 0)
                    cap[i] = std::min(cap[i], std::max(0.0, -2 * (std::conj(x1) * x0).real() / n1));
            }
        // What the held seats' ears get: [seat][input] the other ear's and
        // the own ear's sound without the canceller and from it.
        for (std::size_t s = 0; s <= held.size(); ++s)
            for (int in = 0; in < 2; ++in) {
                const Responses& hs = s < held.size() ? held[s] : hd[0];
                Ears& e = heldEars[i][2 * s + std::size_t(in)];
                const int ear = 1 - in;
                e.x0 = hs[ear][in][i] * pulse;
                e.x1 = hs[ear][0][i] * d[0][in] + hs[ear][1][i] * d[1][in];
                e.y0 = hs[in][in][i] * pulse;
                e.y1 = hs[in][0][i] * d[0][in] + hs[in][1][i] * d[1][in];
            }
    }
    // The amounts for a weight mu of the held seats' crosstalk.
    auto amounts = [&](double mu) {
        for (int k = 0; k <= kFft / 2; ++k) {
            const std::size_t i = std::size_t(k);
            double num = weighted[i][0], den = weighted[i][1];
            for (std::size_t j = 0; j + 2 < heldEars[i].size(); ++j) {
                const Ears& e = heldEars[i][j];
                num -= mu * (std::conj(e.x1) * e.x0).real();
                den += mu * std::norm(e.x1);
            }
            amount[i] = std::min(cap[i], den > 0 ? std::clamp(num / den, 0.0, 1.0) : 1.0);
        }
    };
    amounts(0);
    if (!held.empty()) {
        // The worst in-band separation of the held seats over plain stereo's
        // (or, plain, the centre's separation itself).
        const int low = int(std::ceil(700.0 * kFft / kRate)), high = int(6000.0 * kFft / kRate);
        auto separation = [&](bool centreSeat) {
            double worst = 1e9;
            const std::size_t n = heldEars[0].size();
            for (std::size_t j = centreSeat ? n - 2 : 0; j < (centreSeat ? n : n - 2); ++j) {
                double dir = 0, cross = 0, dir0 = 0, cross0 = 0;
                for (int k = low; k <= high; ++k) {
                    const Ears& e = heldEars[std::size_t(k)][j];
                    const double a = amount[std::size_t(k)];
                    dir += std::norm(e.y0 + a * e.y1);
                    cross += std::norm(e.x0 + a * e.x1);
                    dir0 += std::norm(e.y0);
                    cross0 += std::norm(e.x0);
                }
                worst = std::min(worst, 10 * std::log10(dir / cross) -
                                            (centreSeat ? 0.0 : 10 * std::log10(dir0 / cross0)));
            }
            return worst;
        };
        auto margin = [&] { return separation(false); };
        auto centreSeparation = [&] { return separation(true); };
        // The least weight that keeps them at the margin (more weight, less
        // crosstalk there and less separation at the centre).
        if (margin() < options.heldMargin) {
            double lo = 0, hi = 1;
            for (amounts(hi); margin() < options.heldMargin && hi < 1e4; amounts(hi))
                lo = hi, hi *= 4;
            for (int step = 0; step < 24 && hi < 1e4; ++step) {
                const double mid = 0.5 * (lo + hi);
                amounts(mid);
                (margin() < options.heldMargin ? lo : hi) = mid;
            }
            amounts(hi);
            // Not below the floor at the centre: then the most weight that
            // keeps it (none when even the drift weight alone falls short).
            if (centreSeparation() < options.centreFloor) {
                lo = 0;
                for (int step = 0; step < 24; ++step) {
                    const double mid = 0.5 * (lo + hi);
                    amounts(mid);
                    (centreSeparation() < options.centreFloor ? hi : lo) = mid;
                }
                amounts(lo);
            }
        }
    }
    for (int k = 0; k <= kFft / 2; ++k) {
        const std::size_t i = std::size_t(k);
        const cd pulse = std::polar(1.0, -2 * std::numbers::pi * k * kModellingDelay / kFft);
        for (int sp = 0; sp < 2; ++sp)
            for (int q = 0; q < 2; ++q) {
                const cd plain = sp == q ? pulse : 0.0;
                c[sp][q][i] = plain + amount[i] * (c[sp][q][i] - plain);
            }
    }
    // Real filters: the negative frequencies mirror the positive ones; the
    // taps around the modelling delay, tapered at both ends.
    constexpr int kTaper = 24;
    for (int sp = 0; sp < 2; ++sp)
        for (int in = 0; in < 2; ++in) {
            std::vector<cd>& spec = c[sp][in];
            for (int k = 1; k < kFft / 2; ++k)
                spec[std::size_t(kFft - k)] = std::conj(spec[std::size_t(k)]);
            spec[0] = spec[0].real();
            spec[std::size_t(kFft / 2)] = spec[std::size_t(kFft / 2)].real();
            Transform(spec, +1);
            std::vector<double>& taps = out[std::size_t(2 * sp + in)];
            taps.assign(kTaps, 0.0);
            for (int n = 0; n < kTaps; ++n) {
                const int edge = std::min(n, kTaps - 1 - n);
                const double w = edge < kTaper ? HalfCosine((edge + 0.5) / kTaper) : 1.0;
                taps[std::size_t(n)] = spec[std::size_t(n)].real() / kFft * w;
            }
        }
    return true;
}

} // namespace crosstalk

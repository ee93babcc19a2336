/*
 * Predicts how well the crosstalk filter separates the ears for heads placed around the design
 * seat. MakeModel gathers the head table, the speaker geometry, the in-band bins and pointers to
 * the filter's four spectra. Predict then sums, bin by bin, the energy reaching each ear through
 * both speakers, with the filter and with plain stereo. PredictSeparation does this for one pose,
 * PredictSweetSpot for a square grid and a millimetre scan to each side.
 */
#include "SweetSpot.h"

#include <algorithm>
#include <cmath>

#include "TransFilter.h"
#include "brennor/crosstalk_design.h"

namespace {

using crosstalk::cd;

struct Model {
    std::shared_ptr<const crosstalk::HeadTable> head;
    crosstalk::Speakers speakers;
    int low = 0, high = 0; // bins of the band, of 1024
    const std::vector<COMPLEX>* s[4] = {};
};

// Fails on a pass-through filter, a missing head table or an empty band. The spectra are held by
// pointer, so the filter must outlive the model and stay unchanged while it is used.
bool MakeModel(CTransFilter& filter, Model& m) {
    if (filter.IsPassThrough()) return false;
    m.head = filter.HeadResponses();
    if (!m.head) return false;
    const CTransFilter::Parameters p = filter.Get();
    m.speakers.angle[0] = p.nAngleLeft;
    m.speakers.angle[1] = p.nAngleRight;
    m.speakers.distance[0] = p.fDistanceLeft;
    m.speakers.distance[1] = p.fDistanceRight;
    constexpr int n = CTransFilter::kFftSize;
    // The band in hertz becomes bins rounded inward: the start rounds up to at least bin 1, and
    // the end rounds down to at most n / 2.
    m.low = std::max(1, int(std::ceil(p.nBandStart * double(n) / crosstalk::kRate)));
    m.high = std::min(n / 2, int(p.nBandEnd * double(n) / crosstalk::kRate));
    if (m.high < m.low) return false;
    for (int f = 0; f < 4; ++f)
        m.s[f] = &filter.Spectrum(f);
    return true;
}

PredictedSeparation Predict(const Model& m, const crosstalk::Pose& pose) {
    constexpr int n = CTransFilter::kFftSize;
    crosstalk::Responses h;
    crosstalk::SeatResponses(*m.head, m.speakers, pose, n, h);
    double direct[2] = {0, 0}, cross[2] = {0, 0}, plainDirect[2] = {0, 0}, plainCross[2] = {0, 0};
    for (int k = m.low; k <= m.high; ++k) {
        const std::size_t i = std::size_t(k);
        cd c[2][2]; // [speaker][input]
        for (int sp = 0; sp < 2; ++sp)
            for (int in = 0; in < 2; ++in) {
                // Spectrum index 2 × speaker + input: 0 and 1 feed the left speaker from the left
                // and right inputs, 2 and 3 feed the right speaker.
                const COMPLEX v = (*m.s[2 * sp + in])[i];
                c[sp][in] = cd(v.re, v.im);
            }
        for (int in = 0; in < 2; ++in)
            for (int e = 0; e < 2; ++e) {
                // Each ear hears both speakers through h[ear][speaker]. Plain stereo sends input
                // in to speaker in alone, so its ear response is just h[e][in].
                const cd ear = h[e][0][i] * c[0][in] + h[e][1][i] * c[1][in];
                (e == in ? direct : cross)[in] += std::norm(ear);
                (e == in ? plainDirect : plainCross)[in] += std::norm(h[e][in][i]);
            }
    }
    auto db = [](double a, double b) {
        return 10 * std::log10(std::max(a, 1e-30) / std::max(b, 1e-30));
    };
    return {std::min(db(direct[0], cross[0]), db(direct[1], cross[1])),
            std::min(db(plainDirect[0], plainCross[0]), db(plainDirect[1], plainCross[1]))};
}

} // namespace

bool PredictSeparation(CTransFilter& filter, double x, double y, double yaw,
                       PredictedSeparation& out) {
    Model m;
    if (!MakeModel(filter, m)) return false;
    out = Predict(m, {x, y, yaw});
    return true;
}

SweetSpotMap PredictSweetSpot(CTransFilter& filter, double halfWidth, int cells) {
    SweetSpotMap map;
    Model m;
    if (cells < 2 || !MakeModel(filter, m)) return map;
    map.cells = cells;
    map.halfWidth = halfWidth;
    map.filtered.resize(std::size_t(cells * cells));
    map.plain.resize(map.filtered.size());
    // cells ≥ 2 keeps this division away from zero; the defaults of 0.10 m and 17 cells give a
    // step of 0.0125 m.
    const double step = 2 * halfWidth / (cells - 1);
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column) {
            const PredictedSeparation s =
                Predict(m, {-halfWidth + column * step, -halfWidth + row * step, 0});
            map.filtered[std::size_t(row * cells + column)] = float(s.filtered);
            map.plain[std::size_t(row * cells + column)] = float(s.plain);
        }
    // The stretch to the sides, in millimetres, out from the seat.
    for (double side : {-1.0, 1.0}) {
        double reach = 0;
        for (int mm = 0; mm <= int(halfWidth * 1000); ++mm) {
            const PredictedSeparation s = Predict(m, {side * mm / 1000.0, 0, 0});
            // The scan stops at the first millimetre short of kGain, so reach is the last passing
            // offset, and it stays 0 when the seat itself fails.
            if (s.filtered < s.plain + SweetSpotMap::kGain) break;
            reach = mm / 1000.0;
        }
        // The left side sets lateral and the right side takes the smaller value, so the result is
        // the narrower of the two sides.
        map.lateral = side < 0 ? reach : std::min(map.lateral, reach);
    }
    return map;
}

#pragma once
// The sweet spot of the crosstalk filter: the separation a listener's ears
// get (in-band energy of the ear an input is meant for over the other ear's,
// the worse input) predicted for head positions around the design seat, from
// the database's head responses and the filter as it is set, beside that of
// plain stereo. The same model the canceller is designed with.
#include <vector>

class CTransFilter;

struct SweetSpotMap {
    int cells = 0;           // per side; cells x cells positions
    double halfWidth = 0.10; // m, from the seat to the edge of the map
    // dB, row-major: row 0 is the farthest back, column 0 the farthest left.
    std::vector<float> filtered, plain;
    // Half-width (m) of the stretch to the sides of the seat where the
    // filter separates at least kGain dB more than plain stereo (0 when not
    // even the seat does).
    double lateral = 0;
    static constexpr double kGain = 3.0;
    bool Valid() const { return cells > 0; }
    float Filtered(int row, int column) const {
        return filtered[std::size_t(row * cells + column)];
    }
    float Plain(int row, int column) const { return plain[std::size_t(row * cells + column)]; }
};

// The map of a filter as it is set (an invalid map without the database's
// head responses or with the filter passing the signal through).
SweetSpotMap PredictSweetSpot(CTransFilter& filter, double halfWidth = 0.10, int cells = 17);

// The separation (dB) the filter as set gives a head at x (right), y
// (forward) in m and yaw in degrees (positive left), and plain stereo's.
struct PredictedSeparation {
    double filtered, plain;
};
bool PredictSeparation(CTransFilter& filter, double x, double y, double yaw,
                       PredictedSeparation& out);

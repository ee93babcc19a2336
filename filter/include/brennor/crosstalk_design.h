#pragma once
// Design of a crosstalk canceller for two loudspeakers from a head's
// responses: the 2 x 2 matrix C of 256-tap filters (inputs to speakers) that
// takes the crosstalk out of what the ears hear and leaves each ear the
// sound its own speaker brings it, as plain stereo would.
//
// The design is made to hold for a listener who is not the measured head and
// does not sit still. Per frequency, the canceller of the design seat solves
//   min |H C - T|^2 + lambda |C - P|^2,
// where H holds the seat's speaker-to-ear spectra, T = diag(H) P is plain
// stereo without crosstalk and P the pass-through delay: the ear's own
// response is not equalised (it is the measured head's, not the listener's),
// the 1/r of the distance is left alone (the filter has no reason to boost),
// and lambda pulls C towards plain stereo where the pair is nearly singular
// and outside the cancelling band. Then C = P + a (C - P), with the amount a
// (0..1) per frequency that minimises the crosstalk summed over the design
// seat and, weighted less, the seats a listener drifts to (2.5 and 5 cm to
// the sides, 10 cm forward and back, turned 10 degrees), so that the seats
// 2.5 cm to the sides separate at least as well as plain stereo. Where a few
// centimetres turn the phase of the cancelling sound (high frequencies, wide
// speakers) the filter cancels less and tends to plain stereo rather than to
// something worse.
#include <array>
#include <complex>
#include <vector>

namespace crosstalk {

using cd = std::complex<double>;

inline constexpr int kDesignPoints = 2048;  // frequency resolution of the design
inline constexpr int kTaps = 256;           // per filter
inline constexpr int kModellingDelay = 128; // samples, the pass-through delay
inline constexpr double kRate = 44100.0;
inline constexpr double kSpeedOfSound = 343.0;    // m/s, air at 20 degrees C
inline constexpr double kReferenceDistance = 1.5; // m, of the head responses

// Speaker-to-ear spectra, [ear][speaker] (0 left, 1 right).
using Responses = std::vector<cd>[2][2];

// A head's responses in the time domain for every whole degree of azimuth
// -90..90 in the horizontal plane (positive to the right): [angle + 90][ear].
struct HeadTable {
    std::vector<std::array<std::vector<double>, 2>> ears;
    bool Complete() const { return ears.size() == 181; }
};

// Where the speakers stand, seen from the design seat: angles in degrees
// (0 ahead, positive to the right), distances in metres.
struct Speakers {
    double angle[2] = {-30, 30};
    double distance[2] = {1.5, 1.5};
};

// Where the head is relative to the design seat: x to the right and y
// forward in metres, yaw in degrees, positive to the left.
struct Pose {
    double x = 0, y = 0, yaw = 0;
};

// Samples (whole) by which the player holds back the nearer speaker so that
// both speakers' sound reaches the design seat together, and which speaker
// that is (0 left, 1 right).
struct Alignment {
    int lateSpeaker = 0;
    int lateBy = 0;
};
Alignment Align(const Speakers& speakers);

// Spectra (`points` bins) at the ears of the head at `pose`, for speakers fed
// through the alignment: the responses for the directions the head sees the
// speakers in (interpolated between whole degrees, the sides held at +-90),
// 1/r relative to the reference distance and the travel time beyond the
// nearer speaker's, as a phase.
void SeatResponses(const HeadTable& head, const Speakers& speakers, const Pose& pose, int points,
                   Responses& h);

// In-place radix-2 transform of any power-of-two size: forward (sign -1) or
// inverse (sign +1, unscaled).
void Transform(std::vector<cd>& x, int sign);

// Weight of the crosstalk filter's band blend at a bin of its 1024-point
// transform (fractional bins interpolate, negative ones mirror): 0 outside
// the band, 1 inside, with linear slopes of 10 bins either side of each edge.
double BandWeight(int bandStart, int bandEnd, double bin);

// How the canceller trades the separation at the centre against that of the
// seats around it.
//   drift: weight of the seats a listener drifts to (2.5 and 5 cm to the
//     sides, 10 cm forward and back, turned 10 degrees) against the centre's
//     1: for a listener who sits still on his own, or one whose head a
//     tracker follows (the tracker's error and lag are the only drift left).
//   heldAside, heldMargin: the seats heldAside metres to either side keep
//     an in-band (700..6000 Hz) separation at least heldMargin dB over plain
//     stereo's there; their crosstalk is weighted, by bisection, no more than
//     that needs (where the drift weight already holds them, not at all),
//     and no more than keeps the centre's own separation at centreFloor dB
//     (none where the drift weight alone leaves less).
//   plainAside: at these seats to either side no frequency gets more
//     crosstalk than plain stereo gives it (the amount of cancelling is cut
//     down where it would); much stricter, and it leaves little at the centre.
// The defaults are the design for a listener who is not followed. Measured
// in the crosstalk simulation (bench/crosstalk_bench ... front).
inline constexpr double kUntrackedDrift = 0.13;
inline constexpr double kTrackedDrift = 0.04;
struct DesignOptions {
    double drift = kUntrackedDrift;
    double heldAside = 0.025;       // m; 0: none
    double heldMargin = 0;          // dB
    double centreFloor = 15.3;      // dB
    std::vector<double> plainAside; // m
};
inline DesignOptions TrackedDesign() {
    DesignOptions o;
    o.drift = kTrackedDrift;
    o.heldAside = 0;
    return o;
}

// The four filters A0 (left input to left speaker), A1 (right input to left
// speaker), A2 (left input to right speaker), A3 (right input to right
// speaker), kTaps each, centred on the modelling delay, for a listener whose
// head is at `centre`; the player delays the nearer speaker as Align says.
// Returns false when the table is incomplete.
bool DesignCanceller(const HeadTable& head, const Speakers& speakers, const Pose& centre,
                     std::array<std::vector<double>, 4>& out, const DesignOptions& options = {});

} // namespace crosstalk

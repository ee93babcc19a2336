#pragma once
// Design of a crosstalk canceller for two loudspeakers from their responses
// at the two ears: the 2 x 2 matrix C of 256-tap filters that makes H C a
// pure delay, so that each ear receives only the signal meant for it. Used
// by the database generator for the pairs of the 10-degree grid and by the
// crosstalk filter for the exact geometry the user set.
//
// Each column of C (the two speaker filters for one input) is the FIR that
// minimises, over frequency,
//   sum_k W_k |H_k c_k - t_k|^2 + lambda_k |c_k|^2,  t_k = exp(-j w_k T) e_input,
// a least-squares fit computed directly for the tap count (rather than an
// inverse truncated afterwards, which leaves its long tails out). W is 1 over
// the player's default band 700..6000 Hz and 0.01 outside; lambda, a small
// fraction of each bin's power inside 500..8000 Hz and a large one outside,
// keeps the filters bounded where H is nearly singular. (Reweighting rounds
// that push the suppression towards evenness across the band measured worse,
// in the whole band and in its weakest third of an octave.)
#include <array>
#include <complex>
#include <vector>

namespace crosstalk {

using cd = std::complex<double>;

inline constexpr int kDesignPoints = 4096;  // frequency resolution of the design
inline constexpr int kTaps = 256;           // per filter
inline constexpr int kModellingDelay = 128; // samples
inline constexpr double kRate = 44100.0;
inline constexpr double kSpeedOfSound = 343.0; // m/s, air at 20 degrees C

// Speaker-to-ear spectra, [ear][speaker] (0 left, 1 right), kDesignPoints bins.
using Responses = std::vector<cd>[2][2];
// Head responses in the time domain, [speaker][ear], at the distance of the
// measurement, which the canceller designs take as 1.5 m.
using HeadResponses = std::vector<double>[2][2];

// Spectra of two speakers at distances d[speaker] (m): the head responses
// with 1/r relative to 1.5 m and the travel time beyond the nearer speaker's
// (fractional, as a phase). Returns the target delay of the design: the
// modelling delay after the earlier direct path of the head responses plus
// the extra travel time of the farther speaker, whole samples. The canceller
// is then centred on the modelling delay and lines up with the signal the
// player passes outside the band; the nearer speaker's filters take the delay
// that aligns the two arrivals (a caller that delays the nearer speaker's
// output by whole samples adds that delay to its responses).
int PairResponses(const HeadResponses& ir, const double (&distance)[2], Responses& h);

// In-place radix-2 transform of any power-of-two size: forward (sign -1) or
// inverse (sign +1, unscaled).
void Transform(std::vector<cd>& x, int sign);

// Weight of the crosstalk filter's band blend at a bin of its 1024-point
// transform (fractional bins interpolate, negative ones mirror): 0 outside
// the band, 1 inside, with linear slopes of 10 bins either side of each edge.
double BandWeight(int bandStart, int bandEnd, double bin);

// The four filters A0 (left input to left speaker), A1 (right input to left
// speaker), A2 (left input to right speaker), A3 (right input to right
// speaker), kTaps each, for which the ears receive `target` samples of delay
// at unit gain once the player has blended them with its pass-through pulse
// for the band bandStart..bandEnd (Hz). Returns false when a design is
// singular.
bool DesignCanceller(const Responses& h, int target, int bandStart, int bandEnd,
                     std::array<std::vector<double>, 4>& out);

} // namespace crosstalk

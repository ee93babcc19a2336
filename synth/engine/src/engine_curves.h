#pragma once
// Constants and knob curves that more than one of the engine's source files needs. The engine is
// split by concern: engine.cpp (construction, programs, sample rate, reset), engine_parameters.cpp
// (parameter values and the quantities derived from them), engine_notes.cpp (MIDI, the note
// stack, pitch and glide) and engine_render.cpp (the render loop and the voice).
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace quillon {

constexpr float kTwoPi = 6.28318530718f;

// Exponent of the cutoff knob curve: v = 0.5 maps to 1000 Hz.
const double kCutoffCurve = std::log(980.0 / 17980.0) / std::log(0.5); // 4.1975

// 2^x and x^y without the library calls, for the per-sample pitch and cutoff curves. In double
// precision: the whole octaves go to the exponent, the rest (|f| <= 0.5) to a degree-8 Taylor
// polynomial, within 2e-10 of the exact value, so the float result is nearly always the
// correctly rounded one. Arguments beyond ±100 octaves (never met) and non-finite ones take the
// library's path.
inline double exp2Double(double x) noexcept {
    if (!(x > -100.0 && x < 100.0)) return std::exp2(x);
    const int whole = static_cast<int>(x + (x >= 0.0 ? 0.5 : -0.5));
    const double f = (x - whole) * 0.69314718055994530942; // f·ln 2
    double p = 1.0 / 40320.0;
    for (double c : {1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0})
        p = p * f + c;
    return p * std::bit_cast<double>(static_cast<std::uint64_t>(whole + 1023) << 52);
}

// The vibrato's 2^x: its arguments lie within ±1/8 octave for every depth the knobs give, where
// a degree-5 series of e^(x·ln 2) evaluated pairwise (a short chain of dependent operations) is
// within 6e-10; others take exp2Double.
inline bool inVibratoRange(float x) noexcept {
    return x >= -0.125f && x <= 0.125f;
}
// The series alone, for x in range (a branch-free form loops can vectorise).
inline float exp2VibratoSeries(float x) noexcept {
    const double f = static_cast<double>(x) * 0.69314718055994530942;
    const double f2 = f * f;
    const double high = (1.0 / 6.0 + f * (1.0 / 24.0)) + f2 * (1.0 / 120.0);
    return static_cast<float>((1.0 + f) + f2 * (0.5 + f * high));
}
inline float exp2Vibrato(float x) noexcept {
    if (!inVibratoRange(x)) return static_cast<float>(exp2Double(x));
    return exp2VibratoSeries(x);
}

// log2 of a positive, normal, finite x: the exponent, and 2·atanh((m − 1)/(m + 1))/ln 2 of the
// mantissa m in [√½, √2) by its series to the 13th power (within 4e-12).
inline double log2Double(double x) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    if (m > 1.41421356237309504880) {
        m *= 0.5;
        ++exponent;
    }
    const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
    double p = 1.0 / 13.0;
    for (double c : {1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0})
        p = p * s2 + c;
    return exponent + 2.0 * s * p * 1.44269504088896340736; // / ln 2
}

// x^y for the cutoff curve; x > 0 (others, and subnormal x, take the library's path).
inline float powCurve(float x, float y) noexcept {
    if (!(x >= 1.17549435e-38f && x <= 3.0e38f)) return std::pow(x, y);
    return static_cast<float>(exp2Double(double(y) * log2Double(x)));
}

inline double nonNegative(double v) noexcept {
    return v > 0.0 ? v : 0.0;
}

inline float cutoffCurveHz(double v) noexcept {
    return static_cast<float>(20.0 + 17980.0 * std::pow(nonNegative(v), kCutoffCurve));
}

} // namespace quillon

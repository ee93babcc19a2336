#pragma once
// Constants and knob curves that more than one of the engine's source files needs. The engine is
// split by concern: engine.cpp (construction, programs, sample rate, reset), engine_parameters.cpp
// (parameter values and the quantities derived from them), engine_notes.cpp (MIDI, the note
// stack, pitch and glide) and engine_render.cpp (the per-sample loop and the voice).
#include <cmath>

namespace quillon {

constexpr float kTwoPi = 6.28318530718f;

// Exponent of the cutoff knob curve: v = 0.5 maps to 1000 Hz.
const double kCutoffCurve = std::log(980.0 / 17980.0) / std::log(0.5); // 4.1975

inline double nonNegative(double v) noexcept {
    return v > 0.0 ? v : 0.0;
}

inline float cutoffCurveHz(double v) noexcept {
    return static_cast<float>(20.0 + 17980.0 * std::pow(nonNegative(v), kCutoffCurve));
}

} // namespace quillon

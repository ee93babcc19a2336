#include "quillon_instrument/readout.h"

#include "quillon/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillon {

namespace {

// The exponents of the engine's knob curves: the cutoff's 1000 Hz and the LFO rate's 2 Hz at the
// knob's centre.
const double kCutoffCurve = std::log(980.0 / 17980.0) / std::log(0.5);
const double kLfoRateCurve = std::log(1.99 / 19.99) / std::log(0.5);

int truncClamp(double x, int lo, int hi) noexcept {
    if (!(x >= lo)) return lo;
    if (x >= hi + 1.0) return hi;
    return std::clamp(static_cast<int>(x), lo, hi);
}

// The step of a value stored as k/steps (nudged as the engine does).
int stepOf(double v, int steps) noexcept {
    return truncClamp(steps * v + 1e-4, -1000000, 1000000);
}

double nonNegative(double v) noexcept {
    return v > 0.0 ? v : 0.0;
}

} // namespace

std::string valueReadout(int index, float v, float sampleRate) {
    const double fs = sampleRate > 0.0f ? sampleRate : 44100.0;
    const double ms = 1000.0 / fs; // per sample
    char text[32];
    switch (index) {
    case kFrequency: {
        const auto hz = static_cast<float>(20.0 + 17980.0 * std::pow(nonNegative(v), kCutoffCurve));
        if (hz >= 1000.0f)
            std::snprintf(text, sizeof text, "%.2f kHz", hz / 1000.0);
        else
            std::snprintf(text, sizeof text, "%.0f Hz", double(hz));
        break;
    }
    case kLfo1Rate:
    case kLfo2Rate:
    case kLfo3Rate:
        std::snprintf(
            text, sizeof text, "%.2f Hz",
            double(static_cast<float>(0.01 + 19.99 * std::pow(nonNegative(v), kLfoRateCurve))));
        break;
    case kTranspose:
        std::snprintf(text, sizeof text, "%+d st", std::clamp(stepOf(v, 48) - 24, -127, 127));
        break;
    case kPitchBendRange:
        std::snprintf(text, sizeof text, "%d st", std::clamp(stepOf(v, 12), -127, 127));
        break;
    case kTableShift:
        std::snprintf(text, sizeof text, "%+d", truncClamp(24.0 * v, 0, 24));
        break;
    case kMainTune:
        std::snprintf(text, sizeof text, "%+.0f ct", (2.0 * v - 1.0) * 100.0);
        break;
    case kDetune: {
        const auto ratio = static_cast<float>(1.0 + (std::pow(2.0, 1.0 / 12.0) - 1.0) * v);
        std::snprintf(text, sizeof text, "%.0f ct", 1200.0 * std::log2(double(ratio)));
        break;
    }
    case kPortamentoTime: {
        const auto samples = static_cast<float>(std::max(1.0, 2.0 * fs * double(v) * v * v));
        std::snprintf(text, sizeof text, "%.0f ms", samples * ms);
        break;
    }
    case kDelayTimeL:
    case kDelayTimeR:
        std::snprintf(text, sizeof text, "%.0f ms",
                      truncClamp(double(v) * fs + 100.0, 0, 1 << 30) * ms);
        break;
    case kStereoSpread:
        std::snprintf(text, sizeof text, "%.1f ms",
                      truncClamp(double(v) * fs * 0.01, 0, 3999) * ms);
        break;
    case kEqLoGain:
        std::snprintf(text, sizeof text, "%+.1f dB",
                      40.0 * std::log10(double(static_cast<float>(std::pow(10.0, 1.2 * v - 0.6)))));
        break;
    case kEqLoFreq:
        std::snprintf(text, sizeof text, "%.0f Hz", double(200.0f * v + 30.0f));
        break;
    case kVolume:
        if (v <= 0.0f)
            std::snprintf(text, sizeof text, "-inf dB");
        else
            std::snprintf(text, sizeof text, "%.1f dB", 20.0 * std::log10(double(v)));
        break;
    default:
        std::snprintf(text, sizeof text, "%.2f", double(v));
        break;
    }
    return text;
}

} // namespace quillon

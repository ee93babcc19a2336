/*
 * Turns a parameter's 0..1 value into the text a panel shows. engineNatural first rounds the times
 * the engine counts in whole samples the way the engine does at the given rate. valueReadout then
 * chooses a format from the parameter table's curve and unit. Raw, switch, menu and step
 * parameters are settled by the curve alone. Every other curve falls through to a unit-based
 * format whose decimals depend on the value's size.
 */
#include "quillon_instrument/readout.h"

#include "quillon/parameters.h"
#include "quillon_instrument/parameter_units.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillon {

namespace {

// Truncates toward zero into lo..hi. The negated comparison sends NaN to lo, and values at or past
// hi + 1 return hi before the int cast could overflow. For example, 2.9 in 0..3999 gives 2 and
// 5000.0 gives 3999.
int truncClamp(double x, int lo, int hi) noexcept {
    if (!(x >= lo)) return lo;
    if (x >= hi + 1.0) return hi;
    return std::clamp(static_cast<int>(x), lo, hi);
}

// The times the engine counts in whole samples, as it counts them at the given rate: the delay
// runs 100 samples behind its set time, the spread truncates, and a glide lasts at least one
// sample. Everything else is the table's natural value.
double engineNatural(int index, float v, double fs) noexcept {
    // Milliseconds per sample, for example about 0.0227 at 44100 Hz.
    const double ms = 1000.0 / fs; // per sample
    switch (index) {
    case kDelayTimeL:
    case kDelayTimeR:
        // v × fs plus 100 samples, truncated to whole samples and turned back into milliseconds.
        // For example, v = 0.25 at 44100 Hz gives 11125 samples, about 252.27 ms.
        return truncClamp(double(v) * fs + 100.0, 0, 1 << 30) * ms;
    case kStereoSpread:
        // At most 3999 samples. For example, v = 0.5 at 44100 Hz gives 220.5, which truncates to
        // 220 samples, about 4.99 ms.
        return truncClamp(double(v) * fs * 0.01, 0, 3999) * ms;
    case kPortamentoTime:
        // The glide is 2·fs·v³ samples, at least 1, held as a float and divided by fs to give
        // seconds. v = 0.5 at 44100 Hz gives 11025 samples, 0.25 s; v = 0 gives one sample.
        return static_cast<float>(std::max(1.0, 2.0 * fs * double(v) * v * v)) / fs;
    default:
        return toNatural(index, v);
    }
}

} // namespace

std::string valueReadout(int index, float v, float sampleRate) {
    // A rate of zero or below falls back to 44100 Hz, so the per-sample times stay finite.
    const double fs = sampleRate > 0.0f ? sampleRate : 44100.0;
    const CParameterUnit& unit = parameterUnit(index);
    // A range that spans zero puts a sign on steps, decibels, cents and percent.
    const bool bipolar = unit.m_fMin < 0.0 && unit.m_fMax > 0.0;
    // What the engine works with is a float; the readout shows that float.
    const double x = static_cast<float>(engineNatural(index, v, fs));
    char text[48];
    switch (unit.m_curve) {
    case Curve::Raw:
        // Raw shows the 0..1 value itself, not the natural value.
        std::snprintf(text, sizeof text, "%.2f", double(v));
        return text;
    case Curve::Toggle:
        return x != 0.0 ? "On" : "Off";
    case Curve::Enumeration:
        // The natural value is truncated and matched against the items' numbers; with no match the
        // bare number is shown.
        for (const CEnumItem& item : unit.m_items)
            if (item.m_nValue == static_cast<int>(x)) return item.m_szLabel;
        std::snprintf(text, sizeof text, "%d", static_cast<int>(x));
        return text;
    case Curve::Steps:
        // Steps without a unit always carry a sign, as do bipolar ones; a unit is set off by a
        // space.
        std::snprintf(
            text, sizeof text, bipolar || unit.m_unit == Unit::None ? "%+d%s%s" : "%d%s%s",
            static_cast<int>(x), unit.m_unit == Unit::None ? "" : " ", unitSymbol(unit.m_unit));
        return text;
    case Curve::Gain:
        // A gain at or below its range's minimum reads as -inf dB; above it, the gain is formatted
        // by its unit.
        if (x <= unit.m_fMin) return "-inf dB";
        break;
    default:
        break;
    }
    switch (unit.m_unit) {
    case Unit::Hz:
        // For example, 1500 gives 1.50 kHz, 5 gives 5.00 Hz, 50 gives 50.0 Hz and 500 gives 500
        // Hz.
        if (x >= 1000.0)
            std::snprintf(text, sizeof text, "%.2f kHz", x / 1000.0);
        else
            std::snprintf(text, sizeof text,
                          x < 10.0    ? "%.2f Hz"
                          : x < 100.0 ? "%.1f Hz"
                                      : "%.0f Hz",
                          x);
        break;
    case Unit::Seconds:
        // Times under a second show in milliseconds: 0.005 gives 5.0 ms and 0.25 gives 250 ms.
        if (x >= 1.0)
            std::snprintf(text, sizeof text, "%.2f s", x);
        else
            std::snprintf(text, sizeof text, x < 0.01 ? "%.1f ms" : "%.0f ms", x * 1000.0);
        break;
    case Unit::Milliseconds:
        std::snprintf(text, sizeof text, x < 10.0 ? "%.1f ms" : "%.0f ms", x);
        break;
    case Unit::Decibels:
        std::snprintf(text, sizeof text, bipolar ? "%+.1f dB" : "%.1f dB", x);
        break;
    case Unit::Cents:
        std::snprintf(text, sizeof text, bipolar ? "%+.0f ct" : "%.0f ct", x);
        break;
    case Unit::Percent:
        std::snprintf(text, sizeof text, bipolar ? "%+.0f %%" : "%.0f %%", x);
        break;
    default:
        std::snprintf(text, sizeof text, "%.2f", x);
        break;
    }
    return text;
}

} // namespace quillon

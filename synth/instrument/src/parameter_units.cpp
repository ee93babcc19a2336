/*
 * Describes the engine's parameters in natural units and converts between a port's 0..1 value and
 * that natural value. makeTable fills one CParameterUnit per parameter index from small builders,
 * each naming a Curve and its range. table() builds that array once, and parameterUnit hands out
 * its entries, or a blank Raw unit for a bad index. toNatural and fromNatural switch on the curve:
 * most curves invert directly, while Steps and Enumeration follow the engine's truncating
 * decoders. fromNatural then searches nearby floats so that a value taken to natural and back
 * comes home unchanged.
 */
#include "quillon_instrument/parameter_units.h"

#include "quillon/parameters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace quillon {
namespace {

// Exponents of the engine's knob curves (the same expressions as the engine's): the cutoff's
// 1000 Hz and the LFO rate's 2 Hz at the knob's centre, and the envelope attack at 5% of its
// range there.
const double kCutoffCurve = std::log(980.0 / 17980.0) / std::log(0.5);
// With an exponent near 3.33 the knob is steep near the top: v = 0.25 gives 0.01 + 19.99 *
// 0.25^3.33, about 0.21 Hz.
const double kLfoRateCurve = std::log(1.99 / 19.99) / std::log(0.5);
// About 4.32; besides the filter and amp attacks it also shapes the amp decay's DecayPower curve,
// and at v = 0.5 an attack reads 10 * 0.5^4.32 = 0.5 s.
const double kAttackCurve = std::log(0.05) / std::log(0.5);
// The pitch envelope's times: 10 s at v = 1, 13.287 octaves shorter (1 ms) at v = 0.
constexpr double kPitchOctaves = 13.287;
// The detune knob's ratio at v = 1: one semitone.
const double kSemitoneRatio = std::pow(2.0, 1.0 / 12.0);
// How many floats either side of a computed 0..1 value fromNatural tries for an exact match.
constexpr int kRoundTripSteps = 4;
// Volume: below this the port reads silence.
constexpr double kSilenceDb = -70.0;

// Each item pairs the number the engine's decoder yields with the 0..1 value fromNatural writes
// for it, and each value lies inside the band decodeItem maps to that number: 1/5.9 times 6.99 is
// about 1.18, which truncates to 1.
constexpr CEnumItem kWaves[] = {
    {0, 0.0f, "Saw"},
    {1, 1.0f / 5.9f, "Square"},
    {2, 2.0f / 5.9f, "Harmonics 2"},
    {3, 3.0f / 5.9f, "Harmonics 3"},
    {4, 4.0f / 5.9f, "Harmonics 4"},
    {5, 5.0f / 5.9f, "Harmonics 5"},
    {6, 1.0f, "Sine"}, // the menu's 6/5.9, held at the range's end
};
// Filter types decode through 1 + 6.99 * v: 2/5.9 gives about 3.37, so item 2, and the top of the
// range, 7.99, is held to item 5 by decodeItem.
constexpr CEnumItem kFilterTypes[] = {
    {0, 0.0f, "LPF24"},        {1, 1.0f / 5.9f, "HPF24"}, {2, 2.0f / 5.9f, "LPF12"},
    {3, 3.0f / 5.9f, "HPF12"}, {4, 4.0f / 5.9f, "BPF12"}, {5, 5.0f / 5.9f, "LPF24-hiQ"},
};
// Read back through 3.99 * v: 1/3 gives 1.33 (item 1) and 1.0 gives 3.99 (item 3).
constexpr CEnumItem kLegatoModes[] = {
    {0, 0.0f, "Fingered"},
    {1, 1.0f / 3.0f, "High-Note Priority"},
    {2, 2.0f / 3.0f, "Low-Note Priority"},
    {3, 1.0f, "Full Legato"},
};
// Modes 2 and 5..9 play as one of these four (fixed time: mode % 3 == 1; normal: mode >= 3).
constexpr CEnumItem kPortamentoModes[] = {
    {0, 0.0f, "Fingered, Variable Time"},
    {1, 1.0f / 9.0f, "Fingered, Fixed Time"},
    {3, 3.0f / 9.0f, "Normal, Variable Time"},
    {4, 4.0f / 9.0f, "Normal, Fixed Time"},
};
// decodeItem reads any non-zero v as Final/Render, so 0.5 and 1.0 both give item 1.
constexpr CEnumItem kVerbQualities[] = {{0, 0.0f, "Draft"}, {1, 0.5f, "Final/Render"}};

// A lambda fills this during static initialisation, since the labels come from delaySyncLabel;
// item i gets i / 24.9, which 24.99 * v in decodeItem reads back as i, e.g. i = 24 gives about
// 24.09.
const std::array<CEnumItem, kNumDelaySyncs> kDelaySyncs = [] {
    std::array<CEnumItem, kNumDelaySyncs> items{};
    for (int i = 0; i < kNumDelaySyncs; ++i)
        items[static_cast<std::size_t>(i)] = {i, static_cast<float>(i) * (1.0f / 24.9f),
                                              delaySyncLabel(i)};
    return items;
}();

// Pairs each group id that makeTable puts in a unit's group field with a title.
constexpr CParameterGroup kGroups[] = {
    {"oscillators", "Oscillators"},
    {"mixer", "Mixer"},
    {"pitch_envelope", "Pitch Envelope"},
    {"pitch", "Pitch"},
    {"lfo1", "LFO 1"},
    {"lfo2", "LFO 2"},
    {"filter", "Filter"},
    {"filter_envelope", "Filter Envelope"},
    {"portamento", "Portamento"},
    {"amplifier", "Amplifier"},
    {"lfo3", "LFO 3"},
    {"eq", "EQ"},
    {"output", "Output"},
    {"chorus", "Chorus"},
    {"delay", "Delay"},
    {"reverb", "Reverb"},
};

// 0..100 linearly, so a port value of 0.25 reads 25 %.
CParameterUnit percent(const char* name, const char* group) {
    return {name, group, Unit::Percent, Curve::Linear, 0.0, 100.0, 0.0, false, {}};
}
// -100..100 linearly: 0.5 reads 0 and 0.25 reads -50.
CParameterUnit bipolar(const char* name, const char* group) {
    return {name, group, Unit::Percent, Curve::Linear, -100.0, 100.0, 0.0, false, {}};
}
// Natural values 0 and 1; toNatural reads any non-zero port value as 1.
CParameterUnit toggle(const char* name, const char* group) {
    return {name, group, Unit::None, Curve::Toggle, 0.0, 1.0, 0.0, false, {}};
}
// The range runs from 0 to the last item's number, so the largest number must come last, and the
// list may not be empty because fromNatural starts its search at the front item.
CParameterUnit menu(const char* name, const char* group, std::span<const CEnumItem> items) {
    return {name,       group,
            Unit::None, Curve::Enumeration,
            0.0,        static_cast<double>(items.back().m_nValue),
            0.0,        false,
            items};
}
CParameterUnit linear(const char* name, const char* group, Unit unit, double lo, double hi) {
    return {name, group, unit, Curve::Linear, lo, hi, 0.0, false, {}};
}
// natural = lo + (hi - lo) * v^exponent; Portamento Time, with exponent 3, reads 0.25 s at v =
// 0.5.
CParameterUnit power(const char* name, const char* group, Unit unit, double lo, double hi,
                     double exponent, bool logarithmic = false) {
    return {name, group, unit, Curve::Power, lo, hi, exponent, logarithmic, {}};
}
// The step count travels in the exponent field and the range is lo..lo + count, so transpose
// covers -24..24 in 48 steps.
CParameterUnit steps(const char* name, const char* group, Unit unit, double lo, int count) {
    return {name, group, unit, Curve::Steps, lo, lo + count, double(count), false, {}};
}
// The Octaves curve halves the time for each 1/13.287 of knob travel down from 10 s: v = 0.5 gives
// about 0.1 s, and the minimum works out to about 1 ms.
CParameterUnit pitchTime(const char* name) {
    return {name,
            "pitch_envelope",
            Unit::Seconds,
            Curve::Octaves,
            10.0 * std::exp2(-kPitchOctaves),
            10.0,
            kPitchOctaves,
            true,
            {}};
}
// The logarithmic flag rides along in the unit; the conversions in this file do not read it.
CParameterUnit lfoRate(const char* name, const char* group) {
    return power(name, group, Unit::Hz, 0.01, 20.0, kLfoRateCurve, true);
}

std::array<CParameterUnit, kNumParameters> makeTable() {
    std::array<CParameterUnit, kNumParameters> t{};
    // Every entry starts as an unnamed Raw 0..1 unit, so an index the assignments below skip still
    // converts its value unchanged.
    for (auto& u : t)
        u = {"", "", Unit::None, Curve::Raw, 0.0, 1.0, 0.0, false, {}};
    t[kWave1] = menu("Oscillator 1 Wave", "oscillators", kWaves);
    t[kWave2] = menu("Oscillator 2 Wave", "oscillators", kWaves);
    // The Detune curve scales the frequency ratio's excess over 1 linearly with v, so the cents
    // are not linear: v = 0.5 gives 1200 * log2(1.0297), about 50.7 of the 100 cents at v = 1.
    t[kDetune] = {"Oscillator 2 Detune",
                  "oscillators",
                  Unit::Cents,
                  Curve::Detune,
                  0.0,
                  1200.0 * std::log2(1.0 + (kSemitoneRatio - 1.0)), // 100 cents
                  0.0,
                  false,
                  {}};
    t[kTranspose] = steps("Oscillator 2 Transpose", "oscillators", Unit::Semitones, -24.0, 48);
    t[kMulti1On] = toggle("Oscillator 1 Multi", "oscillators");
    t[kMulti2On] = toggle("Oscillator 2 Multi", "oscillators");
    t[kMulti1Detune] = percent("Oscillator 1 Multi Detune", "oscillators");
    t[kMulti2Detune] = percent("Oscillator 2 Multi Detune", "oscillators");
    t[kPitchStartLevel] = bipolar("Pitch Envelope Start Level", "pitch_envelope");
    t[kPitchAttackTime] = pitchTime("Pitch Envelope Attack Time");
    t[kPitchAttackLevel] = bipolar("Pitch Envelope Attack Level", "pitch_envelope");
    t[kPitchDecayTime] = pitchTime("Pitch Envelope Decay Time");
    t[kPitchReleaseTime] = pitchTime("Pitch Envelope Release Time");
    t[kPitchReleaseLevel] = bipolar("Pitch Envelope Release Level", "pitch_envelope");
    t[kPitchEnvAmount] = percent("Pitch Envelope Amount", "pitch_envelope");
    t[kPitchVelocity] = percent("Pitch Envelope Velocity", "pitch_envelope");
    t[kLfo1On] = toggle("LFO 1 On", "lfo1");
    t[kLfo1Rate] = lfoRate("LFO 1 Rate", "lfo1");
    t[kLfo1Depth] = percent("LFO 1 Depth", "lfo1");
    t[kLfo1AfterTouch] = percent("LFO 1 Aftertouch Depth", "lfo1");
    t[kLfo1Modulation] = percent("LFO 1 Mod Wheel Depth", "lfo1");
    t[kLfo1PwmOn] = toggle("LFO 1 Pulse Width Modulation", "lfo1");
    t[kLfo1PwmDepth] = percent("LFO 1 Pulse Width Depth", "lfo1");
    t[kPortamentoOn] = toggle("Portamento On", "portamento");
    t[kPortamentoTime] = power("Portamento Time", "portamento", Unit::Seconds, 0.0, 2.0, 3.0);
    t[kPitchBendRange] = steps("Pitch Bend Range", "pitch", Unit::Semitones, 0.0, 12);
    t[kRandomPitch] = percent("Random Pitch", "pitch");
    t[kMainTune] = linear("Main Tune", "pitch", Unit::Cents, -100.0, 100.0);
    t[kFrequency] = power("Filter Cutoff", "filter", Unit::Hz, 20.0, 18000.0, kCutoffCurve, true);
    t[kQ] = percent("Filter Resonance", "filter");
    t[kFilterAttack] =
        power("Filter Envelope Attack", "filter_envelope", Unit::Seconds, 0.0, 10.0, kAttackCurve);
    t[kFilterDecay] =
        power("Filter Envelope Decay", "filter_envelope", Unit::Seconds, 0.0, 30.0, 3.5);
    t[kFilterSustain] = percent("Filter Envelope Sustain", "filter_envelope");
    t[kFilterRelease] =
        linear("Filter Envelope Release", "filter_envelope", Unit::Seconds, 0.0, 10.0);
    t[kFilterEnvAmount] = percent("Filter Envelope Amount", "filter");
    t[kFilterKeyboard] = percent("Filter Keyboard Tracking", "filter");
    t[kFilterVelocity] = percent("Filter Velocity", "filter");
    t[kFilterAfterTouch] = percent("Filter Aftertouch", "filter");
    t[kFilterModulation] = percent("Filter Mod Wheel", "filter");
    t[kLfo2On] = toggle("LFO 2 On", "lfo2");
    t[kLfo2Rate] = lfoRate("LFO 2 Rate", "lfo2");
    t[kLfo2Depth] = percent("LFO 2 Depth", "lfo2");
    t[kLfo2AfterTouch] = percent("LFO 2 Aftertouch Depth", "lfo2");
    t[kLfo2Modulation] = percent("LFO 2 Mod Wheel Depth", "lfo2");
    t[kFilterType] = menu("Filter Type", "filter", kFilterTypes);
    t[kDriveOn] = toggle("Filter Drive", "filter");
    // Curve::Gain treats v as a linear amplitude: 0.5 reads 20 * log10(0.5) = -6.02 dB, and
    // anything below about 0.000316 reads the -70 dB floor.
    t[kVolume] = {"Volume", "output", Unit::Decibels, Curve::Gain, kSilenceDb, 0.0, 0.0, false, {}};
    t[kStereoSpread] = linear("Stereo Spread", "output", Unit::Milliseconds, 0.0, 10.0);
    t[kOsc1Level] = percent("Oscillator 1 Level", "mixer");
    t[kOsc2Level] = percent("Oscillator 2 Level", "mixer");
    t[kSubLevel] = percent("Sub Oscillator Level", "mixer");
    t[kNoise] = percent("Noise Level", "mixer");
    t[kAttack] = power("Amp Attack", "amplifier", Unit::Seconds, 0.0, 10.0, kAttackCurve);
    // Its range is the DecayPower curve's own endpoints, 10 * (v + 0.1)^4.32 at v = 0 and v = 1,
    // about 0.48 ms and 15.1 s, so clamping in fromNatural matches what toNatural can return.
    t[kDecay] = {"Amp Decay",
                 "amplifier",
                 Unit::Seconds,
                 Curve::DecayPower,
                 10.0 * std::pow(0.1, kAttackCurve),
                 10.0 * std::pow(1.1, kAttackCurve),
                 kAttackCurve,
                 false,
                 {}};
    t[kSustain] = percent("Amp Sustain", "amplifier");
    t[kRelease] = power("Amp Release", "amplifier", Unit::Seconds, 0.0, 10.0, 4.0);
    t[kVelocity] = percent("Amp Velocity", "amplifier");
    t[kAfterTouch] = percent("Amp Aftertouch", "amplifier");
    t[kLfo3On] = toggle("LFO 3 On", "lfo3");
    t[kLfo3Rate] = lfoRate("LFO 3 Rate", "lfo3");
    t[kLfo3Depth] = percent("LFO 3 Depth", "lfo3");
    t[kLfo3AfterTouch] = percent("LFO 3 Aftertouch Depth", "lfo3");
    t[kLfo3Modulation] = percent("LFO 3 Mod Wheel Depth", "lfo3");
    t[kPan] = percent("LFO 3 Pan Depth", "lfo3");
    t[kChorusOn] = toggle("Chorus On", "chorus");
    t[kChorusWet] = percent("Chorus Wet", "chorus");
    t[kChorusDepth] = linear("Chorus Depth", "chorus", Unit::Milliseconds, 0.0, 3.0);
    t[kChorusSpeed] = power("Chorus Speed", "chorus", Unit::Hz, 0.0, 5.0, 2.0);
    t[kChorusDelay] = linear("Chorus Delay", "chorus", Unit::Milliseconds, 0.0, 30.0);
    t[kChorusFeedback] = percent("Chorus Feedback", "chorus");
    t[kDelayOn] = toggle("Delay On", "delay");
    t[kDelayMode] = toggle("Delay Ping-Pong", "delay");
    t[kDelayWet] = percent("Delay Wet", "delay");
    t[kDelayTimeL] = linear("Delay Time Left", "delay", Unit::Milliseconds, 0.0, 1000.0);
    t[kDelayTimeR] = linear("Delay Time Right", "delay", Unit::Milliseconds, 0.0, 1000.0);
    t[kDelayFeedback] = percent("Delay Feedback", "delay");
    t[kVerbOn] = toggle("Reverb On", "reverb");
    t[kVerbWet] = percent("Reverb Wet", "reverb");
    t[kVerbSize] = percent("Reverb Size", "reverb");
    t[kVerbDamp] = percent("Reverb Damping", "reverb");
    t[kDecimatorOn] = toggle("Decimator", "output");
    t[kEqOn] = toggle("EQ On", "eq");
    t[kEqLoGain] = linear("EQ Low Shelf Gain", "eq", Unit::Decibels, -24.0, 24.0);
    t[kEqLoFreq] = linear("EQ Low Shelf Frequency", "eq", Unit::Hz, 30.0, 230.0);
    t[kLegatoMode] = menu("Playing Mode", "portamento", kLegatoModes);
    t[kSyncOn] = toggle("Oscillator Sync", "oscillators");
    t[kDcBurstOn] = toggle("DC Burst", "pitch");
    t[kVerbQuality] = menu("Reverb Quality", "reverb", kVerbQualities);
    t[kDelaySync] = menu("Delay Tempo Sync", "delay", kDelaySyncs);
    t[kPortamentoMode] = menu("Portamento Mode", "portamento", kPortamentoModes);
    // toNatural decodes this one by plain truncation with no nudge, unlike the other step
    // parameters.
    t[kTableShift] = steps("Oscillator Table Shift", "oscillators", Unit::None, 0.0, 24);
    t[kPortamentoBend] = toggle("Portamento Bend", "portamento");
    t[kChorusMode] = toggle("Chorus Mode", "chorus");
    t[kChorusEg] = toggle("Chorus Envelope", "chorus");
    return t;
}

// A function-local static, so the table is built on the first call and reused after, and the
// language runs that first build only once even with concurrent callers.
const std::array<CParameterUnit, kNumParameters>& table() {
    static const std::array<CParameterUnit, kNumParameters> t = makeTable();
    return t;
}

// Truncates x into lo..hi: NaN and anything below lo give lo, and x at or above hi + 1 gives hi
// before the int cast, which keeps values too large for int out of the conversion; (6.99, 0, 6)
// and (7.5, 0, 6) both give 6.
int truncClamp(double x, int lo, int hi) noexcept {
    if (!(x >= lo)) return lo;
    if (x >= hi + 1.0) return hi;
    return std::clamp(static_cast<int>(x), lo, hi);
}

// The menu item the engine decodes from v, as the engine's own decoding does.
int decodeItem(int index, float v) noexcept {
    // Each case repeats the engine's scaling for that menu and returns a number listed in its
    // CEnumItem table; the default gives 0 for indices that are not menus.
    switch (index) {
    case kWave1:
    case kWave2:
        return truncClamp(6.99 * v, 0, 6);
    case kFilterType:
        // Decoded in 1..7 with 7 folded onto 6, then shifted to 0..5: v = 1 gives 7.99, so 7, then
        // 6, then item 5.
        return std::min(truncClamp(1.0 + 6.99 * v, 1, 7), 6) - 1;
    case kLegatoMode:
        return truncClamp(3.99 * v, 0, 3);
    case kPortamentoMode: {
        // Ten raw modes fold onto four items: mode 2 gives 0, modes 5, 6, 8 and 9 give 3, and mode
        // 7 gives 4; v = 4/9 gives 4.44, mode 4, item 4.
        const int mode = truncClamp(9.99 * v, 0, 9);
        return (mode >= 3 ? 3 : 0) + (mode % 3 == 1 ? 1 : 0);
    }
    case kVerbQuality:
        return v != 0.0f ? 1 : 0;
    case kDelaySync:
        return truncClamp(24.99 * v, 0, kNumDelaySyncs - 1);
    default:
        return 0;
    }
}

} // namespace

// Out-of-range indices get a shared unnamed Raw 0..1 unit rather than an error, so the returned
// reference can be read in every case.
const CParameterUnit& parameterUnit(int index) noexcept {
    static const CParameterUnit kNone{"", "", Unit::None, Curve::Raw, 0.0, 1.0, 0.0, false, {}};
    if (index < 0 || index >= kNumParameters) return kNone;
    return table()[static_cast<std::size_t>(index)];
}

std::span<const CParameterGroup> parameterGroups() noexcept {
    return kGroups;
}

// Toggle also has only 0 and 1 as natural values, but it is not counted here.
bool isInteger(const CParameterUnit& unit) noexcept {
    return unit.m_curve == Curve::Steps || unit.m_curve == Curve::Enumeration;
}

double toNatural(int index, float value) noexcept {
    const CParameterUnit& u = parameterUnit(index);
    // NaN and infinities read as 0, and the rest is clamped to 0..1 before any curve sees it.
    const double v = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
    const double span = u.m_fMax - u.m_fMin;
    switch (u.m_curve) {
    case Curve::Raw:
        return v;
    case Curve::Toggle:
        return v != 0.0 ? 1.0 : 0.0;
    case Curve::Linear:
        return u.m_fMin + span * v;
    case Curve::Power:
        return u.m_fMin + span * std::pow(v, u.m_fExponent);
    case Curve::DecayPower:
        // Fixed to 10 * (v + 0.1)^exponent; the unit's min and max only matter to fromNatural's
        // clamp.
        return 10.0 * std::pow(v + 0.1, u.m_fExponent);
    case Curve::Octaves:
        // Counts down exponent octaves from the maximum: v = 1 gives max and v = 0 gives max /
        // 2^exponent.
        return u.m_fMax * std::exp2(u.m_fExponent * (v - 1.0));
    case Curve::Detune:
        return 1200.0 * std::log2(1.0 + (kSemitoneRatio - 1.0) * v);
    case Curve::Gain:
        // The v > 0 test keeps log10 away from zero, and a tiny v whose decibels fall below the
        // minimum is held at that minimum.
        return v > 0.0 ? std::max(u.m_fMin, 20.0 * std::log10(v)) : u.m_fMin;
    case Curve::Steps: {
        // As the engine decodes it: the table shift truncates, the others nudge the product by
        // far less than a step first.
        const int count = static_cast<int>(u.m_fExponent);
        const double nudge = index == kTableShift ? 0.0 : 1e-4;
        // Transpose at v = 0.5: 48 * 0.5 + 1e-4 truncates to 24, so -24 + 24 = 0 semitones, and a
        // product a hair below a whole number still reaches that step.
        return u.m_fMin + truncClamp(count * v + nudge, 0, count);
    }
    case Curve::Enumeration:
        // Returns the item number the engine plays, not the menu position, so the portamento menu
        // reads 0, 1, 3 or 4.
        return decodeItem(index, static_cast<float>(v));
    }
    // Reached only if m_curve holds a value outside the listed curves.
    return v;
}

// Steps and Enumeration return from inside the switch; every other curve breaks out to the
// exact-match search below.
float fromNatural(int index, double natural) noexcept {
    const CParameterUnit& u = parameterUnit(index);
    // Non-finite input takes the unit's minimum, and all input is clamped to min..max so each
    // inverse stays in its domain; for Octaves the minimum is above 0, so log2 never sees zero.
    const double n = std::clamp(std::isfinite(natural) ? natural : u.m_fMin, u.m_fMin, u.m_fMax);
    const double span = u.m_fMax - u.m_fMin;
    double v = 0.0;
    switch (u.m_curve) {
    case Curve::Raw:
        v = n;
        break;
    case Curve::Toggle:
        // Matches toNatural at 0 and 1; natural values from 0.5 up count as on.
        v = n >= 0.5 ? 1.0 : 0.0;
        break;
    case Curve::Linear:
        v = (n - u.m_fMin) / span;
        break;
    case Curve::Power:
        // Filter Cutoff at 1000 Hz gives ((1000 - 20) / 17980)^(1/e) = 0.5.
        v = std::pow((n - u.m_fMin) / span, 1.0 / u.m_fExponent);
        break;
    case Curve::DecayPower:
        // Inverts 10 * (v + 0.1)^e: the minimum gives about 0.1 - 0.1 = 0 and the maximum about
        // 1.1 - 0.1 = 1.
        v = std::pow(n / 10.0, 1.0 / u.m_fExponent) - 0.1;
        break;
    case Curve::Octaves:
        v = 1.0 + std::log2(n / u.m_fMax) / u.m_fExponent;
        break;
    case Curve::Detune:
        // 50.7 cents gives (2^(50.7/1200) - 1) / 0.0595, about 0.5.
        v = (std::exp2(n / 1200.0) - 1.0) / (kSemitoneRatio - 1.0);
        break;
    case Curve::Gain:
        // The -70 dB floor maps to 0 rather than 10^-3.5, and -6.02 dB gives 0.5.
        v = n <= u.m_fMin ? 0.0 : std::pow(10.0, n / 20.0);
        break;
    case Curve::Steps: {
        const double count = u.m_fExponent;
        // Rounds to the nearest step, so 3.4 semitones of bend range gives step 3 and 3.6 gives 4;
        // table shift step 7 then becomes 7/24 as a float.
        const double step = std::round(n - u.m_fMin);
        auto f = static_cast<float>(step / count);
        // A value the truncating decoders read as the step below is raised to the next float.
        if (count * double(f) < step) f = std::nextafter(f, 2.0f);
        return std::clamp(f, 0.0f, 1.0f);
    }
    case Curve::Enumeration: {
        // The nearest item number wins, and because the comparison is strict the earlier item wins
        // a tie: 2 on the portamento menu sits between items 1 and 3 and gives item 1's value,
        // 1/9.
        const auto item = static_cast<int>(std::lround(n));
        const CEnumItem* best = &u.m_items.front();
        for (const CEnumItem& it : u.m_items)
            if (std::abs(it.m_nValue - item) < std::abs(best->m_nValue - item)) best = &it;
        return best->m_fValue;
    }
    }
    // The float whose natural value is this one exactly, where one lies within a few steps of
    // the computed value, so that a port value that came from toNatural gives back the value it
    // came from and a preset's port values play exactly as its program. Where several floats
    // share one natural value (a float natural value is coarser than the 0..1 value in places),
    // the one with the shortest decimal form is taken: the value a person or a preset wrote.
    const float approx = std::clamp(static_cast<float>(v), 0.0f, 1.0f);
    // Compared as a float, so every 0..1 value whose natural value rounds to the same float counts
    // as a match.
    const auto target = static_cast<float>(n);
    float best = approx;
    std::ptrdiff_t bestDigits = -1;
    float candidate = approx;
    // Moves 4 floats down from the estimate, not below 0; the loop below then tests 9 consecutive
    // floats upward, not above 1, and near the ends the clamping repeats a candidate.
    for (int k = 0; k < kRoundTripSteps; ++k)
        candidate = std::max(0.0f, std::nextafter(candidate, -1.0f));
    for (int k = 0; k <= 2 * kRoundTripSteps; ++k) {
        if (static_cast<float>(toNatural(index, candidate)) == target) {
            char text[32];
            // std::to_chars with no precision writes the shortest text that reads back as the same
            // float, so its length ranks candidates by decimal digits.
            const std::ptrdiff_t digits =
                std::to_chars(text, text + sizeof text, candidate).ptr - text;
            // Only a strictly shorter text replaces the pick, so among equal lengths the lowest
            // matching float stays; with no match at all the clamped estimate is returned.
            if (bestDigits < 0 || digits < bestDigits) {
                best = candidate;
                bestDigits = digits;
            }
        }
        candidate = std::min(1.0f, std::nextafter(candidate, 2.0f));
    }
    return best;
}

// Unit::None and any value not listed give the empty string.
const char* unitSymbol(Unit unit) noexcept {
    switch (unit) {
    case Unit::Hz:
        return "Hz";
    case Unit::Seconds:
        return "s";
    case Unit::Milliseconds:
        return "ms";
    case Unit::Decibels:
        return "dB";
    case Unit::Semitones:
        return "st";
    case Unit::Cents:
        return "ct";
    case Unit::Percent:
        return "%";
    case Unit::None:
        break;
    }
    return "";
}

} // namespace quillon

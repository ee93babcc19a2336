// Parameter values: how setParameter stores a value, and the engine quantities derived from it.
// applyDerived takes the oscillator, pitch, LFO and playing values and hands the rest on to
// applyFilterAmpValue (filter, envelopes, amplitude), which hands on to applyEffectValue.
#include "engine_curves.h"
#include "quillon/engine.h"

#include <algorithm>
#include <cmath>

namespace quillon {
namespace {

// Exponents of the knob curves: v = 0.5 maps to 2 Hz LFO rate, and the envelope attack reaches 5%
// of its 10 s range at the knob centre (the cutoff curve is in engine_curves.h).
const double kLfoRateCurve = std::log(1.99 / 19.99) / std::log(0.5); // 3.3285
const double kAttackCurve = std::log(0.05) / std::log(0.5);          // 4.3219

// Truncation toward zero of a knob product, clamped first so huge or NaN values stay defined.
int truncClamp(double x, int lo, int hi) noexcept {
    if (!(x >= lo)) return lo; // also NaN
    if (x >= hi + 1.0) return hi;
    return std::clamp(static_cast<int>(x), lo, hi);
}

// The step k of a value stored as k/steps. A stored float k/steps may lie a hair below the exact
// fraction, so the product is nudged by far less than a step before truncation; without it the
// value would lose a step every time it is applied again (a program re-selected, a host that
// writes back what it read).
int stepOf(double v, int steps) noexcept {
    return truncClamp(steps * v + 1e-4, -1000000, 1000000);
}

// Envelope ramp step for the pitch envelope: 1 ms at v = 0 to 10 s at v = 1.
float pitchStep(float v, float fs) noexcept {
    return static_cast<float>(std::pow(2.0, 13.287 * (1.0 - v)) / (10.0 * fs));
}

// Attack step: 1/(10·fs·v^a), at most 1 (instant) and exactly 1 for v = 0.
float attackStep(float v, float fs) noexcept {
    const double t = 10.0 * fs * std::pow(nonNegative(v), kAttackCurve);
    return t <= 1.0 ? 1.0f : static_cast<float>(1.0 / t);
}

// Multiplier per sample that falls by 40 dB (to 0.01) over `samples`; 0 for no time at all.
float fortyDbMultiplier(double samples) noexcept {
    if (!(samples > 0.0)) return 0.0f;
    return static_cast<float>(std::pow(0.01, 1.0 / samples));
}

float lfoRateHz(float v) noexcept {
    return static_cast<float>(0.01 + 19.99 * std::pow(nonNegative(v), kLfoRateCurve));
}

} // namespace

float CQuillonEngine::storedValue(int index, float value) noexcept {
    switch (index) {
    case kWave1:
    case kWave2:
        return static_cast<float>(stepOf(value, 6)) / 6.0f;
    case kTranspose:
        return static_cast<float>(stepOf(value, 48)) / 48.0f;
    case kPitchBendRange:
        return static_cast<float>(stepOf(value, 12)) / 12.0f;
    default:
        return value;
    }
}

void CQuillonEngine::setParameter(int index, float value) {
    // Values come from hosts, chunks, files, MIDI learn and the editor: a value that is not a
    // number is ignored, and every other is taken to the published 0..1 range first. Beyond it
    // feedback gains pass 1 and the damping and resonance formulas leave their stable range.
    // (The option menus write up to 6/5.9 for their last item, which 1.0 selects as well.)
    if (!std::isfinite(value)) return;
    value = std::clamp(value, 0.0f, 1.0f);
    const CParameterInfo& info = parameterInfo(index);
    if (info.m_nSlot >= 0) {
        const float stored = storedValue(index, value);
        const auto slot = static_cast<std::size_t>(info.m_nSlot);
        currentProgram().m_fSlots[slot] = stored;
        m_fMirror[slot] = stored;
        applyDerived(index, stored);
    }
    notifyEditor(index, value);
}

void CQuillonEngine::setParameterAutomated(int index, float value) {
    setParameter(index, value);
    if (m_pHost) m_pHost->automate(index, value);
}

float CQuillonEngine::getParameter(int index) const noexcept {
    const CParameterInfo& info = parameterInfo(index);
    return info.m_nSlot >= 0 ? m_fMirror[static_cast<std::size_t>(info.m_nSlot)] : 0.0f;
}

std::optional<std::string> CQuillonEngine::getParameterName(int index) const {
    if (index == kPitchDecayTime || !isDefinedParameter(index)) return std::nullopt;
    return std::string(parameterInfo(index).m_szName);
}

std::string CQuillonEngine::getParameterLabel(int) const {
    return {};
}

std::optional<std::string> CQuillonEngine::getParameterDisplay(int index) const {
    const CParameterInfo& info = parameterInfo(index);
    if (info.m_nSlot < 0 || info.m_nDecimals < 0) return std::nullopt;
    return formatParameterValue(getParameter(index), info.m_nDecimals);
}

void CQuillonEngine::notifyEditor(int index, float value) {
    if (m_pEditor) m_pEditor->parameterChanged(index, value);
}

void CQuillonEngine::recomputeOsc1Level() noexcept {
    const float level = value(kOsc1Level);
    m_derived.m_fOsc1Level =
        m_derived.m_bMulti1 ? (0.5f * value(kMulti1Detune) + 0.225f) * level : level;
}

void CQuillonEngine::applyDerived(int index, float v) {
    CDerivedValues& d = m_derived;
    const float fs = m_fSampleRate;
    const bool on = v != 0.0f;
    switch (index) {
    case kWave1:
        d.m_nWave1 = truncClamp(6.99 * v, 0, kWaveSine);
        break;
    case kWave2:
        d.m_nWave2 = truncClamp(6.99 * v, 0, kWaveSine);
        break;
    case kDetune:
        d.m_fDetuneRatio = static_cast<float>(1.0 + (std::pow(2.0, 1.0 / 12.0) - 1.0) * v);
        d.m_fDetuneStep = d.m_fDetuneRatio * d.m_fMainTuneStep;
        recomputeIncrements(true);
        break;
    case kTranspose:
        d.m_nTranspose = std::clamp(stepOf(v, 48) - 24, -127, 127);
        setupNote(m_nNote);
        recomputeIncrements(true);
        break;
    case kMulti1On:
        d.m_bMulti1 = on;
        recomputeOsc1Level();
        break;
    case kMulti2On:
        d.m_bMulti2 = on;
        break;
    case kMulti1Detune:
    case kMulti2Detune: {
        const float w = std::max(v, 0.01f);
        const std::array<float, 8> ratios = {1 - 0.025f * w, 1 - 0.015f * w, 1 - 0.01f * w,
                                             1 - 0.005f * w, 1 + 0.025f * w, 1 + 0.015f * w,
                                             1 + 0.01f * w,  1 + 0.005f * w};
        if (index == kMulti1Detune) {
            d.m_fMulti1Ratio = ratios;
            recomputeOsc1Level();
        } else {
            d.m_fMulti2Ratio = ratios;
        }
        break;
    }
    case kPitchStartLevel:
        d.m_pitchEnv.m_fStartLevel = 2 * v - 1;
        break;
    case kPitchAttackTime:
        d.m_pitchEnv.m_fAttackStep = pitchStep(v, fs);
        break;
    case kPitchAttackLevel:
        d.m_pitchEnv.m_fAttackLevel = 2 * v - 1;
        break;
    case kPitchDecayTime:
        d.m_pitchEnv.m_fDecayStep = pitchStep(v, fs);
        break;
    case kPitchReleaseTime:
        d.m_pitchEnv.m_fReleaseStep = pitchStep(v, fs);
        break;
    case kPitchReleaseLevel:
        d.m_pitchEnv.m_fReleaseLevel = 2 * v - 1;
        break;
    case kLfo1Rate:
    case kLfo2Rate:
    case kLfo3Rate: {
        const std::size_t k = index == kLfo1Rate ? 0 : index == kLfo2Rate ? 1 : 2;
        d.m_fLfoHz[k] = lfoRateHz(v);
        d.m_fLfoStep[k] = d.m_fLfoHz[k] * CLfo::kTableSize / fs;
        m_lfo[k].setStep(d.m_fLfoStep[k]);
        break;
    }
    case kLfo1PwmOn:
        d.m_bPwm = on;
        if (!on) m_fPwmAmount = 0.0f;
        break;
    case kPortamentoOn:
        d.m_bPortamento = on;
        if (on) {
            // Start a fresh glide state at the pitch now sounding.
            m_glide1 = CGlide{m_fInc1, 0.0f, false, false};
            m_glide2 = CGlide{m_fInc2, 0.0f, false, false};
        }
        break;
    case kPortamentoTime:
        d.m_fGlideSamples = static_cast<float>(std::max(1.0, 2.0 * fs * double(v) * v * v));
        break;
    case kPitchBendRange:
        d.m_nBendRange = std::clamp(stepOf(v, 12), -127, 127);
        d.m_fBendRatio =
            static_cast<float>(std::pow(2.0, d.m_nBendRange * double(m_fBendPosition) / 12.0));
        recomputeIncrements(true);
        break;
    case kMainTune:
        d.m_fMainTuneRatio = static_cast<float>(std::pow(2.0, (2.0 * v - 1.0) / 12.0));
        d.m_fMainTuneStep = d.m_fMainTuneRatio * kTwoPi / fs;
        applyDerived(kDetune, value(kDetune));
        break;
    case kOsc1Level:
        recomputeOsc1Level();
        break;
    case kLegatoMode:
        d.m_nPlayingMode = truncClamp(3.99 * v, kFingered, kFullLegato);
        break;
    case kSyncOn:
        d.m_bSync = on;
        break;
    case kDcBurstOn:
        d.m_bDcBurst = on;
        break;
    case kPortamentoMode:
        d.m_nPortamentoMode = truncClamp(9.99 * v, 0, 9);
        break;
    case kTableShift:
        d.m_nTableShift = truncClamp(24.0 * v, 0, 24);
        setupNote(m_nNote);
        break;
    case kPortamentoBend:
        d.m_bPortamentoBend = on;
        break;
    default:
        applyFilterAmpValue(index, v);
        break;
    }
}

void CQuillonEngine::applyFilterAmpValue(int index, float v) {
    CDerivedValues& d = m_derived;
    const float fs = m_fSampleRate;
    const bool on = v != 0.0f;
    switch (index) {
    case kFrequency:
        d.m_fBaseCutoff = cutoffCurveHz(v);
        break;
    case kQ:
        d.m_fQ1 = 25.0f * v * v * v + 0.5f;
        d.m_fQ2 = 100.0f * v * v * v * v * v + 0.5f;
        break;
    case kFilterAttack:
        d.m_fFilterAttackStep = attackStep(v, fs);
        break;
    case kFilterDecay:
        d.m_filterEnv.m_fDecayMul = fortyDbMultiplier(30.0 * fs * std::pow(nonNegative(v), 3.5));
        break;
    case kFilterSustain:
        d.m_filterEnv.m_fSustain = v;
        break;
    case kFilterRelease:
        d.m_filterEnv.m_fReleaseMul = fortyDbMultiplier(10.0 * fs * v);
        break;
    case kFilterModulation:
        d.m_fWheelCutoff = cutoffCurveHz(double(v) * m_fWheel);
        break;
    case kFilterType: {
        // Code 7 (v ≥ 6/6.99) has no coefficient set of its own; it plays as "LPF24-hiQ".
        d.m_nFilterType = std::min(truncClamp(1.0 + 6.99 * v, kLpf24, 7), int(kLpf24HiQ));
        break;
    }
    case kDriveOn:
        d.m_fDriveGain = on ? 0.2f : 1.0f;
        break;
    case kVolume:
        d.m_fDriveGain = value(kDriveOn) != 0.0f ? 0.2f : 1.0f;
        break;
    case kAttack:
        d.m_fAmpAttackStep = attackStep(v, fs);
        d.m_ampEnv.m_fAttackWeight = 1.4f - std::min(v, 0.4f);
        break;
    case kDecay:
        d.m_ampEnv.m_fDecayMul =
            fortyDbMultiplier(10.0 * fs * std::pow(nonNegative(v + 0.1), kAttackCurve));
        break;
    case kSustain:
        d.m_ampEnv.m_fSustain = v;
        break;
    case kRelease: {
        // Never an instant cut: at least 0.99 per sample (about 10 ms to −40 dB at 44.1 kHz).
        const double samples = 10.0 * fs * std::pow(double(v), 4.0);
        d.m_ampEnv.m_fReleaseMul = std::max(0.99f, fortyDbMultiplier(samples));
        break;
    }
    case kDecimatorOn:
        d.m_bDecimator = on;
        break;
    default:
        applyEffectValue(index, v);
        break;
    }
}

void CQuillonEngine::applyEffectValue(int index, float v) {
    CDerivedValues& d = m_derived;
    const float fs = m_fSampleRate;
    const bool on = v != 0.0f;
    switch (index) {
    case kStereoSpread:
        m_fx.m_nSpreadSamples = truncClamp(double(v) * fs * 0.01, 0, 3999);
        break;
    case kChorusOn:
        m_fx.m_bChorusOn = on;
        break;
    case kChorusWet:
        m_chorus.setWet(v);
        break;
    case kChorusDepth:
        m_chorus.setDepth(v);
        break;
    case kChorusSpeed:
        m_chorus.setSpeed(v);
        break;
    case kChorusDelay:
        m_chorus.setDelay(v);
        break;
    case kChorusFeedback:
        m_chorus.setFeedback(v);
        break;
    case kChorusMode:
        m_chorus.setMode(on);
        break;
    case kChorusEg:
        m_fx.m_bChorusEnvelope = on;
        break;
    case kDelayOn:
        m_fx.m_bDelayOn = on;
        break;
    case kDelayMode:
        m_fx.m_bDelayPingPong = on;
        break;
    case kDelayWet:
        m_fx.m_fDelayWet = v;
        break;
    case kDelayTimeL:
        m_fx.m_nDelayLeft = truncClamp(double(v) * fs + 100.0, 0, 1 << 30);
        m_delay.setLeftDistance(m_fx.m_nDelayLeft);
        break;
    case kDelayTimeR:
        m_fx.m_nDelayRight = truncClamp(double(v) * fs + 100.0, 0, 1 << 30);
        m_delay.setRightDistance(m_fx.m_nDelayRight);
        break;
    case kDelayFeedback:
        m_fx.m_fDelayFeedback = v;
        break;
    case kDelaySync: {
        m_fx.m_nDelaySyncIndex = truncClamp(24.99 * v, 0, kNumDelaySyncs - 1);
        const auto q = static_cast<std::int64_t>(std::lround(60.0 * fs));
        m_fx.m_nDelaySyncLength = delaySyncLength(m_fx.m_nDelaySyncIndex, q);
        if (m_fx.m_nDelaySyncIndex == 0) {
            setParameter(kDelayTimeL, value(kDelayTimeL));
            setParameter(kDelayTimeR, value(kDelayTimeR));
        }
        m_delay.clearTempo();
        m_fx.m_bDelayTempoSync = value(kDelayOn) != 0.0f && value(kDelaySync) != 0.0f;
        break;
    }
    case kVerbOn:
        m_fx.m_bVerbOn = on;
        break;
    case kVerbWet:
        m_fx.m_fVerbDry = 1.0f - 0.3f * v;
        m_fx.m_fVerbWet = 0.1f * v;
        break;
    case kVerbSize:
        d.m_fReverbRoomSize = 0.29f * v + 0.7f;
        m_reverb.setRoomSize(d.m_fReverbRoomSize);
        break;
    case kVerbDamp:
        d.m_fReverbDamp = 0.995f * v;
        m_reverb.setDamp(d.m_fReverbDamp);
        break;
    case kVerbQuality:
        d.m_nReverbOrder = on ? 14 : 7;
        m_reverb.setOrder(d.m_nReverbOrder);
        break;
    case kEqOn:
        m_fx.m_bEqOn = on;
        if (on) m_eq.activate();
        break;
    case kEqLoGain:
        m_fx.m_fEqShelfA = static_cast<float>(std::pow(10.0, 1.2 * v - 0.6));
        break;
    case kEqLoFreq:
        m_fx.m_fEqFrequency = 200.0f * v + 30.0f;
        m_eq.invalidate();
        break;
    default:
        break; // stored only: read raw from the mirror
    }
}

} // namespace quillon

#include "quillon/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace quillon {
namespace {

constexpr float kTwoPi = 6.28318530718f;

// Exponents of the knob curves: v = 0.5 maps to 1000 Hz cutoff and 2 Hz LFO rate, and the
// envelope attack reaches 5% of its 10 s range at the knob centre.
const double kCutoffCurve = std::log(980.0 / 17980.0) / std::log(0.5); // 4.1975
const double kLfoRateCurve = std::log(1.99 / 19.99) / std::log(0.5);   // 3.3285
const double kAttackCurve = std::log(0.05) / std::log(0.5);            // 4.3219

// The order in which setProgram applies a record: tune before detune, the multi switches before
// the oscillator-1 level, the delay sync before the free delay times, the drive before the volume.
constexpr int kProgramOrder[] = {
    0,  1,  2,  3,  86, 4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 28, 44, 29, 30, 31, 32, 33,
    34, 35, 36, 37, 38, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 46, 47, 27, 25, 23, 90, 24, 92, 26,
    16, 17, 18, 19, 20, 21, 22, 40, 41, 42, 43, 39, 59, 60, 61, 62, 58, 63, 64, 93, 65, 66, 67, 68,
    69, 94, 70, 72, 71, 89, 73, 74, 75, 85, 45, 76, 77, 78, 79, 88, 81, 82, 83, 84, 87, 91};
static_assert(std::size(kProgramOrder) == 94, "every stored parameter once");

// Parameters whose derived values depend on the sample rate, re-applied by setSampleRate.
constexpr int kRateDependent[] = {27, 2, 9, 11, 12, 52, 53, 55, 30, 31, 33, 73, 74, 47, 17, 40, 59};

// Truncation toward zero of a knob product, clamped first so huge or NaN values stay defined.
int truncClamp(double x, int lo, int hi) noexcept {
    if (!(x >= lo)) return lo; // also NaN
    if (x >= hi + 1.0) return hi;
    return std::clamp(static_cast<int>(x), lo, hi);
}

double nonNegative(double v) noexcept {
    return v > 0.0 ? v : 0.0;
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

float cutoffCurveHz(double v) noexcept {
    return static_cast<float>(20.0 + 17980.0 * std::pow(nonNegative(v), kCutoffCurve));
}

// Phase back into 0..2π after an advance; the slow path covers huge, negative or NaN phases.
float wrapPhase(float p) noexcept {
    if (p > kTwoPi) p -= kTwoPi;
    if (p >= 0.0f && p <= kTwoPi) return p;
    if (!std::isfinite(p)) return 0.0f;
    p = std::fmod(p, kTwoPi);
    if (p < 0.0f) p += kTwoPi;
    return p;
}

} // namespace

std::uint32_t CQuillonEngine::timeSeed() noexcept {
    return static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

CQuillonEngine::CQuillonEngine(std::uint32_t seed)
    : m_tables(CWaveTables::instance()), m_nSeed(seed), m_random(seed), m_noise(seed) {
    // The mirror of program 0 first, so the rate-dependent set-up sees sensible values.
    m_fMirror = m_bank[0].m_fSlots;
    setSampleRate(kDefaultSampleRate);
    setProgram(0);
    setupNote(m_nNote);
    reset();
}

// ---------------------------------------------------------------------------------------------
// Parameters

void CQuillonEngine::setParameter(int index, float value) {
    // Values come from hosts, chunks, files, MIDI learn and the editor: a value that is not a
    // number is ignored, and every other is taken to the published 0..1 range first. Beyond it
    // feedback gains pass 1 and the damping and resonance formulas leave their stable range.
    // (The option menus write up to 6/5.9 for their last item, which 1.0 selects as well.)
    if (!std::isfinite(value)) return;
    value = std::clamp(value, 0.0f, 1.0f);
    const CParameterInfo& info = parameterInfo(index);
    if (info.m_nSlot >= 0) {
        float stored = value;
        switch (index) {
        case kWave1:
        case kWave2:
            stored = static_cast<float>(truncClamp(6.0 * value, -1000000, 1000000)) / 6.0f;
            break;
        case kTranspose:
            stored = static_cast<float>(truncClamp(48.0 * value, -1000000, 1000000)) / 48.0f;
            break;
        case kPitchBendRange:
            stored = static_cast<float>(truncClamp(12.0 * value, -1000000, 1000000)) / 12.0f;
            break;
        default:
            break;
        }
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
        d.m_nTranspose = truncClamp(48.0 * v - 24.0, -127, 127);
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
        d.m_nBendRange = truncClamp(12.99 * v, -127, 127);
        d.m_fBendRatio =
            static_cast<float>(std::pow(2.0, d.m_nBendRange * double(m_fBendPosition) / 12.0));
        recomputeIncrements(true);
        break;
    case kMainTune:
        d.m_fMainTuneRatio = static_cast<float>(std::pow(2.0, (2.0 * v - 1.0) / 12.0));
        d.m_fMainTuneStep = d.m_fMainTuneRatio * kTwoPi / fs;
        applyDerived(kDetune, value(kDetune));
        break;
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
    case kStereoSpread:
        m_fx.m_nSpreadSamples = truncClamp(double(v) * fs * 0.01, 0, 3999);
        break;
    case kOsc1Level:
        recomputeOsc1Level();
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
    case kDecimatorOn:
        d.m_bDecimator = on;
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
        break; // stored only: read raw from the mirror
    }
}

// ---------------------------------------------------------------------------------------------
// Programs

void CQuillonEngine::setProgram(int program) {
    if (program < 0 || program >= kNumPrograms) return;
    m_nProgram = program;
    // Copy first: applying writes every value back into the record (quantised where needed).
    const CProgramRecord record = m_bank[static_cast<std::size_t>(program)];
    m_fMirror = record.m_fSlots;
    for (int index : kProgramOrder)
        setParameter(index,
                     record.m_fSlots[static_cast<std::size_t>(parameterInfo(index).m_nSlot)]);
    notifyEditor(kProgramChangedIndex, static_cast<float>(program));
}

void CQuillonEngine::setProgramName(std::string_view name) {
    currentProgram().setName(name);
}

std::string CQuillonEngine::getProgramName() const {
    const std::string_view name = m_bank[static_cast<std::size_t>(m_nProgram)].name();
    if (name == "Default Preset") {
        char text[64];
        std::snprintf(text, sizeof text, "%s %d", "Default Preset", m_nProgram + 1);
        return text;
    }
    return std::string(name);
}

std::optional<std::string> CQuillonEngine::getProgramNameIndexed(int program) const {
    if (program < 0 || program >= kNumPrograms) return std::nullopt;
    return std::string(m_bank[static_cast<std::size_t>(program)].name());
}

bool CQuillonEngine::copyProgram(int destination) {
    if (destination < 0 || destination >= kNumPrograms) return false;
    m_bank[static_cast<std::size_t>(destination)] = currentProgram();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void CQuillonEngine::setSampleRate(float sampleRate) {
    if (!(sampleRate > 0.0f)) return;
    m_fSampleRate = sampleRate;
    m_fNoiseLimit = 0.45f * sampleRate;
    m_fCutoffLimit = kCutoffLimitShare * sampleRate;
    for (int index : kRateDependent)
        reapply(index);
    // Also rate-dependent: the glide length and the synced delay length (in samples per minute).
    reapply(kPortamentoTime);
    m_fx.m_nDelaySyncLength = delaySyncLength(
        m_fx.m_nDelaySyncIndex, static_cast<std::int64_t>(std::lround(60.0 * sampleRate)));
    m_delay.clearTempo(); // the next block re-applies the synced length for the new rate
    m_reverb.setSampleRate(sampleRate);
    reapply(kVerbSize);
    reapply(kVerbDamp);
    m_chorus.setSampleRate(sampleRate);
    for (int index : {kChorusDepth, kChorusSpeed, kChorusDelay, kChorusWet})
        reapply(index);
    m_eq.setSampleRate(sampleRate);
    m_filter.invalidate();
}

// ---------------------------------------------------------------------------------------------
// MIDI

bool CQuillonEngine::queueMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                    int deltaFrames) noexcept {
    if (m_nEventCount >= kMaxEventsPerBlock) return false;
    m_events[static_cast<std::size_t>(m_nEventCount++)] = CMidiEvent{
        static_cast<std::uint8_t>(status & 0xF0), static_cast<std::uint8_t>(data1 & 0x7F),
        static_cast<std::uint8_t>(data2 & 0x7F), deltaFrames};
    return true;
}

void CQuillonEngine::handleMidiMessage(std::uint8_t status, std::uint8_t data1,
                                       std::uint8_t data2) noexcept {
    dispatch(CMidiEvent{static_cast<std::uint8_t>(status & 0xF0),
                        static_cast<std::uint8_t>(data1 & 0x7F),
                        static_cast<std::uint8_t>(data2 & 0x7F), 0});
    recomputeModulationSums();
}

void CQuillonEngine::dispatch(const CMidiEvent& e) noexcept {
    switch (e.m_nStatus) {
    case 0x90:
        if (e.m_nData2 != 0) {
            noteOn(e.m_nData1, e.m_nData2 / 127.0f);
            break;
        }
        [[fallthrough]]; // velocity 0 is a note-off
    case 0x80:
        noteOff(e.m_nData1);
        break;
    case 0xB0:
        controlChange(e.m_nData1, e.m_nData2);
        break;
    case 0xC0:
        setProgram(e.m_nData1);
        break;
    case 0xD0:
        m_fAfterTouch = e.m_nData1 / 127.0f;
        if (m_pMidiLearn)
            m_pMidiLearn->sourceArrived(IMidiLearnHook::kAftertouchSource, m_fAfterTouch, *this);
        break;
    case 0xE0:
        m_fBendPosition = (e.m_nData1 + 128.0f * e.m_nData2 - 8192.0f) / 8192.0f;
        m_derived.m_fBendRatio = static_cast<float>(
            std::pow(2.0, m_derived.m_nBendRange * double(m_fBendPosition) / 12.0));
        recomputeIncrements(true);
        if (m_pMidiLearn)
            m_pMidiLearn->sourceArrived(IMidiLearnHook::kPitchbendSource, m_fBendPosition, *this);
        break;
    default:
        break;
    }
}

void CQuillonEngine::controlChange(int controller, int value) noexcept {
    const float x = value / 127.0f;
    const bool learnable = controller != 0 && controller != 7 && controller != 32 &&
                           controller != 120 && controller != 123;
    if (learnable && m_pMidiLearn) m_pMidiLearn->sourceArrived(controller, x, *this);
    switch (controller) {
    case 1:
        m_fWheel = x;
        m_derived.m_fWheelCutoff = cutoffCurveHz(double(x) * this->value(kFilterModulation));
        break;
    case 7:
        setParameterAutomated(kVolume, x);
        break;
    case 64: {
        const bool down = x >= 0.5f;
        const bool released = m_bSustainPedal && !down;
        m_bSustainPedal = down;
        // Keys let go while the pedal was down end now; a sounding key still held keeps playing.
        if (released && m_bGate && m_nNoteStack[static_cast<std::size_t>(m_nNote)] == 0)
            releaseNote(m_nNote);
        break;
    }
    case 123:
        m_nNoteStack.fill(0);
        m_fNoteVelocity.fill(0.0f);
        m_nStackCounter = 0;
        m_bSustainPedal = false;
        if (m_bGate) closeGate();
        break;
    default:
        break;
    }
}

bool CQuillonEngine::anyKeyHeld() const noexcept {
    return std::any_of(m_nNoteStack.begin(), m_nNoteStack.end(), [](auto s) { return s != 0; });
}

// The held key that takes over when the sounding key is released, or -1.
int CQuillonEngine::heldKey(int mode) const noexcept {
    int best = -1;
    for (int n = 0; n < 128; ++n) {
        const std::uint32_t seq = m_nNoteStack[static_cast<std::size_t>(n)];
        if (seq == 0) continue;
        if (mode == kLowNotePriority) return n; // lowest held key
        if (mode == kHighNotePriority)
            best = n; // highest held key
        else if (best < 0 || seq > m_nNoteStack[static_cast<std::size_t>(best)])
            best = n;
    }
    return best;
}

void CQuillonEngine::noteOn(int note, float velocity) noexcept {
    const int mode = m_derived.m_nPlayingMode;
    if (m_bGate && (mode == kHighNotePriority || mode == kLowNotePriority)) {
        const bool wins = mode == kHighNotePriority ? note > m_nNote : note < m_nNote;
        if (!wins) return; // ignored and not remembered
    }
    m_nNoteStack[static_cast<std::size_t>(note)] = ++m_nStackCounter;
    m_fNoteVelocity[static_cast<std::size_t>(note)] = velocity;
    if (mode == kFingered || !m_bGate)
        startNote(note, velocity);
    else
        takeOver(note, velocity);
    m_fDcBurst = 0.0f;
    m_bDcArmed = true;
}

void CQuillonEngine::noteOff(int note) noexcept {
    m_nNoteStack[static_cast<std::size_t>(note)] = 0;
    m_fNoteVelocity[static_cast<std::size_t>(note)] = 0.0f;
    if (m_bSustainPedal) return;
    releaseNote(note);
}

// The playing-mode logic for a released key (already cleared from the stack).
void CQuillonEngine::releaseNote(int note) noexcept {
    const int mode = m_derived.m_nPlayingMode;
    if (mode == kFingered) {
        if (!anyKeyHeld()) m_nStackCounter = 0;
        if (note == m_nNote && m_bGate) closeGate();
        return;
    }
    if (note != m_nNote || !m_bGate) return;
    const int next = heldKey(mode);
    if (next >= 0)
        takeOver(next, m_fNoteVelocity[static_cast<std::size_t>(next)]);
    else
        closeGate();
}

void CQuillonEngine::startNote(int note, float velocity) noexcept {
    const bool wasActive = m_bVoiceActive;
    if (!wasActive) {
        m_fPhase1 = m_fPhase2 = m_fPhaseSub = 0.0f;
        m_filter.clear();
        m_noiseFilter.clear();
    }
    m_fVelocity = velocity;
    const float velocityAmount = value(kVelocity);
    const float target = velocity * velocityAmount + (1.0f - velocityAmount);
    float ampStep = m_derived.m_fAmpAttackStep;
    float filterStep = m_derived.m_fFilterAttackStep;
    // Retriggers of a sounding voice, and attacks that run downward, are slowed so they do not
    // click: at most 1000 samples for the amplitude and 100 for the filter ramp.
    if (wasActive || m_ampEnv.level() > target) {
        ampStep = std::min(ampStep, 0.001f);
        filterStep = std::min(filterStep, 0.01f);
    }
    m_ampEnv.start(target, ampStep, m_derived.m_ampEnv);
    m_filterEnv.start(filterStep);
    m_pitchEnv.start(m_derived.m_pitchEnv);
    drawRandomPitch();
    m_bGate = true;
    m_bVoiceActive = true;
    setupNote(note);
    // Fingered portamento (modes below 3) jumps on notes that restart the envelopes.
    recomputeIncrements(m_derived.m_nPortamentoMode >= 3);
}

void CQuillonEngine::takeOver(int note, float velocity) noexcept {
    m_fVelocity = velocity;
    drawRandomPitch();
    setupNote(note);
    recomputeIncrements(true);
}

void CQuillonEngine::closeGate() noexcept {
    m_bGate = false;
    m_filterEnv.release();
    m_pitchEnv.release();
}

void CQuillonEngine::drawRandomPitch() noexcept {
    m_fRandomFactor = static_cast<float>(m_random.next() - 16384) * value(kRandomPitch) * 2e-6f;
}

void CQuillonEngine::setupNote(int note) noexcept {
    m_nNote = std::clamp(note, 0, 127);
    m_nOsc2Note = std::clamp(m_nNote + m_derived.m_nTranspose, 0, 127);
    const auto table = [this](int tableNote) {
        tableNote = std::clamp(tableNote, 0, 126);
        COscTable t;
        t.m_nOffset = m_tables.offset(tableNote);
        t.m_nPeriod = m_tables.period(tableNote);
        t.m_nHalf = t.m_nPeriod / 2;
        t.m_fScale = static_cast<float>(t.m_nPeriod) / kTwoPi;
        t.m_nBand = m_tables.band(tableNote);
        return t;
    };
    m_osc1 = table(m_nNote + m_derived.m_nTableShift);
    m_osc2 = table(m_nNote + m_derived.m_nTranspose + m_derived.m_nTableShift);
}

void CQuillonEngine::startGlide(CGlide& glide, float current, float target) noexcept {
    // An unchanged target keeps a running glide at its pace (a bend outside the glide, say).
    if (target == glide.m_fTarget && (glide.m_bActive || current == target)) return;
    glide.m_fTarget = target;
    if (current == target) {
        glide.m_bActive = false;
        return;
    }
    const float n = m_derived.m_fGlideSamples;
    glide.m_bUp = target > current;
    const bool fixedTime = m_derived.m_nPortamentoMode % 3 == 1; // modes 1 and 4
    if (fixedTime)
        glide.m_fStep = (target - current) / n;
    else
        glide.m_fStep = glide.m_bUp ? target / n * 0.5f : -current / n * 0.5f;
    glide.m_bActive = true;
}

void CQuillonEngine::recomputeIncrements(bool mayGlide) noexcept {
    const CDerivedValues& d = m_derived;
    float target1 = d.m_fMainTuneStep * m_tables.noteFrequency(m_nNote);
    float target2 = d.m_fDetuneStep * m_tables.noteFrequency(m_nOsc2Note);
    if (!d.m_bPortamento) {
        m_fInc1 = target1 * d.m_fBendRatio;
        m_fInc2 = target2 * d.m_fBendRatio;
        m_glide1 = CGlide{m_fInc1, 0.0f, false, false};
        m_glide2 = CGlide{m_fInc2, 0.0f, false, false};
    } else {
        // With "PortamentoBend" the bend is part of the glide target; without it the bend
        // multiplies the gliding increments every sample.
        if (d.m_bPortamentoBend) {
            target1 *= d.m_fBendRatio;
            target2 *= d.m_fBendRatio;
        }
        if (mayGlide) {
            startGlide(m_glide1, m_fInc1, target1);
            startGlide(m_glide2, m_fInc2, target2);
        } else {
            m_fInc1 = target1;
            m_fInc2 = target2;
            m_glide1 = CGlide{target1, 0.0f, false, false};
            m_glide2 = CGlide{target2, 0.0f, false, false};
        }
    }
    m_fRandom1 = m_fInc1 * m_fRandomFactor;
    m_fRandom2 = m_fInc2 * m_fRandomFactor;
}

void CQuillonEngine::recomputeModulationSums() noexcept {
    const float at = m_fAfterTouch, wheel = m_fWheel;
    m_fAtAmpFactor = 1.0f + 4.0f * at * value(kAfterTouch);
    m_fPitchVelocityTerm = m_fVelocity * value(kPitchVelocity);
    m_fDepth1 = value(kLfo1Depth) + value(kLfo1AfterTouch) * at + value(kLfo1Modulation) * wheel;
    m_fDepth2 = (value(kLfo2Depth) + value(kLfo2AfterTouch) * at + value(kLfo2Modulation) * wheel) *
                3000.0f;
    m_fDepth3 = value(kLfo3Depth) + value(kLfo3AfterTouch) * at + value(kLfo3Modulation) * wheel;
    m_fCutoffSum = value(kFilterAfterTouch) * at * 18000.0f +
                   static_cast<float>(m_nNote) * m_tables.noteFrequency(m_nNote) *
                       value(kFilterKeyboard) * 0.25f +
                   m_derived.m_fWheelCutoff + m_derived.m_fBaseCutoff;
}

// ---------------------------------------------------------------------------------------------
// Rendering

void CQuillonEngine::reset() noexcept {
    m_random.seed(m_nSeed);
    m_noise.rewind();
    m_nEventCount = 0;
    m_nNoteStack.fill(0);
    m_fNoteVelocity.fill(0.0f);
    m_nStackCounter = 0;
    m_bGate = m_bVoiceActive = m_bSustainPedal = false;
    m_fVelocity = m_fWheel = m_fAfterTouch = m_fBendPosition = 0.0f;
    m_derived.m_fBendRatio = 1.0f;
    m_derived.m_fWheelCutoff = cutoffCurveHz(0.0);
    m_fPhase1 = m_fPhase2 = m_fPhaseSub = 0.0f;
    m_fMultiPhase.fill(0.0f);
    m_fRandomFactor = 0.0f;
    m_fPwmAmount = 0.0f;
    for (CLfo& lfo : m_lfo)
        lfo.reset();
    m_pitchEnv.reset();
    m_filterEnv.reset();
    m_ampEnv.reset();
    m_fSmoothedCutoff = m_fFilterCutoff = 20.0f;
    m_filter.clear();
    m_filter.invalidate();
    m_noiseFilter.clear();
    m_fAmpSmoother = m_derived.m_fDriveGain * value(kVolume);
    m_fGainL = m_fGainR = 1.0f;
    m_fDcBurst = 0.0f;
    m_bDcArmed = false;
    m_nDecimatorCount = 0;
    m_fDecimatorHold = 0.0f;
    m_eq.reset();
    if (m_fx.m_bEqOn) m_eq.activate();
    m_chorus.reset();
    m_delay.reset();
    m_reverb.reset();
    m_spread.reset();
    setupNote(m_nNote);
    recomputeIncrements(false);
    recomputeModulationSums();
}

void CQuillonEngine::processReplacing(float* left, float* right, int n) noexcept {
    render(left, right, n, false);
}

void CQuillonEngine::process(float* left, float* right, int n) noexcept {
    render(left, right, n, true);
}

void CQuillonEngine::render(float* left, float* right, int n, bool add) noexcept {
    // Knob changes since the last block reach the modulation sums here; MIDI changes below.
    recomputeModulationSums();
    m_delay.beginBlock(m_fHostTempo, m_fx);
    int next = 0;
    for (int i = 0; i < n; ++i) {
        if (next < m_nEventCount && m_events[static_cast<std::size_t>(next)].m_nDeltaFrames <= i) {
            while (next < m_nEventCount &&
                   m_events[static_cast<std::size_t>(next)].m_nDeltaFrames <= i)
                dispatch(m_events[static_cast<std::size_t>(next++)]);
            recomputeModulationSums();
        }

        float mono = m_bVoiceActive ? renderVoice() : 0.0f;

        if (m_eq.isActive()) mono = m_eq.process(mono, m_fx);
        CStereoSample s = m_fx.m_bChorusOn ? m_chorus.process(mono, m_filterEnv.output(), m_fx)
                                           : CStereoSample{mono, mono};
        s.m_fLeft *= m_fGainL; // LFO-3 tremolo and auto-pan
        s.m_fRight *= m_fGainR;
        if (m_fx.m_bDelayOn) s = m_delay.process(s, m_fx);
        if (m_fx.m_bVerbOn) s = m_reverb.process(s, m_fx);
        if (m_fx.m_nSpreadSamples != 0) s.m_fRight = m_spread.processRight(s.m_fRight, m_fx);
        if (!std::isfinite(s.m_fLeft) || !std::isfinite(s.m_fRight)) {
            // The voice's output is finite (renderVoice sees to it), so an effect overflowed:
            // clear the effect lines rather than ring with the value for good.
            recoverEffects();
            s = CStereoSample{};
        }

        if (add) {
            left[i] += s.m_fLeft;
            right[i] += s.m_fRight;
        } else {
            left[i] = s.m_fLeft;
            right[i] = s.m_fRight;
        }
    }
    // Events at or beyond the block's end take effect before the next block.
    if (next < m_nEventCount) {
        while (next < m_nEventCount)
            dispatch(m_events[static_cast<std::size_t>(next++)]);
        recomputeModulationSums();
    }
    m_nEventCount = 0;
}

void CQuillonEngine::recoverEffects() noexcept {
    const bool eqActive = m_eq.isActive();
    m_eq.reset();
    if (eqActive) m_eq.activate();
    m_chorus.reset();
    m_delay.reset();
    m_reverb.reset();
    m_spread.reset();
}

void CQuillonEngine::deactivateVoice() noexcept {
    m_bVoiceActive = false;
    m_filterEnv.silence();
    m_filter.clear();
    m_noiseFilter.clear();
}

// Linear interpolation in the per-note cycle or the octave-band table; nearest sample of the sine.
inline float CQuillonEngine::readWave(int wave, const COscTable& t, float phase) const noexcept {
    if (wave <= kWaveSquare) {
        const float* cycle = m_tables.cycles(wave) + t.m_nOffset;
        const float x = phase * t.m_fScale;
        int i = static_cast<int>(x);
        const float frac = x - static_cast<float>(i);
        if (i >= t.m_nPeriod) i -= t.m_nPeriod; // phase exactly 2π
        const int j = i + 1 < t.m_nPeriod ? i + 1 : 0;
        return cycle[i] + frac * (cycle[j] - cycle[i]);
    }
    if (wave <= kWaveHarmonics5) {
        const float* table = m_tables.bandTable(wave, t.m_nBand);
        const float x = phase * (CWaveTables::kBandTableSize / kTwoPi);
        const int i = static_cast<int>(x);
        const float frac = x - static_cast<float>(i);
        const float a = table[i & (CWaveTables::kBandTableSize - 1)];
        const float b = table[(i + 1) & (CWaveTables::kBandTableSize - 1)];
        return a + frac * (b - a);
    }
    return m_tables.sine()[static_cast<int>(phase * (CWaveTables::kSineSize / kTwoPi)) &
                           (CWaveTables::kSineSize - 1)];
}

// The sub-oscillator's read: nearest sample, no interpolation.
inline float CQuillonEngine::readWaveNearest(int wave, const COscTable& t,
                                             float phase) const noexcept {
    if (wave <= kWaveSquare) {
        int i = static_cast<int>(phase * t.m_fScale);
        if (i >= t.m_nPeriod) i -= t.m_nPeriod;
        return m_tables.cycles(wave)[t.m_nOffset + i];
    }
    if (wave <= kWaveHarmonics5)
        return m_tables.bandTable(
            wave, t.m_nBand)[static_cast<int>(phase * (CWaveTables::kBandTableSize / kTwoPi)) &
                             (CWaveTables::kBandTableSize - 1)];
    return m_tables.sine()[static_cast<int>(phase * (CWaveTables::kSineSize / kTwoPi)) &
                           (CWaveTables::kSineSize - 1)];
}

// Pulse-width modulation: two reads of the Saw cycle half a period apart, shifted by the PWM
// amount. Their sum is a saw, their difference a pulse whose width follows the amount.
inline float CQuillonEngine::readPulse(int wave, const COscTable& t, float phase) const noexcept {
    const float* saw = m_tables.cycles(kWaveSaw) + t.m_nOffset;
    int i = static_cast<int>(phase * t.m_fScale);
    if (i >= t.m_nPeriod) i -= t.m_nPeriod;
    const int h = t.m_nHalf;
    const int j = i + static_cast<int>(std::clamp(h * m_fPwmAmount, -4.0f * h, 4.0f * h));
    int second = j > h ? j - h : j + h;
    // Keep the second read inside this note's cycle for any amount.
    second %= t.m_nPeriod;
    if (second < 0) second += t.m_nPeriod;
    return wave == kWaveSaw ? saw[i] + saw[second] : saw[i] - saw[second];
}

float CQuillonEngine::renderVoice() noexcept {
    const CDerivedValues& d = m_derived;
    const float* sine = m_tables.sine();

    // LFOs. LFO 1 always runs; 2 and 3 only while switched on.
    const float s1 = m_lfo[0].advance(sine);
    float vibrato = 1.0f;
    if (value(kLfo1On) != 0.0f && m_fDepth1 != 0.0f)
        vibrato = std::exp2(2.0f * m_fDepth1 * s1 / 12.0f);
    float lfoCutoff = 0.0f;
    const float pwmDepth = value(kLfo1PwmDepth);
    if (value(kLfo2On) != 0.0f) {
        const float s2 = m_lfo[1].advance(sine);
        lfoCutoff = (s2 + 1.0f) * m_fDepth2;
        m_fPwmAmount = s2 * pwmDepth;
    } else {
        m_fPwmAmount = pwmDepth;
    }
    float targetL = 1.0f, targetR = 1.0f;
    if (value(kLfo3On) != 0.0f) {
        const float s3 = m_lfo[2].advance(sine);
        const float pan = value(kPan);
        targetL = 1.0f + (m_fDepth3 + pan) * s3;
        targetR = 1.0f + (m_fDepth3 - pan) * s3;
    }
    m_fGainL += (targetL - m_fGainL) * 0.003f;
    m_fGainR += (targetR - m_fGainR) * 0.003f;

    // Envelopes: pitch, amplitude, filter.
    float pitch;
    bool negativeSide;
    const float pitchAmount = m_fPitchVelocityTerm + value(kPitchEnvAmount);
    if (m_bGate) {
        pitch = pitchAmount * m_pitchEnv.gateOpen(d.m_pitchEnv);
        negativeSide = pitch <= 0.0f;
    } else {
        const float r = m_pitchEnv.gateClosed(d.m_pitchEnv);
        pitch = pitchAmount * r;
        negativeSide = r <= 0.0f;
    }
    if (negativeSide) pitch *= 0.5f; // −1 halves the pitch: one octave down, as +1 is one up

    bool ended = false;
    const float level = m_bGate ? m_ampEnv.gateOpen(d.m_ampEnv)
                                : ((ended = m_ampEnv.gateClosed(d.m_ampEnv)), m_ampEnv.level());
    const float filterEnv =
        m_bGate ? m_filterEnv.gateOpen(d.m_filterEnv) : m_filterEnv.gateClosed(d.m_filterEnv);

    // Glide.
    if (m_glide1.m_bActive) {
        m_fInc1 += m_glide1.m_fStep;
        if (m_glide1.m_bUp ? m_fInc1 >= m_glide1.m_fTarget : m_fInc1 <= m_glide1.m_fTarget) {
            m_fInc1 = m_glide1.m_fTarget;
            m_glide1.m_bActive = false;
        }
    }
    if (m_glide2.m_bActive) {
        m_fInc2 += m_glide2.m_fStep;
        if (m_glide2.m_bUp ? m_fInc2 >= m_glide2.m_fTarget : m_fInc2 <= m_glide2.m_fTarget) {
            m_fInc2 = m_glide2.m_fTarget;
            m_glide2.m_bActive = false;
        }
    }

    // Oscillator 1, plain, pulse-width modulated or as the eight-voice multi stack.
    const int wave1 = d.m_nWave1, wave2 = d.m_nWave2;
    float osc1;
    if (d.m_bMulti1) {
        osc1 = 0.0f;
        if (wave1 <= kWaveSquare) {
            // The eight reads of one cycle, as readWave does them, without its wave dispatch.
            const float* cycle = m_tables.cycles(wave1) + m_osc1.m_nOffset;
            const int period = m_osc1.m_nPeriod;
            const float scale = m_osc1.m_fScale;
            for (float phase : m_fMultiPhase) {
                const float x = phase * scale;
                int i = static_cast<int>(x);
                const float frac = x - static_cast<float>(i);
                if (i >= period) i -= period;
                const int j = i + 1 < period ? i + 1 : 0;
                osc1 += cycle[i] + frac * (cycle[j] - cycle[i]);
            }
        } else {
            for (float phase : m_fMultiPhase)
                osc1 += readWave(wave1, m_osc1, phase);
        }
    } else if (d.m_bPwm && wave1 <= kWaveSquare) {
        osc1 = readPulse(wave1, m_osc1, m_fPhase1);
    } else {
        osc1 = readWave(wave1, m_osc1, m_fPhase1);
    }
    float osc2 = readWave(wave2, m_osc2, m_fPhase2);
    const float sub = readWaveNearest(wave2, m_osc2, m_fPhaseSub);

    // Increments of this sample.
    const bool bendEachSample = d.m_bPortamento && !d.m_bPortamentoBend;
    const float base1 = bendEachSample ? m_fInc1 * d.m_fBendRatio : m_fInc1;
    const float base2 = bendEachSample ? m_fInc2 * d.m_fBendRatio : m_fInc2;
    float inc1 = base1 + m_fRandom1;
    if (!d.m_bSync) inc1 += base1 * pitch; // with sync the envelope moves oscillator 2 only
    float inc2 = base2 + base2 * pitch + m_fRandom2;
    if (value(kLfo1On) != 0.0f) {
        inc1 *= vibrato;
        inc2 *= vibrato;
    }

    // Phases.
    const float before1 = m_fPhase1;
    m_fPhase1 = wrapPhase(m_fPhase1 + inc1);
    m_fPhase2 = wrapPhase(m_fPhase2 + inc2);
    m_fPhaseSub = wrapPhase(m_fPhaseSub + 0.5f * inc1);
    if (d.m_bSync && m_fPhase1 < before1) m_fPhase2 = 0.0f;
    if (d.m_bMulti1)
        for (std::size_t k = 0; k < 8; ++k)
            m_fMultiPhase[k] = wrapPhase(m_fMultiPhase[k] + inc1 * d.m_fMulti1Ratio[k]);
    if (d.m_bSync) osc2 *= 1.0f - m_fPhase1 / kTwoPi;

    // DC burst: rises 10% of the way to 1 per sample until 0.99, then decays 10% per sample.
    if (m_bDcArmed) {
        m_fDcBurst += (1.0f - m_fDcBurst) * 0.1f;
        if (m_fDcBurst >= 0.99f) m_bDcArmed = false;
    } else if (m_fDcBurst != 0.0f) {
        m_fDcBurst -= m_fDcBurst * 0.1f;
        if (m_fDcBurst < kDenormalFloor) m_fDcBurst = 0.0f;
    }

    float mix = sub * value(kSubLevel) + osc2 * value(kOsc2Level) + osc1 * d.m_fOsc1Level;
    if (d.m_bDcBurst) mix += value(kVolume) * m_fDcBurst * 0.2f;

    // Noise, band-passed around eight times the note frequency.
    const float noise = value(kNoise);
    if (noise != 0.0f) {
        const float centre = std::min(8.0f * m_tables.noteFrequency(m_nNote), m_fNoiseLimit);
        m_noiseFilter.update(centre, m_fSampleRate);
        mix += m_noiseFilter.process(m_noise.next()) * noise;
    }

    // Cutoff: smoothed target plus the envelope term, limited to 30..20000 Hz (4800 Hz with
    // the decimator, which would otherwise alias the top octaves) and to just below Nyquist,
    // where the biquad turns unstable (20000 Hz lies above it at 32 kHz and below).
    m_fSmoothedCutoff += (lfoCutoff + m_fCutoffSum - m_fSmoothedCutoff) * 0.003f;
    const float envBase =
        (2.0f * m_fVelocity * value(kFilterVelocity) + value(kFilterEnvAmount)) * filterEnv;
    float fc = 20.0f + m_fSmoothedCutoff;
    if (envBase > 0.0f) {
        // The power is the costliest call of the sample; the envelope holds still through its
        // sustain, so the last result is kept for the same input.
        if (envBase != m_fLastEnvBase) {
            m_fLastEnvBase = envBase;
            m_fLastEnvCutoff = 17980.0f * std::pow(envBase, static_cast<float>(kCutoffCurve));
        }
        fc += m_fLastEnvCutoff;
    }
    fc = std::min(fc, d.m_bDecimator ? 4800.0f : 20000.0f);
    if (!(fc >= 30.0f)) fc = 30.0f;
    fc = std::min(fc, m_fCutoffLimit);
    m_fFilterCutoff = fc;
    m_filter.update(fc, d.m_fQ1, d.m_fQ2, d.m_nFilterType, m_fSampleRate);
    float filtered = m_filter.process(mix, value(kDriveOn) != 0.0f);
    if (!std::isfinite(filtered)) {
        // Whatever made it (a state pushed past the float range), it must not stay in the
        // recursions: start them again from silence.
        m_filter.clear();
        m_noiseFilter.clear();
        filtered = 0.0f;
    }

    // Amplitude.
    m_fAmpSmoother += (d.m_fDriveGain * value(kVolume) * m_fAtAmpFactor - m_fAmpSmoother) * 0.006f;
    if (std::fabs(m_fAmpSmoother) < kDenormalFloor) m_fAmpSmoother = 0.0f;
    float out = filtered * level * m_fAmpSmoother;

    if (d.m_bDecimator) {
        if (m_nDecimatorCount == 0) m_fDecimatorHold = out;
        if (++m_nDecimatorCount == 5) m_nDecimatorCount = 0;
        out = m_fDecimatorHold;
    }

    if (ended) deactivateVoice();
    return out;
}

} // namespace quillon

// Construction, programs, the sample rate and reset: what sets the whole engine up.
#include "quillon/engine.h"
#include "engine_curves.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace quillon {
namespace {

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
    // The cutoff and volume smoothers glide between settings of one sound; a new program
    // starts them where it puts them instead of sweeping in from the last program's.
    m_bStartSmoothers = true;
    notifyEditor(kProgramChangedIndex, static_cast<float>(program));
}

void CQuillonEngine::setProgramName(std::string_view name) {
    currentProgram().setName(name);
}

std::string CQuillonEngine::getProgramName(int program) const {
    const std::string_view name = m_bank[static_cast<std::size_t>(program)].name();
    if (name == "Default Preset") {
        char text[64];
        std::snprintf(text, sizeof text, "%s %d", "Default Preset", program + 1);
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
// Reset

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
    // The stack's eight phases start spread (golden-ratio steps round the cycle), as they lie
    // after they have run for a while: eight detuned copies in phase would add up to a first
    // note far louder than every later one.
    for (std::size_t k = 0; k < m_fMultiPhase.size(); ++k) {
        const double turn = 0.6180339887498949 * static_cast<double>(k);
        m_fMultiPhase[k] = static_cast<float>(kTwoPi * (turn - std::floor(turn)));
    }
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
    m_bStartSmoothers = false;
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

} // namespace quillon

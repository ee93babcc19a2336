#pragma once
// The monophonic synthesizer engine: parameters and programs, MIDI handling, the voice with its
// oscillators, filter, envelopes and LFOs, and the effect chain, rendered chunk by chunk.
//
// Threading: render and MIDI calls come from the audio thread; parameter changes may come from
// another thread as plain float writes that land between two samples. Set-up calls (construction,
// setSampleRate) may allocate; processReplacing, process and the MIDI calls never allocate, lock
// or do I/O (listeners and the MIDI-learn hook are called from there and must behave likewise).
#include "quillon/effects.h"
#include "quillon/modulation.h"
#include "quillon/parameters.h"
#include "quillon/tables.h"
#include "quillon/voice_filter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

class CQuillonEngine;

// Receives every setParameter (index, value) so an editor can move its control, and
// (kProgramChangedIndex, program number) after setProgram.
class IEditorListener {
public:
    virtual ~IEditorListener() = default;
    virtual void parameterChanged(int index, float value) = 0;
};

// The host side of automation: setParameterAutomated reports each change here after applying it.
class IHostAutomation {
public:
    virtual ~IHostAutomation() = default;
    virtual void automate(int index, float value) = 0;
};

// MIDI-learn map. Sources 0..127 are controllers (value data2/127), 128 is channel pressure
// ("Aftertouch", value data1/127) and 129 pitch bend ("Pitchbend", position −1..+1). The map sets
// each mapped parameter with engine.setParameterAutomated. Called before the engine's own handling.
class IMidiLearnHook {
public:
    static constexpr int kAftertouchSource = 128;
    static constexpr int kPitchbendSource = 129;
    virtual ~IMidiLearnHook() = default;
    virtual void sourceArrived(int source, float value, CQuillonEngine& engine) noexcept = 0;
};

// One queued MIDI message: status with the channel bits cleared, data masked to 7 bits, and the
// sample offset inside the block.
struct CMidiEvent {
    std::uint8_t m_nStatus = 0;
    std::uint8_t m_nData1 = 0;
    std::uint8_t m_nData2 = 0;
    int m_nDeltaFrames = 0;
};

// Playing modes ("LegatoMode").
enum PlayingMode : int {
    kFingered = 0,
    kHighNotePriority = 1,
    kLowNotePriority = 2,
    kFullLegato = 3,
};

// Engine quantities derived from the parameter values by setParameter. Units in the comments.
struct CDerivedValues {
    int m_nWave1 = kWaveSaw; // 0..6
    int m_nWave2 = kWaveSquare;
    float m_fDetuneRatio = 1.0f;   // osc-2 frequency ratio, 1..2^(1/12)
    float m_fMainTuneRatio = 1.0f; // ±1 semitone
    float m_fMainTuneStep = 0.0f;  // osc-1 radians per sample per Hz
    float m_fDetuneStep = 0.0f;    // osc-2 radians per sample per Hz
    int m_nTranspose = 0;          // semitones, −24..+24
    bool m_bMulti1 = false;
    bool m_bMulti2 = false;
    std::array<float, 8> m_fMulti1Ratio{};
    std::array<float, 8> m_fMulti2Ratio{};
    CPitchEnvelope::Settings m_pitchEnv;
    std::array<float, 3> m_fLfoHz{};   // LFO rates, 0.01..20 Hz
    std::array<float, 3> m_fLfoStep{}; // table units (of 65536) per sample
    bool m_bPwm = false;
    float m_fGlideSamples = 1.0f; // portamento length, 1..2·fs
    bool m_bPortamento = false;
    int m_nPortamentoMode = 0; // 0, 1 fingered; 3, 4 normal; 1, 4 fixed time
    bool m_bPortamentoBend = false;
    int m_nBendRange = 2;             // semitones, 0..12
    float m_fBendRatio = 1.0f;        // 2^(range·position/12)
    int m_nTableShift = 0;            // notes, 0..24
    float m_fBaseCutoff = 1000.0f;    // Hz, 20..18000
    float m_fWheelCutoff = 20.0f;     // Hz, mod-wheel cutoff offset
    float m_fQ1 = 0.525f;             // resonance of types 1..5
    float m_fQ2 = 0.501f;             // resonance of type 6
    int m_nFilterType = kLpf24;       // 1..6 (code 7 is clamped to 6)
    float m_fFilterAttackStep = 1.0f; // per sample
    CFilterEnvelope::Settings m_filterEnv;
    float m_fDriveGain = 1.0f;     // amplitude-stage input gain, 0.2 with drive
    float m_fOsc1Level = 0.7f;     // effective oscillator-1 level
    float m_fAmpAttackStep = 1.0f; // per sample
    CAmpEnvelope::Settings m_ampEnv;
    int m_nPlayingMode = kHighNotePriority;
    bool m_bSync = false;
    bool m_bDcBurst = false;
    bool m_bDecimator = false;
    float m_fReverbRoomSize = 0.874f; // comb feedback, 0.7..0.99
    float m_fReverbDamp = 0.0f;       // 0..0.995
    int m_nReverbOrder = 7;           // 7 "Draft", 14 "Final/Render"
};

class CQuillonEngine {
public:
    static constexpr int kMaxEventsPerBlock = 2000;
    static constexpr float kDefaultSampleRate = 44100.0f;
    // Highest filter cutoff as a share of the sample rate: just below Nyquist. Above 40.8 kHz
    // the fixed 20000 Hz limit is the lower one.
    static constexpr float kCutoffLimitShare = 0.49f;

    // seed drives the noise table and the random pitch; by default it comes from the clock.
    explicit CQuillonEngine(std::uint32_t seed = timeSeed());
    CQuillonEngine(const CQuillonEngine&) = delete;
    CQuillonEngine& operator=(const CQuillonEngine&) = delete;

    static std::uint32_t timeSeed() noexcept;

    // --- Parameters (host indices 0..105) ---
    // Writes the value (quantised where the parameter is) into the current program and the mirror,
    // recomputes its derived values and forwards (index, value) to the editor listener.
    // Undefined indices (80, > 94, negative) change nothing but are still forwarded.
    void setParameter(int index, float value);
    // setParameter, then reports the change to the host automation.
    void setParameterAutomated(int index, float value);
    float getParameter(int index) const noexcept;
    // The value setParameter stores for a value already clamped to 0..1 (the option and step
    // parameters are quantised).
    static float storedValue(int index, float value) noexcept;
    // nullopt where the host's text is to be left untouched (11, 80, > 94).
    std::optional<std::string> getParameterName(int index) const;
    std::string getParameterLabel(int index) const; // always empty
    std::optional<std::string> getParameterDisplay(int index) const;

    // --- Programs ---
    // Makes the program current and applies its values in the fixed dependency order.
    void setProgram(int program);
    int getProgram() const noexcept { return m_nProgram; }
    void setProgramName(std::string_view name);
    // The current name; exactly "Default Preset" is shown with the program number (1-based).
    std::string getProgramName() const { return getProgramName(m_nProgram); }
    // The same for any program (0..127).
    std::string getProgramName(int program) const;
    // The stored name of any program (no numbering); nullopt above 127.
    std::optional<std::string> getProgramNameIndexed(int program) const;
    // Copies the current record, name included, over destination; false above 127.
    bool copyProgram(int destination);
    CProgramBank& bank() noexcept { return m_bank; }
    const CProgramBank& bank() const noexcept { return m_bank; }
    CProgramRecord& currentProgram() noexcept {
        return m_bank[static_cast<std::size_t>(m_nProgram)];
    }

    // --- Set-up ---
    // Stores the rate and re-derives everything that depends on it (may allocate).
    void setSampleRate(float sampleRate);
    float getSampleRate() const noexcept { return m_fSampleRate; }
    // Tempo reported by the host for the next block, beats per minute (0 = none).
    void setHostTempo(double bpm) noexcept { m_fHostTempo = bpm; }
    void setEditorListener(IEditorListener* listener) noexcept { m_pEditor = listener; }
    void setHostAutomation(IHostAutomation* host) noexcept { m_pHost = host; }
    void setMidiLearnHook(IMidiLearnHook* hook) noexcept { m_pMidiLearn = hook; }

    // --- MIDI ---
    // Queues a message for the next block at sample offset deltaFrames. The channel is ignored.
    // Returns false when the block already holds 2000 events.
    bool queueMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                        int deltaFrames) noexcept;
    // Handles a message at once (outside the render loop, e.g. from the editor's keyboard).
    void handleMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;

    // --- Rendering ---
    // Renders n samples, dispatching the queued events at their offsets; events at or beyond n
    // are dispatched after the last sample. processReplacing overwrites, process adds.
    void processReplacing(float* left, float* right, int n) noexcept;
    void process(float* left, float* right, int n) noexcept;
    // Clears every state of the voice and effects (not parameters or programs), so a second run
    // from here reproduces the first exactly.
    void reset() noexcept;

    // --- State, for the editor, the effects and tests ---
    const CDerivedValues& derived() const noexcept { return m_derived; }
    const CEffectParams& effectParams() const noexcept { return m_fx; }
    const CWaveTables& tables() const noexcept { return m_tables; }
    const CNoiseTable& noise() const noexcept { return m_noise; }
    int currentNote() const noexcept { return m_nNote; }
    int osc2Note() const noexcept { return m_nOsc2Note; }
    bool isGateOpen() const noexcept { return m_bGate; }
    bool isVoiceActive() const noexcept { return m_bVoiceActive; }
    bool isKeyHeld(int note) const noexcept { return m_nNoteStack[note & 127] != 0; }
    float velocity() const noexcept { return m_fVelocity; }
    float ampLevel() const noexcept { return m_ampEnv.level(); }
    int ampStage() const noexcept { return m_ampEnv.stage(); }
    float filterEnvelope() const noexcept { return m_filterEnv.output(); }
    // Current (possibly gliding) oscillator increments, radians per sample, before modulation.
    float osc1Increment() const noexcept { return m_fInc1; }
    float osc2Increment() const noexcept { return m_fInc2; }
    bool isGliding() const noexcept { return m_glide1.m_bActive || m_glide2.m_bActive; }
    float lfo3LeftGain() const noexcept { return m_fGainL; }
    float lfo3RightGain() const noexcept { return m_fGainR; }
    float filterCutoff() const noexcept { return m_fFilterCutoff; } // Hz, last sample
    float smoothedCutoff() const noexcept { return m_fSmoothedCutoff; }
    const CVoiceFilter& voiceFilter() const noexcept { return m_filter; }
    const CLowShelfEq& equaliser() const noexcept { return m_eq; }
    const CChorus& chorus() const noexcept { return m_chorus; }
    const CTempoDelay& delay() const noexcept { return m_delay; }
    const CCombReverb& reverb() const noexcept { return m_reverb; }

private:
    // Where an oscillator reads: the per-note cycle and the octave band of its table note.
    struct COscTable {
        int m_nOffset = 0;
        int m_nPeriod = 1024;
        int m_nHalf = 512;
        float m_fScale = 0.0f; // samples per radian, period/2π
        int m_nBand = 0;
    };
    struct CGlide {
        float m_fTarget = 0.0f;
        float m_fStep = 0.0f;
        bool m_bActive = false;
        bool m_bUp = false;
    };

    float value(int index) const noexcept {
        return m_fMirror[static_cast<std::size_t>(parameterInfo(index).m_nSlot)];
    }
    // Derived values by group: oscillators, pitch, LFOs and playing; then filter, envelopes and
    // amplitude; then the effects. Each hands the indices it does not know on to the next.
    void applyDerived(int index, float v);
    void applyFilterAmpValue(int index, float v);
    void applyEffectValue(int index, float v);
    void reapply(int index) { applyDerived(index, value(index)); }
    void notifyEditor(int index, float value);
    void recomputeOsc1Level() noexcept;

    void dispatch(const CMidiEvent& e) noexcept;
    void controlChange(int controller, int value) noexcept;
    void noteOn(int note, float velocity) noexcept;
    void noteOff(int note) noexcept;
    void releaseNote(int note) noexcept;
    void startNote(int note, float velocity) noexcept;
    void takeOver(int note, float velocity) noexcept;
    void closeGate() noexcept;
    void drawRandomPitch() noexcept;
    void setupNote(int note) noexcept;
    void recomputeIncrements(bool mayGlide) noexcept;
    void startGlide(CGlide& glide, float current, float target) noexcept;
    void recomputeModulationSums() noexcept;
    int heldKey(int mode) const noexcept;
    bool anyKeyHeld() const noexcept;
    void deactivateVoice() noexcept;
    // Clears the effect lines after one of them overflowed.
    void recoverEffects() noexcept;

    void render(float* left, float* right, int n, bool add) noexcept;
    // The voice over a chunk of up to kMaxChunk samples with no event inside, in three passes:
    // the modulation sources (the release reaching silence ends the chunk's voice early), each
    // oscillator through the chunk in its own loop, then mix, filter and amplitude. Every state
    // moves exactly as one sample at a time would move it. Fills mono (zero after the voice ended)
    // and the per-sample values the effects read.
    static constexpr int kMaxChunk = CCombReverb::kMaxBlock;
    void renderVoiceChunk(float* mono, int n) noexcept;
    int runModulation(int n, bool& ended) noexcept;
    void runOscillators(int n) noexcept;
    void advanceMultiPhases(float inc1) noexcept;
    void runMultiCycle(const float* cycle, int n) noexcept;
    void runOutput(float* mono, int n) noexcept;
    void advanceGlides() noexcept;
    void increments(float pitch, float vibrato, float& inc1, float& inc2) const noexcept;
    void advanceDcBurst() noexcept;
    void mixSources(float* mix, int n) noexcept;
    float filterCutoffOf(float lfoCutoff, float filterEnv, bool snap) noexcept;
    float cutoffOf(float smoothed, float filterEnv) noexcept;
    bool smoothedCutoffSettled() const noexcept;
    bool ampSmootherSettled() const noexcept;
    float amplify(float filtered, float level, bool snap) noexcept;
    float readWave(int wave, const COscTable& t, float phase) const noexcept;
    float readWaveNearest(int wave, const COscTable& t, float phase) const noexcept;
    float readPulse(int wave, const COscTable& t, float phase, float amount) const noexcept;

    // One chunk's per-sample values between the voice's passes, and what the effects read.
    struct CChunk {
        std::array<float, kMaxChunk> m_fInc1, m_fInc2; // radians per sample
        std::array<float, kMaxChunk> m_fPwm;           // pulse-width amount
        std::array<float, kMaxChunk> m_fLevel;         // amplitude envelope
        std::array<float, kMaxChunk> m_fFilterEnv;     // filter envelope
        std::array<float, kMaxChunk> m_fLfoCutoff;     // Hz
        std::array<float, kMaxChunk> m_fOsc1, m_fOsc2, m_fSub;
        std::array<float, kMaxChunk> m_fPhase1; // oscillator 1 after its advance
        // For the effects: LFO-3 gains, and the filter envelope as the chorus sees it (0 from
        // the sample the voice ended on).
        std::array<float, kMaxChunk> m_fGainL, m_fGainR, m_fChorusEnv;
    };

    const CWaveTables& m_tables;
    std::uint32_t m_nSeed;
    CRandom m_random;
    CNoiseTable m_noise;

    CProgramBank m_bank;
    int m_nProgram = 0;
    std::array<float, kNumSlots> m_fMirror{};
    CDerivedValues m_derived;
    CEffectParams m_fx;

    float m_fSampleRate = kDefaultSampleRate;
    float m_fNoiseLimit = 0.45f * kDefaultSampleRate; // Hz, highest noise band-pass centre
    float m_fCutoffLimit = kCutoffLimitShare * kDefaultSampleRate; // Hz, highest filter cutoff
    double m_fHostTempo = 0.0;

    IEditorListener* m_pEditor = nullptr;
    IHostAutomation* m_pHost = nullptr;
    IMidiLearnHook* m_pMidiLearn = nullptr;

    // MIDI queue of the current block.
    std::array<CMidiEvent, kMaxEventsPerBlock> m_events{};
    int m_nEventCount = 0;

    // Note stack: sequence number per key (0 = up) and velocity per key.
    std::array<std::uint32_t, 128> m_nNoteStack{};
    std::array<float, 128> m_fNoteVelocity{};
    std::uint32_t m_nStackCounter = 0;
    int m_nNote = 60;
    int m_nOsc2Note = 60;
    bool m_bGate = false;
    bool m_bVoiceActive = false;
    bool m_bSustainPedal = false;

    // Controllers.
    float m_fVelocity = 0.0f;     // 0..1
    float m_fWheel = 0.0f;        // 0..1
    float m_fAfterTouch = 0.0f;   // 0..1
    float m_fBendPosition = 0.0f; // −1..+1

    // Oscillators.
    COscTable m_osc1, m_osc2;
    float m_fPhase1 = 0.0f, m_fPhase2 = 0.0f, m_fPhaseSub = 0.0f; // radians, 0..2π
    std::array<float, 8> m_fMultiPhase{};
    float m_fInc1 = 0.0f, m_fInc2 = 0.0f; // current increments (gliding), radians per sample
    CGlide m_glide1, m_glide2;
    float m_fRandomFactor = 0.0f;
    float m_fRandom1 = 0.0f, m_fRandom2 = 0.0f; // random-pitch increment offsets
    float m_fPwmAmount = 0.0f;

    // Modulation sums, recomputed at each block start and after each MIDI dispatch.
    float m_fAtAmpFactor = 1.0f;
    float m_fPitchVelocityTerm = 0.0f;
    float m_fDepth1 = 0.0f, m_fDepth2 = 0.0f, m_fDepth3 = 0.0f;
    float m_fCutoffSum = 0.0f; // Hz

    std::array<CLfo, 3> m_lfo;
    CPitchEnvelope m_pitchEnv;
    CFilterEnvelope m_filterEnv;
    CAmpEnvelope m_ampEnv;
    float m_fSmoothedCutoff = 20.0f; // Hz
    float m_fFilterCutoff = 20.0f;   // Hz, after envelope and limits
    float m_fLastEnvBase = -1.0f;    // envelope term of the cutoff, and its share in Hz
    float m_fLastEnvCutoff = 0.0f;
    // The envelope term computed in full last, its inverse and its share in Hz.
    float m_fEnvAnchor = 1e30f, m_fEnvAnchorInverse = 1.0f, m_fEnvAnchorCutoff = 0.0f;
    CVoiceFilter m_filter;
    CNoiseBandPass m_noiseFilter;
    float m_fAmpSmoother = 0.0f;
    // Set by a program change and a note from silence: the next voice sample starts the cutoff
    // and volume smoothers at their targets.
    bool m_bStartSmoothers = false;
    float m_fGainL = 1.0f, m_fGainR = 1.0f;
    float m_fDcBurst = 0.0f;
    bool m_bDcArmed = false;
    int m_nDecimatorCount = 0;
    float m_fDecimatorHold = 0.0f;

    // Effect chain.
    CLowShelfEq m_eq;
    CChorus m_chorus;
    CTempoDelay m_delay;
    CCombReverb m_reverb;
    CStereoSpread m_spread;

    CChunk m_chunk;
};

} // namespace quillon

// MIDI: the event queue, controllers, the note stack with its playing modes, and the pitch of the
// note (oscillator tables, increments, glide) with the modulation sums that follow the controllers.
#include "engine_curves.h"
#include "quillon/engine.h"

#include <algorithm>
#include <cmath>

namespace quillon {

// Stores the event for dispatch later. Once kMaxEventsPerBlock events are held, further events are
// refused with false and nothing is stored. The channel nibble is dropped from the status and both
// data bytes are masked to 7 bits, so status 0x93 is kept as 0x90.
bool CQuillonEngine::queueMidiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                    int deltaFrames) noexcept {
    if (m_nEventCount >= kMaxEventsPerBlock) return false;
    m_events[static_cast<std::size_t>(m_nEventCount++)] = CMidiEvent{
        static_cast<std::uint8_t>(status & 0xF0), static_cast<std::uint8_t>(data1 & 0x7F),
        static_cast<std::uint8_t>(data2 & 0x7F), deltaFrames};
    return true;
}

// Dispatches at once instead of queueing. The sums are then recomputed because velocity, wheel,
// aftertouch and the sounding note all feed them.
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
            // Velocity is scaled to 0..1: 127 gives 1.0 and 64 gives about 0.504.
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
        // Channel pressure carries its single value in the first data byte.
        m_fAfterTouch = e.m_nData1 / 127.0f;
        if (m_pMidiLearn)
            m_pMidiLearn->sourceArrived(IMidiLearnHook::kAftertouchSource, m_fAfterTouch, *this);
        break;
    case 0xE0:
        // The 14-bit bend is LSB + 128·MSB, centred on 8192: (0, 64) gives 0, (0, 0) gives −1, and
        // (127, 127) gives 8191/8192.
        m_fBendPosition = (e.m_nData1 + 128.0f * e.m_nData2 - 8192.0f) / 8192.0f;
        // The ratio is in semitones over the bend range. With a range of 2, position 0.5 gives
        // 2^(1/12).
        m_derived.m_fBendRatio = static_cast<float>(
            std::pow(2.0, m_derived.m_nBendRange * double(m_fBendPosition) / 12.0));
        // mayGlide is true, so with portamento and PortamentoBend the bent pitch becomes the glide
        // target.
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
    // Controllers 0, 7, 32, 120 and 123 are never handed to MIDI learn.
    const bool learnable = controller != 0 && controller != 7 && controller != 32 &&
                           controller != 120 && controller != 123;
    if (learnable && m_pMidiLearn) m_pMidiLearn->sourceArrived(controller, x, *this);
    switch (controller) {
    case 1:
        m_fWheel = x;
        // The wheel's cutoff share is wheel times the filter-modulation knob on the cutoff curve.
        // A wheel at 0 gives the curve's floor of 20 Hz.
        m_derived.m_fWheelCutoff = cutoffCurveHz(double(x) * this->value(kFilterModulation));
        break;
    case 7:
        // Volume goes through setParameterAutomated, so the host hears of the change as well as
        // the engine.
        setParameterAutomated(kVolume, x);
        break;
    case 64: {
        // The pedal counts as down from value 64 up (64/127 ≈ 0.504). At 63 (≈ 0.496) it counts as
        // up.
        const bool down = x >= 0.5f;
        const bool released = m_bSustainPedal && !down;
        m_bSustainPedal = down;
        // Keys let go while the pedal was down end now; a sounding key still held keeps playing.
        if (released && m_bGate && m_nNoteStack[static_cast<std::size_t>(m_nNote)] == 0)
            releaseNote(m_nNote);
        break;
    }
    case 123:
        // All notes off empties the stack, restarts the sequence numbers and lifts the pedal, so
        // nothing can take over after the gate closes.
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
    // Keys are scanned upward. Low priority returns the first held key, high priority keeps the
    // last one, and the other modes keep the largest sequence number, which is the most recently
    // pressed key.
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
        // A key that loses in a priority mode is left out of the stack. Releasing the sounding key
        // therefore never falls back to it.
        if (!wins) return; // ignored and not remembered
    }
    // Sequence numbers start at 1 because 0 in the stack means not held.
    m_nNoteStack[static_cast<std::size_t>(note)] = ++m_nStackCounter;
    m_fNoteVelocity[static_cast<std::size_t>(note)] = velocity;
    // Fingered mode restarts the envelopes on every key. The other modes restart them only from a
    // closed gate and otherwise just move the pitch.
    if (mode == kFingered || !m_bGate)
        startNote(note, velocity);
    else
        takeOver(note, velocity);
    m_fDcBurst = 0.0f;
    m_bDcArmed = true;
}

void CQuillonEngine::noteOff(int note) noexcept {
    // The key leaves the stack even under the pedal. Lifting the pedal later releases the sounding
    // note only if its key is no longer held.
    m_nNoteStack[static_cast<std::size_t>(note)] = 0;
    m_fNoteVelocity[static_cast<std::size_t>(note)] = 0.0f;
    if (m_bSustainPedal) return;
    releaseNote(note);
}

// The playing-mode logic for a released key (already cleared from the stack).
void CQuillonEngine::releaseNote(int note) noexcept {
    const int mode = m_derived.m_nPlayingMode;
    if (mode == kFingered) {
        // With no keys held the counter restarts, so sequence numbers stay small.
        if (!anyKeyHeld()) m_nStackCounter = 0;
        if (note == m_nNote && m_bGate) closeGate();
        return;
    }
    // In the priority and legato modes, releasing a key that is not sounding changes nothing.
    if (note != m_nNote || !m_bGate) return;
    const int next = heldKey(mode);
    // The key that takes over keeps the velocity it was pressed with.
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
        m_filter.invalidate(); // its first cutoff exactly, whatever the tolerance kept before
        m_noiseFilter.clear();
        m_bStartSmoothers = true; // a note from silence starts them where the program puts them
    }
    m_fVelocity = velocity;
    const float velocityAmount = value(kVelocity);
    // The velocity knob blends between full level and velocity. Velocity 0.5 with the knob at 0.4
    // gives 0.5·0.4 + 0.6 = 0.8; with the knob at 0 every note reaches 1.0.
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
    // setupNote must run before recomputeIncrements, which reads m_nNote and m_nOsc2Note.
    setupNote(note);
    // Fingered portamento (modes below 3) jumps on notes that restart the envelopes.
    recomputeIncrements(m_derived.m_nPortamentoMode >= 3);
}

void CQuillonEngine::takeOver(int note, float velocity) noexcept {
    // A takeover changes pitch and velocity but leaves every envelope running.
    m_fVelocity = velocity;
    drawRandomPitch();
    setupNote(note);
    recomputeIncrements(true);
}

void CQuillonEngine::closeGate() noexcept {
    // Only the filter and pitch envelopes are released here; the amplitude envelope is not
    // touched.
    m_bGate = false;
    m_filterEnv.release();
    m_pitchEnv.release();
}

void CQuillonEngine::drawRandomPitch() noexcept {
    // The draw is centred on 16384. A draw of 20384 with the knob at 1 gives 4000·2e-6 = 0.008.
    m_fRandomFactor = static_cast<float>(m_random.next() - 16384) * value(kRandomPitch) * 2e-6f;
}

void CQuillonEngine::setupNote(int note) noexcept {
    m_nNote = std::clamp(note, 0, 127);
    m_nOsc2Note = std::clamp(m_nNote + m_derived.m_nTranspose, 0, 127);
    const auto table = [this](int tableNote) {
        // Tables are looked up for notes 0..126 only, so note 127 reads note 126's table.
        tableNote = std::clamp(tableNote, 0, 126);
        COscTable t;
        t.m_nOffset = m_tables.offset(tableNote);
        t.m_nPeriod = m_tables.period(tableNote);
        t.m_nHalf = t.m_nPeriod / 2;
        // m_fScale turns a phase in radians into a table position.
        t.m_fScale = static_cast<float>(t.m_nPeriod) / kTwoPi;
        t.m_nBand = m_tables.band(tableNote);
        return t;
    };
    // The table shift changes which table is read but not the pitch, which recomputeIncrements
    // takes from the unshifted note.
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
    // Increments are radians per sample: the tune step (2π/fs times the tune ratio) times the
    // note's frequency.
    float target1 = d.m_fMainTuneStep * m_tables.noteFrequency(m_nNote);
    float target2 = d.m_fDetuneStep * m_tables.noteFrequency(m_nOsc2Note);
    if (!d.m_bPortamento) {
        m_fInc1 = target1 * d.m_fBendRatio;
        m_fInc2 = target2 * d.m_fBendRatio;
        // Without portamento the glide state is parked, inactive, at the new increment, so
        // enabling portamento later starts from the sounding pitch.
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
    // The random offsets follow the current increments, so they must be recomputed after every
    // pitch change.
    m_fRandom1 = m_fInc1 * m_fRandomFactor;
    m_fRandom2 = m_fInc2 * m_fRandomFactor;
}

void CQuillonEngine::recomputeModulationSums() noexcept {
    const float at = m_fAfterTouch, wheel = m_fWheel;
    // Full aftertouch with the knob at 1 multiplies the amplitude by 5.
    m_fAtAmpFactor = 1.0f + 4.0f * at * value(kAfterTouch);
    m_fPitchVelocityTerm = m_fVelocity * value(kPitchVelocity);
    m_fDepth1 = value(kLfo1Depth) + value(kLfo1AfterTouch) * at + value(kLfo1Modulation) * wheel;
    m_fDepth2 = (value(kLfo2Depth) + value(kLfo2AfterTouch) * at + value(kLfo2Modulation) * wheel) *
                3000.0f;
    m_fDepth3 = value(kLfo3Depth) + value(kLfo3AfterTouch) * at + value(kLfo3Modulation) * wheel;
    // The cutoff sum depends on the sounding note through the keyboard term, so it needs
    // recomputing after note changes as well as controller changes.
    m_fCutoffSum = value(kFilterAfterTouch) * at * 18000.0f +
                   static_cast<float>(m_nNote) * m_tables.noteFrequency(m_nNote) *
                       value(kFilterKeyboard) * 0.25f +
                   m_derived.m_fWheelCutoff + m_derived.m_fBaseCutoff;
}

} // namespace quillon

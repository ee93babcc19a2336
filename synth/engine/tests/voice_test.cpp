// Note stack, playing modes, glide and MIDI handling of the single voice.
#include "quillon/engine.h"
#include "signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon {
namespace {

using test::noteOff;
using test::noteOn;

// MIDI note numbers with C4 at 60; E4 is 4 and G4 is 7 semitones above C4, so each test can press
// a key above or below the one sounding.
constexpr int C4 = 60, E4 = 64, G4 = 67;

// An engine with a slow attack (about 2400 samples) so a restarted attack is easy to see.
class QuillonVoice : public ::testing::Test {
protected:
    QuillonVoice() : engine(1) {
        engine.setParameter(kAttack, 0.3f);
        // Release 0 is the shortest release, so the 20000-sample runs after a note-off are long
        // enough for the voice to end.
        engine.setParameter(kRelease, 0.0f);
    }
    void setMode(PlayingMode mode) {
        // The mode's enum value is divided by 3, so the value 3 maps to 1.0 and the others to
        // thirds of the normalised range.
        engine.setParameter(kLegatoMode, static_cast<float>(mode) / 3.0f);
    }
    // Advances the engine by rendering and discarding the left channel, so envelopes and glides
    // move on between checks.
    void run(int samples) { test::renderLeft(engine, samples); }
    // True while the amplitude envelope is in a fresh attack.
    bool attacking() const { return engine.ampStage() == CAmpEnvelope::kAttack; }
    // The per-sample oscillator increment a note settles at: the main tuning step times the
    // table's note frequency. The glide tests compare osc1Increment with it exactly.
    float targetIncrement(int note) const {
        return engine.derived().m_fMainTuneStep * engine.tables().noteFrequency(note);
    }

    CQuillonEngine engine;
};

TEST_F(QuillonVoice, HighNotePriority) {
    setMode(kHighNotePriority);
    noteOn(engine, C4);
    // 6000 samples is well past the roughly 2400-sample attack, so the envelope has left its
    // attack stage and a restarted attack would show.
    run(6000);
    noteOn(engine, E4);
    EXPECT_EQ(engine.currentNote(), E4);
    EXPECT_FALSE(attacking()) << "a higher note while the gate is open does not retrigger";
    noteOff(engine, E4);
    EXPECT_EQ(engine.currentNote(), C4);
    EXPECT_TRUE(engine.isGateOpen());
    EXPECT_FALSE(attacking());

    // A lower key while E4 sounds is ignored and not remembered.
    noteOn(engine, E4);
    // E4 was pressed again after C4, so releasing C4 leaves E4 sounding.
    noteOff(engine, C4);
    EXPECT_EQ(engine.currentNote(), E4);
    noteOn(engine, C4);
    EXPECT_EQ(engine.currentNote(), E4);
    EXPECT_FALSE(engine.isKeyHeld(C4));
    // C4 was never remembered, so no held key is left and the gate closes.
    noteOff(engine, E4);
    EXPECT_FALSE(engine.isGateOpen());
}

// Mirrors high-note priority: only a lower key takes over, and releasing it falls back to the
// lowest key still held.
TEST_F(QuillonVoice, LowNotePriority) {
    setMode(kLowNotePriority);
    noteOn(engine, E4);
    noteOn(engine, C4);
    EXPECT_EQ(engine.currentNote(), C4);
    noteOff(engine, C4);
    EXPECT_EQ(engine.currentNote(), E4);
    EXPECT_TRUE(engine.isGateOpen());
    noteOff(engine, E4);
    EXPECT_FALSE(engine.isGateOpen());

    // With C4 sounding a later E4 is ignored: releasing C4 ends the note although E4 is down.
    noteOn(engine, C4);
    noteOn(engine, E4);
    EXPECT_EQ(engine.currentNote(), C4);
    noteOff(engine, C4);
    EXPECT_FALSE(engine.isGateOpen());

    // Releasing the sounding note returns to the next lowest held key.
    noteOn(engine, G4);
    noteOn(engine, E4);
    noteOn(engine, C4);
    // G4, E4 and C4 each took over in turn as the new lowest key. Releasing C4 falls back to E4,
    // not G4.
    noteOff(engine, C4);
    EXPECT_EQ(engine.currentNote(), E4);
}

TEST_F(QuillonVoice, FullLegato) {
    setMode(kFullLegato);
    noteOn(engine, C4);
    run(6000);
    noteOn(engine, G4);
    EXPECT_EQ(engine.currentNote(), G4);
    EXPECT_FALSE(attacking());
    noteOn(engine, E4); // lower notes win too: the latest key sounds
    EXPECT_EQ(engine.currentNote(), E4);
    noteOff(engine, E4);
    EXPECT_EQ(engine.currentNote(), G4) << "the most recently pressed held key takes over";
    noteOff(engine, G4);
    EXPECT_EQ(engine.currentNote(), C4);
    noteOff(engine, C4);
    EXPECT_FALSE(engine.isGateOpen());
    noteOn(engine, E4);
    EXPECT_TRUE(attacking()) << "a note after all keys are up restarts the envelopes";
}

// In Fingered mode each new key restarts the attack even while the gate is open, unlike the other
// modes.
TEST_F(QuillonVoice, FingeredRetriggersEveryNote) {
    setMode(kFingered);
    noteOn(engine, C4);
    run(6000);
    noteOn(engine, E4);
    EXPECT_TRUE(attacking());
    noteOff(engine, C4); // not the sounding note: nothing audible changes
    EXPECT_TRUE(engine.isGateOpen());
    EXPECT_EQ(engine.currentNote(), E4);
    noteOff(engine, E4);
    EXPECT_FALSE(engine.isGateOpen());
}

TEST_F(QuillonVoice, SustainPedalHoldsReleasedKeys) {
    setMode(kHighNotePriority);
    // 0xB0 is a control change on channel 1. Controller 64 is the sustain pedal, with 127 pressing
    // it and 0 releasing it.
    engine.handleMidiMessage(0xB0, 64, 127);
    noteOn(engine, C4);
    noteOff(engine, C4);
    EXPECT_TRUE(engine.isGateOpen());
    engine.handleMidiMessage(0xB0, 64, 0);
    EXPECT_FALSE(engine.isGateOpen());

    // A key still held when the pedal comes up keeps sounding.
    engine.handleMidiMessage(0xB0, 64, 127);
    noteOn(engine, C4);
    noteOn(engine, E4);
    // Both keys are still physically down when the pedal lifts, so the gate stays open with E4
    // sounding under high-note priority.
    engine.handleMidiMessage(0xB0, 64, 0);
    EXPECT_TRUE(engine.isGateOpen());
    EXPECT_EQ(engine.currentNote(), E4);
}

TEST_F(QuillonVoice, AllNotesOffReleasesAndForgetsKeys) {
    setMode(kFullLegato);
    noteOn(engine, C4);
    noteOn(engine, E4);
    // Controller 123 is the MIDI all-notes-off message.
    engine.handleMidiMessage(0xB0, 123, 0);
    EXPECT_FALSE(engine.isGateOpen());
    EXPECT_FALSE(engine.isKeyHeld(C4));
    EXPECT_TRUE(engine.isVoiceActive()) << "the envelopes release from where they were";
    run(20000);
    EXPECT_FALSE(engine.isVoiceActive());
}

TEST_F(QuillonVoice, ReleaseEndsTheVoiceAndSilencesIt) {
    noteOn(engine, C4);
    run(3000);
    noteOff(engine, C4);
    run(20000); // "R" = 0: multiplier 0.99, then the linear tail
    EXPECT_FALSE(engine.isVoiceActive());
    // Exact zeros rather than small values: the release must end on silence, not decay towards it.
    EXPECT_EQ(engine.ampLevel(), 0.0f);
    EXPECT_EQ(engine.filterEnvelope(), 0.0f);
    for (float v : test::renderLeft(engine, 1000))
        ASSERT_EQ(v, 0.0f);
}

// Full legato, portamento mode 0 ("Fingered, Variable Time"): only notes taking over glide.
TEST_F(QuillonVoice, FingeredPortamentoGlidesOnlyLegatoNotes) {
    setMode(kFullLegato);
    engine.setParameter(kPortamentoOn, 1.0f);
    engine.setParameter(kPortamentoTime, 0.3f); // 2·fs·0.027 = 2381 samples
    engine.setParameter(kPortamentoMode, 0.0f);

    noteOn(engine, C4);
    // The first note after silence has nothing to glide from, so it starts exactly on its own
    // pitch.
    EXPECT_FLOAT_EQ(engine.osc1Increment(), targetIncrement(C4)) << "starts at its own pitch";
    EXPECT_FALSE(engine.isGliding());
    noteOn(engine, G4);
    EXPECT_TRUE(engine.isGliding());
    run(100);
    EXPECT_GT(engine.osc1Increment(), targetIncrement(C4));
    EXPECT_LT(engine.osc1Increment(), targetIncrement(G4));
    run(10000);
    // FLOAT_EQ against the exact target means the glide lands on the target and stops, rather than
    // only approaching it.
    EXPECT_FLOAT_EQ(engine.osc1Increment(), targetIncrement(G4)) << "stops exactly on the target";
    EXPECT_FALSE(engine.isGliding());

    // In playing mode "Fingered" every note retriggers, so none glides.
    setMode(kFingered);
    // C4 and G4 are still held, but E4 retriggers in Fingered mode, so it jumps straight to its
    // pitch.
    noteOn(engine, E4);
    EXPECT_FLOAT_EQ(engine.osc1Increment(), targetIncrement(E4));
    EXPECT_FALSE(engine.isGliding());
}

TEST_F(QuillonVoice, NormalPortamentoAlwaysGlides) {
    setMode(kFingered);
    engine.setParameter(kPortamentoOn, 1.0f);
    engine.setParameter(kPortamentoTime, 0.3f);
    // Portamento modes are given as multiples of 1/9. Mode 0 and mode 1/9 appear in the other
    // tests.
    engine.setParameter(kPortamentoMode, 3.0f / 9.0f); // "Normal, Variable Time"
    noteOn(engine, C4);
    run(10000);
    noteOff(engine, C4);
    run(10000);
    // C4 was fully released 10000 samples earlier, yet G4 still glides from C4's pitch in this
    // mode.
    noteOn(engine, G4);
    EXPECT_TRUE(engine.isGliding());
}

TEST_F(QuillonVoice, FixedTimeGlideTakesTheSameTimeForAnyInterval) {
    setMode(kFullLegato);
    engine.setParameter(kPortamentoOn, 1.0f);
    engine.setParameter(kPortamentoTime, 0.2f);        // 2·44100·0.008 = 705.6 samples
    engine.setParameter(kPortamentoMode, 1.0f / 9.0f); // "Fingered, Fixed Time"
    // Read once after the time is set and used as the expected glide length for both intervals.
    const float length = engine.derived().m_fGlideSamples;
    for (int to : {C4 + 2, C4 + 24}) {
        // Each trial starts from silence with no keys held, so C4 sounds without a glide and the
        // second key is a legato takeover.
        engine.handleMidiMessage(0xB0, 123, 0);
        run(20000);
        noteOn(engine, C4);
        noteOn(engine, to);
        int samples = 0;
        // Counts single samples until the glide flag drops. The cap stops the loop if a glide
        // never ends.
        while (engine.isGliding() && samples < 5000) {
            run(1);
            ++samples;
        }
        // The 2-sample tolerance covers the fractional length, for example 705.6, and the sample
        // on which the flag drops.
        EXPECT_NEAR(samples, length, 2.0) << "to note " << to;
    }
    // Variable time: a wider interval glides longer.
    engine.setParameter(kPortamentoMode, 0.0f);
    int lengths[2];
    for (int k = 0; k < 2; ++k) {
        engine.handleMidiMessage(0xB0, 123, 0);
        run(20000);
        noteOn(engine, C4);
        noteOn(engine, k == 0 ? C4 + 2 : C4 + 24);
        lengths[k] = 0;
        while (engine.isGliding() && lengths[k] < 50000) {
            run(1);
            ++lengths[k];
        }
    }
    // The 24-semitone interval is 12 times the 2-semitone one; the test only requires its glide to
    // be more than 3 times longer.
    EXPECT_GT(lengths[1], 3 * lengths[0]);
}

TEST_F(QuillonVoice, PitchBendInsideAndOutsideTheGlide) {
    setMode(kFullLegato);
    engine.setParameter(kPortamentoOn, 1.0f);
    engine.setParameter(kPortamentoTime, 0.3f);
    engine.setParameter(kPortamentoMode, 3.0f / 9.0f);
    noteOn(engine, C4);
    run(10000);
    const float before = engine.osc1Increment();
    // Outside the glide: the bend acts at once and the glide state is untouched.
    engine.handleMidiMessage(0xE0, 127, 127); // full up: +2 semitones
    // LSB 127 and MSB 127 give 127·128+127 = 16383. That is 8191 above the centre 8192, so the
    // ratio is 2^((8191/8192)·2/12).
    EXPECT_NEAR(engine.derived().m_fBendRatio, std::pow(2.0, (8191.0 / 8192.0) * 2 / 12), 1e-6);
    EXPECT_FALSE(engine.isGliding());
    // Outside the glide the bend is not part of osc1Increment, so the increment stays exactly
    // where it was.
    EXPECT_EQ(engine.osc1Increment(), before);
    // LSB 0, MSB 64 gives 64·128 = 8192, the centre, so the bend ratio returns to 1.
    engine.handleMidiMessage(0xE0, 0, 64); // centre
    // Inside the glide: the bend becomes part of the target.
    engine.setParameter(kPortamentoBend, 1.0f);
    // 127·128 = 16256 is 8064 above centre. With bend inside the glide this starts a glide towards
    // the bent pitch.
    engine.handleMidiMessage(0xE0, 0, 127);
    EXPECT_TRUE(engine.isGliding());
    run(20000);
    // After the glide ends, the increment relative to the unbent one equals the bend ratio.
    EXPECT_NEAR(engine.osc1Increment() / before, engine.derived().m_fBendRatio, 1e-5);
}

TEST_F(QuillonVoice, TransposedNotesAreClamped) {
    // At 1.0 the transposed note would pass 127 and is held at 127. At 0.0 it is 24 semitones
    // down, 103.
    engine.setParameter(kTranspose, 1.0f);
    noteOn(engine, 127);
    EXPECT_EQ(engine.osc2Note(), 127);
    engine.setParameter(kTranspose, 0.0f);
    EXPECT_EQ(engine.osc2Note(), 127 - 24);
}

TEST_F(QuillonVoice, QueuedEventsPlayAtTheirOffsetsOnce) {
    engine.setParameter(kAttack, 0.0f);
    // Arguments are status, two data bytes and a sample offset: a note-on for note 69 at velocity
    // 100, due at sample 100 of the next block.
    ASSERT_TRUE(engine.queueMidiEvent(0x90, 69, 100, 100));
    std::vector<float> l(512), r(512);
    engine.processReplacing(l.data(), r.data(), 512);
    // Every sample before the event's offset must be exact silence.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(l[static_cast<std::size_t>(i)], 0.0f) << i;
    double energy = 0;
    for (int i = 101; i < 512; ++i)
        energy += std::fabs(l[static_cast<std::size_t>(i)]);
    EXPECT_GT(energy, 0.0);

    // An event beyond the block's end is handled after the block, and only once.
    ASSERT_TRUE(engine.queueMidiEvent(0x90, 72, 100, 9000));
    // The event's offset of 9000 lies beyond this 512-sample block, yet note 72 is sounding once
    // the block returns.
    engine.processReplacing(l.data(), r.data(), 512);
    EXPECT_EQ(engine.currentNote(), 72);
    engine.queueMidiEvent(0x80, 72, 0, 0);
    engine.queueMidiEvent(0x80, 69, 0, 0);
    engine.processReplacing(l.data(), r.data(), 512);
    EXPECT_FALSE(engine.isGateOpen());

    // The queue takes 2000 events per block.
    for (int i = 0; i < CQuillonEngine::kMaxEventsPerBlock; ++i)
        ASSERT_TRUE(engine.queueMidiEvent(0xB0, 20, 0, 0));
    // With kMaxEventsPerBlock events queued, one more is refused.
    EXPECT_FALSE(engine.queueMidiEvent(0xB0, 20, 0, 0));
    engine.processReplacing(l.data(), r.data(), 512);
    // Processing the block empties the queue, so there is room again.
    EXPECT_TRUE(engine.queueMidiEvent(0xB0, 20, 0, 0));
}

// Records each learnable source with its normalised value. It maps controller 74 onto kFrequency
// through the engine's automated setter, as a learned assignment would.
struct RecordingHook : IMidiLearnHook {
    std::vector<std::pair<int, float>> sources;
    void sourceArrived(int source, float value, CQuillonEngine& engine) noexcept override {
        sources.emplace_back(source, value);
        if (source == 74) engine.setParameterAutomated(kFrequency, value);
    }
};
// Records each parameter change the engine reports to the host.
struct RecordingHost : IHostAutomation {
    std::vector<std::pair<int, float>> calls;
    void automate(int index, float value) override { calls.emplace_back(index, value); }
};

TEST_F(QuillonVoice, ControllersReachTheLearnHookAndTheEngine) {
    RecordingHook hook;
    RecordingHost host;
    engine.setMidiLearnHook(&hook);
    engine.setHostAutomation(&host);
    engine.handleMidiMessage(0xB0, 74, 127);
    engine.handleMidiMessage(0xB0, 7, 64);  // volume: not learnable
    engine.handleMidiMessage(0xB0, 123, 0); // not learnable
    engine.handleMidiMessage(0xD0, 127, 0); // aftertouch source
    engine.handleMidiMessage(0xE0, 0, 0);   // pitch bend source, fully down
    // Controllers 7 and 123 do not reach the hook. Value 127 gives 1.0, and the bend value 0 is
    // 8192 below centre, giving -1.0.
    ASSERT_EQ(hook.sources.size(), 3u);
    EXPECT_EQ(hook.sources[0], std::make_pair(74, 1.0f));
    EXPECT_EQ(hook.sources[1], std::make_pair(IMidiLearnHook::kAftertouchSource, 1.0f));
    EXPECT_EQ(hook.sources[2], std::make_pair(IMidiLearnHook::kPitchbendSource, -1.0f));
    EXPECT_FLOAT_EQ(engine.getParameter(kFrequency), 1.0f);
    EXPECT_FLOAT_EQ(engine.getParameter(kVolume), 64.0f / 127.0f);
    // Of the two host calls, the second is the volume controller, which arrived after the hook's
    // frequency change.
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[1].first, kVolume);
}

// With filter modulation at 1.0, the mod wheel moves the cutoff from 20 Hz (wheel at 0) to 18000
// Hz (wheel at 127).
TEST_F(QuillonVoice, ModWheelOpensTheCutoff) {
    engine.setParameter(kFilterModulation, 1.0f);
    engine.handleMidiMessage(0xB0, 1, 127);
    EXPECT_NEAR(engine.derived().m_fWheelCutoff, 18000.0, 1.0);
    engine.handleMidiMessage(0xB0, 1, 0);
    EXPECT_NEAR(engine.derived().m_fWheelCutoff, 20.0, 1e-3);
}

} // namespace
} // namespace quillon

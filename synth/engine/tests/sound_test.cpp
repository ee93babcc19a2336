// Rendered sound: pitch, envelopes, filter, LFO-3 gains, robustness and reproducibility.
#include "quillon/engine.h"
#include "signal_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace quillon {
namespace {

using test::noteOff;
using test::noteOn;

constexpr double kRate = 44100.0;

std::vector<float> tail(const std::vector<float>& x, std::size_t n) {
    return {x.end() - static_cast<std::ptrdiff_t>(n), x.end()};
}

TEST(QuillonSound, DefaultProgramA4HasItsComponentsInTune) {
    CQuillonEngine engine(3);
    noteOn(engine, 69);
    const std::vector<float> x = test::renderLeft(engine, 4 * 44100);
    ASSERT_TRUE(test::allFinite(x));
    const std::vector<float> steady = tail(x, 3 * 44100); // 0.34 Hz resolution
    const double rmsLevel = test::rms(steady);
    EXPECT_GT(rmsLevel, 0.01);
    EXPECT_LT(rmsLevel, 1.0);
    // Oscillator 1 at 440 Hz, oscillator 2 detuned by a quarter semitone ("Detune" 0.25),
    // the sub-oscillator an octave below oscillator 1.
    const double detune = 1.0 + (std::pow(2.0, 1.0 / 12.0) - 1.0) * 0.25;
    EXPECT_NEAR(test::peakFrequency(steady, kRate, 436, 443), 440.0, 0.5);
    EXPECT_NEAR(test::peakFrequency(steady, kRate, 443, 450), 440.0 * detune, 0.5);
    EXPECT_NEAR(test::peakFrequency(steady, kRate, 215, 225), 220.0, 0.5);
}

// Renders one oscillator alone as a sine with the filter open and returns its frequency.
double soloFrequency(CQuillonEngine& engine, int osc, int note) {
    engine.setParameter(kOsc1Level, osc == 1 ? 1.0f : 0.0f);
    engine.setParameter(kOsc2Level, osc == 2 ? 1.0f : 0.0f);
    engine.setParameter(kSubLevel, 0.0f);
    engine.setParameter(kWave1, 1.0f);
    engine.setParameter(kWave2, 1.0f);
    engine.setParameter(kFrequency, 1.0f);
    engine.reset();
    noteOn(engine, note);
    const std::vector<float> x = test::renderLeft(engine, 2 * 44100);
    return test::zeroCrossingFrequency(tail(x, 44100), kRate);
}

TEST(QuillonSound, OscillatorOneIsA440AndTransposeIsExact) {
    CQuillonEngine engine(3);
    EXPECT_NEAR(soloFrequency(engine, 1, 69), 440.0, 0.5);
    engine.setParameter(kTranspose, 36.0f / 48.0f); // +12
    engine.setParameter(kDetune, 0.0f);
    const double osc1 = soloFrequency(engine, 1, 57);
    const double osc2 = soloFrequency(engine, 2, 57);
    EXPECT_NEAR(osc1, 220.0, 0.5);
    EXPECT_NEAR(osc2 / osc1, 2.0, 2e-4);
}

TEST(QuillonSound, PitchIsRightAtAnotherSampleRate) {
    CQuillonEngine engine(3);
    engine.setSampleRate(48000.0f);
    engine.setParameter(kWave1, 1.0f);
    engine.setParameter(kOsc2Level, 0.0f);
    engine.setParameter(kSubLevel, 0.0f);
    noteOn(engine, 69);
    const std::vector<float> x = test::renderLeft(engine, 96000);
    EXPECT_NEAR(test::zeroCrossingFrequency(tail(x, 48000), 48000.0), 440.0, 0.5);
}

TEST(QuillonSound, PitchEnvelopeStartsAnOctaveUpAndFallsToThePitch) {
    CQuillonEngine engine(3);
    engine.setParameter(kWave1, 1.0f);
    engine.setParameter(kOsc2Level, 0.0f);
    engine.setParameter(kSubLevel, 0.0f);
    engine.setParameter(kFrequency, 1.0f);
    engine.setParameter(kAttack, 0.0f);
    engine.setParameter(kPitchStartLevel, 1.0f);  // +1
    engine.setParameter(kPitchAttackLevel, 0.5f); // 0
    engine.setParameter(kPitchEnvAmount, 1.0f);
    engine.setParameter(kPitchAttackTime, 0.5f); // 100 ms from +1 to 0
    noteOn(engine, 57);
    const std::vector<float> x = test::renderLeft(engine, 44100);
    const std::vector<float> start(x.begin() + 20, x.begin() + 220); // first 5 ms
    EXPECT_NEAR(test::zeroCrossingFrequency(start, kRate), 440.0, 15.0);
    EXPECT_NEAR(test::zeroCrossingFrequency(tail(x, 22050), kRate), 220.0, 0.5);
}

TEST(QuillonEnvelopes, ZeroAttackOvershootsAndSettles) {
    CQuillonEngine engine(3);
    engine.setParameter(kAttack, 0.0f);
    engine.setParameter(kVelocity, 0.0f); // velocity target V = 1
    engine.setParameter(kDecay, 1.0f);
    noteOn(engine, 60);
    // A step of 1 per sample: 0, 1, then the 1.4·V peak.
    test::renderLeft(engine, 2);
    EXPECT_FLOAT_EQ(engine.ampLevel(), 1.4f);
    EXPECT_EQ(engine.ampStage(), CAmpEnvelope::kOvershoot);
    int samples = 0;
    while (engine.ampStage() == CAmpEnvelope::kOvershoot && samples < 2000) {
        test::renderLeft(engine, 1);
        ++samples;
    }
    EXPECT_NEAR(samples, 337, 2) << "0.999 per sample from 1.4 to 1";
    EXPECT_FLOAT_EQ(engine.ampLevel(), 1.0f);

    // "A" at 0.4 or more has no overshoot.
    CQuillonEngine slow(3);
    slow.setParameter(kAttack, 0.5f);
    slow.setParameter(kVelocity, 0.0f);
    noteOn(slow, 60);
    float peak = 0;
    for (int i = 0; i < 60000; ++i) {
        test::renderLeft(slow, 1);
        peak = std::max(peak, slow.ampLevel());
    }
    EXPECT_FLOAT_EQ(peak, 1.0f);
}

TEST(QuillonEnvelopes, ReleaseAtZeroStillTakesAboutTenMilliseconds) {
    CQuillonEngine engine(3);
    engine.setParameter(kRelease, 0.0f);
    engine.setParameter(kAttack, 0.0f);
    noteOn(engine, 60);
    test::renderLeft(engine, 2000);
    const float start = engine.ampLevel();
    noteOff(engine, 60);
    test::renderLeft(engine, 441);
    EXPECT_NEAR(engine.ampLevel() / start, 0.012, 0.002); // 0.99^441 is −38 dB
    EXPECT_TRUE(engine.isVoiceActive());
}

TEST(QuillonFilter, HighQLowPassDividesItsInputByQ2) {
    // DC through two stages of unity-gain low pass, times the output gain of 2.
    for (int type : {kLpf24, kLpf24HiQ}) {
        CVoiceFilter filter;
        filter.update(10000.0f, 25.5f, 100.5f, type, 44100.0f);
        float y = 0;
        for (int i = 0; i < 20000; ++i)
            y = filter.process(1.0f, false);
        EXPECT_NEAR(y, type == kLpf24 ? 2.0 : 2.0 / 100.5, 1e-4) << type;
    }
    // Through the engine: "Q" 1 gives the 100.5 resonance of "LPF24-hiQ".
    CQuillonEngine engine(3);
    engine.setParameter(kQ, 1.0f);
    EXPECT_FLOAT_EQ(engine.derived().m_fQ2, 100.5f);
}

TEST(QuillonFilter, TypesShapeTheSpectrum) {
    // 200 Hz and 5 kHz sines through each type at 1 kHz.
    const auto gainAt = [](int type, double freq) {
        CVoiceFilter filter;
        filter.update(1000.0f, 0.6f, 0.6f, type, 44100.0f);
        std::vector<float> y(8192);
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = filter.process(
                static_cast<float>(std::sin(2 * M_PI * freq * double(i) / 44100.0)), false);
        return test::dftMagnitude(tail(y, 4096), freq, 44100.0) / 2.0;
    };
    EXPECT_GT(gainAt(kLpf24, 200), 0.9);
    EXPECT_LT(gainAt(kLpf24, 5000), 0.01);
    EXPECT_LT(gainAt(kLpf12, 5000), 0.06);
    EXPECT_GT(gainAt(kLpf12, 5000), gainAt(kLpf24, 5000));
    EXPECT_LT(gainAt(kHpf24, 200), 0.01);
    EXPECT_GT(gainAt(kHpf24, 5000), 0.9);
    // Band pass: peak gain 2 at the cutoff (Q 0.5 here, so the skirts are wide).
    EXPECT_NEAR(gainAt(kBpf12, 1000), 2.0, 0.05);
    EXPECT_LT(gainAt(kBpf12, 200), 0.8);
    EXPECT_LT(gainAt(kBpf12, 5000), 0.8);
}

TEST(QuillonFilter, CutoffSumAndLimits) {
    CQuillonEngine engine(3);
    noteOn(engine, 60);
    test::renderLeft(engine, 3 * 44100);
    // Base 1000 Hz, plus 20 Hz from the wheel offset and 20 Hz from the envelope term.
    EXPECT_NEAR(engine.filterCutoff(), 1040.0, 1.0);

    engine.setParameter(kFrequency, 1.0f);
    engine.setParameter(kDecimatorOn, 1.0f);
    test::renderLeft(engine, 3 * 44100);
    EXPECT_FLOAT_EQ(engine.filterCutoff(), 4800.0f);
    engine.setParameter(kDecimatorOn, 0.0f);
    test::renderLeft(engine, 44100);
    EXPECT_NEAR(engine.filterCutoff(), 18040.0, 5.0);
}

// The smoothed cutoff glides between the settings of one sound (a legato note moving the
// keyboard-tracked target, a knob turned while a note sounds), but a program change or a note
// from silence starts it where the program puts it, not where the last sound left it.
TEST(QuillonFilter, SmoothedCutoffStartsWhereTheProgramPutsItAndGlidesWithin) {
    CQuillonEngine engine(3);
    engine.setProgram(1);
    engine.setParameter(kFrequency, 0.9f);
    engine.setProgram(0);
    engine.setParameter(kFilterKeyboard, 0.5f);
    const auto settled = [&] {
        test::renderLeft(engine, 44100);
        return engine.smoothedCutoff();
    };
    const auto afterOneSample = [&] {
        test::renderLeft(engine, 1);
        return engine.smoothedCutoff();
    };

    noteOn(engine, 48); // from silence: starts at its target
    const float first = afterOneSample();
    EXPECT_NEAR(first, settled(), 1e-3f * first);

    noteOn(engine, 72); // legato over the held C3: glides up
    const float legato = afterOneSample();
    const float legatoTarget = settled();
    EXPECT_LT(legato - first, 0.01f * (legatoTarget - first));

    engine.setParameter(kFrequency, 0.2f); // a knob turned while sounding: glides down
    const float turned = afterOneSample();
    const float turnedTarget = settled();
    EXPECT_GT(turned, legatoTarget - 0.01f * (legatoTarget - turnedTarget));

    engine.setProgram(1); // a program change while sounding: jumps to the program's cutoff
    const float changed = afterOneSample();
    EXPECT_NEAR(changed, settled(), 1e-3f * changed);

    noteOff(engine, 72);
    noteOff(engine, 48);
    test::renderLeft(engine, 5 * 44100);
    ASSERT_FALSE(engine.isVoiceActive());
    engine.setParameter(kFrequency, 0.1f); // turned while silent: the next note starts there
    noteOn(engine, 48);
    const float fromSilence = afterOneSample();
    EXPECT_NEAR(fromSilence, settled(), 1e-3f * fromSilence);
}

TEST(QuillonLfo3, AutoPanGainsSwingInOppositePhase) {
    CQuillonEngine engine(3);
    engine.setParameter(kLfo3On, 1.0f);
    engine.setParameter(kLfo3Depth, 0.0f);
    engine.setParameter(kPan, 0.5f);
    engine.setParameter(kLfo3Rate, 0.5f); // 2 Hz
    noteOn(engine, 60);
    float hiL = 0, loL = 2, worstSum = 0;
    std::vector<float> l, r;
    for (int block = 0; block < 2 * 44100 / 64; ++block) {
        test::renderStereo(engine, 64, l, r);
        const float gl = engine.lfo3LeftGain(), gr = engine.lfo3RightGain();
        if (block > 200) {
            hiL = std::max(hiL, gl);
            loL = std::min(loL, gl);
        }
        worstSum = std::max(worstSum, std::fabs(gl + gr - 2.0f));
        // The output carries the gains: left/right follow gL/gR.
        for (std::size_t i = 0; i < l.size(); ++i)
            if (std::fabs(l[i]) > 1e-3f) {
                ASSERT_NEAR(r[i] / l[i], gr / gl, 0.02); // gains move within the block
            }
    }
    EXPECT_NEAR(hiL, 1.35, 0.01);
    EXPECT_NEAR(loL, 0.65, 0.01);
    EXPECT_LT(worstSum, 1e-3);
}

// Every parameter at random, including values a little above 1, with notes, bends and
// controllers: the output stays finite and bounded.
TEST(QuillonRobustness, RandomProgramsStayFinite) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.02f);
    for (int trial = 0; trial < 20; ++trial) {
        CQuillonEngine engine(static_cast<std::uint32_t>(trial));
        for (int i = 0; i < kNumDefinedParameters; ++i)
            engine.setParameter(i, unit(random));
        engine.reset();
        std::vector<float> l, r;
        double peak = 0;
        for (int step = 0; step < 40; ++step) {
            const int note = static_cast<int>(random() % 128);
            noteOn(engine, note, 1 + static_cast<int>(random() % 127));
            engine.handleMidiMessage(0xE0, random() % 128, random() % 128);
            engine.handleMidiMessage(0xB0, 1, random() % 128);
            engine.handleMidiMessage(0xD0, random() % 128, 0);
            test::renderStereo(engine, 1500, l, r, 1 + static_cast<int>(random() % 700));
            if (random() % 2) noteOff(engine, note);
            ASSERT_TRUE(test::allFinite(l) && test::allFinite(r)) << "trial " << trial;
            for (float v : l)
                peak = std::max(peak, double(std::fabs(v)));
        }
        EXPECT_LT(peak, 50.0) << "trial " << trial;
    }
}

TEST(QuillonRobustness, SilenceWithoutNotes) {
    CQuillonEngine engine(3);
    std::vector<float> l, r;
    test::renderStereo(engine, 10000, l, r);
    EXPECT_EQ(test::rms(l), 0.0);
    EXPECT_EQ(test::rms(r), 0.0);
}

TEST(QuillonRobustness, ProcessAddsWhereProcessReplacingWrites) {
    CQuillonEngine a(8), b(8);
    noteOn(a, 60);
    noteOn(b, 60);
    std::vector<float> la(700), ra(700), lb(700, 0.25f), rb(700, -0.5f);
    a.processReplacing(la.data(), ra.data(), 700);
    b.process(lb.data(), rb.data(), 700);
    for (std::size_t i = 0; i < la.size(); ++i) {
        ASSERT_FLOAT_EQ(lb[i], la[i] + 0.25f) << i;
        ASSERT_FLOAT_EQ(rb[i], ra[i] - 0.5f) << i;
    }
    EXPECT_GT(test::rms(la), 0.01);
}

// A note sequence with noise, random pitch and modulation, its events at absolute sample times,
// rendered in blocks whose sizes come from blockSize().
struct TimedEvent {
    int time;
    std::uint8_t status, data1, data2;
};

template <typename BlockSize>
std::vector<float> playSequence(CQuillonEngine& engine, BlockSize blockSize) {
    engine.setParameter(kNoise, 0.3f);
    engine.setParameter(kRandomPitch, 1.0f);
    engine.setParameter(kLfo2On, 1.0f);
    engine.setParameter(kLfo2Depth, 0.3f);
    engine.setParameter(kMulti1On, 1.0f);
    engine.setParameter(kLfo1PwmOn, 1.0f);
    engine.setParameter(kLfo1PwmDepth, 0.5f);
    std::vector<TimedEvent> events;
    int time = 37;
    for (std::uint8_t note : {48, 55, 60, 67, 72}) {
        events.push_back({time, 0x90, note, 100});
        events.push_back({time + 2500, 0x80, note, 0});
        events.push_back({time + 1200, 0xE0, 0, 90});
        time += 3000;
    }
    std::sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.time < b.time; });
    const int total = time + 3000;
    std::vector<float> out(static_cast<std::size_t>(total)), right(out.size());
    std::size_t next = 0;
    for (int pos = 0; pos < total;) {
        const int n = std::min(blockSize(), total - pos);
        for (; next < events.size() && events[next].time < pos + n; ++next)
            engine.queueMidiEvent(events[next].status, events[next].data1, events[next].data2,
                                  events[next].time - pos);
        engine.processReplacing(out.data() + pos, right.data() + pos, n);
        pos += n;
    }
    return out;
}

TEST(QuillonRobustness, ResetReproducesAndBlockSizeDoesNotMatter) {
    CQuillonEngine engine(5);
    const std::vector<float> first = playSequence(engine, [] { return 4096; });
    engine.reset();
    const std::vector<float> second = playSequence(engine, [] { return 4096; });
    EXPECT_EQ(first, second);
    EXPECT_GT(test::rms(first), 0.01);
    ASSERT_TRUE(test::allFinite(first));

    engine.reset();
    std::mt19937 random(3);
    const std::vector<float> blocks =
        playSequence(engine, [&] { return 1 + static_cast<int>(random() % 600); });
    EXPECT_EQ(first, blocks);
}

// The voice and the effects run chunk by chunk, with shortcuts for smoothers that stand still
// and a four-lane multi stack; whatever the block size (one sample at a time included), every
// path renders the same samples. The phrase has a legato change, a release that ends the voice
// inside a block and a note from silence.
TEST(QuillonRobustness, EveryVoicePathRendersTheSameInAnyBlockSize) {
    struct Setting {
        int index;
        float value;
    };
    const struct {
        const char* name;
        std::vector<Setting> settings;
    } cases[] = {
        {"multi stack on Saw, vibrato, chorus, reverb",
         {{kWave1, 0.0f},
          {kMulti1On, 1.0f},
          {kMulti1Detune, 0.5f},
          {kLfo1On, 1.0f},
          {kLfo1Depth, 0.3f},
          {kChorusOn, 1.0f},
          {kVerbOn, 1.0f}}},
        {"multi stack on Harmonics 3", {{kWave1, 3.0f / 6.0f}, {kMulti1On, 1.0f}}},
        {"pulse width from LFO 2",
         {{kWave1, 1.0f / 6.0f},
          {kLfo1PwmOn, 1.0f},
          {kLfo1PwmDepth, 0.6f},
          {kLfo2On, 1.0f},
          {kLfo2Depth, 0.5f}}},
        {"sync with the pitch envelope",
         {{kSyncOn, 1.0f}, {kPitchEnvAmount, 0.8f}, {kPitchStartLevel, 1.0f}}},
        {"auto-pan and the chorus following the filter envelope",
         {{kLfo3On, 1.0f},
          {kPan, 0.7f},
          {kChorusOn, 1.0f},
          {kChorusEg, 1.0f},
          {kFilterEnvAmount, 0.6f}}},
        {"noise, DC burst, drive and decimator",
         {{kNoise, 0.3f}, {kDcBurstOn, 1.0f}, {kDriveOn, 1.0f}, {kDecimatorOn, 1.0f}}},
        {"glide, equaliser and delay",
         {{kPortamentoOn, 1.0f}, {kPortamentoTime, 0.3f}, {kEqOn, 1.0f}, {kDelayOn, 1.0f}}},
    };
    const auto play = [](const std::vector<Setting>& settings, float rate, auto nextBlock,
                         bool& ended) {
        CQuillonEngine engine(9);
        engine.setSampleRate(rate);
        for (const Setting& s : settings)
            engine.setParameter(s.index, s.value);
        engine.setParameter(kRelease, 0.1f);
        std::vector<float> out;
        const auto render = [&](int n) {
            std::vector<float> left(static_cast<std::size_t>(n)), right(left);
            for (int pos = 0; pos < n;) {
                const int block = std::min(nextBlock(), n - pos);
                engine.processReplacing(left.data() + pos, right.data() + pos, block);
                pos += block;
            }
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
        };
        noteOn(engine, 48, 100);
        render(3000);
        noteOn(engine, 55, 90); // legato over the held note
        render(2500);
        noteOff(engine, 55);
        noteOff(engine, 48);
        render(12000);
        ended = !engine.isVoiceActive();
        noteOn(engine, 60, 127); // from silence
        render(4000);
        noteOff(engine, 60);
        render(3000);
        return out;
    };
    // The chunks follow the reverb's shortest line, whose length follows the rate.
    for (float rate : {44100.0f, 96000.0f}) {
        for (const auto& c : cases) {
            const auto blocksOf = [](int size) { return [size] { return size; }; };
            bool ended = false;
            const std::vector<float> reference = play(c.settings, rate, blocksOf(4096), ended);
            EXPECT_TRUE(ended) << c.name << " at " << rate;
            EXPECT_GT(test::rms(reference), 0.001) << c.name << " at " << rate;
            ASSERT_TRUE(test::allFinite(reference)) << c.name << " at " << rate;
            bool unused = false;
            for (int size : {1, 7, 64, 512})
                EXPECT_EQ(play(c.settings, rate, blocksOf(size), unused), reference)
                    << c.name << " at " << rate << ", blocks of " << size;
            std::mt19937 random(4);
            const auto randomSizes = [&] { return 1 + static_cast<int>(random() % 700); };
            EXPECT_EQ(play(c.settings, rate, randomSizes, unused), reference)
                << c.name << " at " << rate << ", random blocks";
        }
    }
}

TEST(QuillonOscillators, SyncKeepsOscillatorTwoAtTheMasterPitch) {
    CQuillonEngine engine(3);
    engine.setParameter(kSyncOn, 1.0f);
    engine.setParameter(kDetune, 0.7f); // a different slave pitch
    engine.setParameter(kOsc1Level, 0.0f);
    engine.setParameter(kSubLevel, 0.0f);
    engine.setParameter(kFrequency, 1.0f);
    noteOn(engine, 57);
    const std::vector<float> x = tail(test::renderLeft(engine, 2 * 44100), 65536);
    // The synced slave repeats with the master's period: its strongest low line is at 220 Hz.
    const double at220 = test::dftMagnitude(x, 220.0, kRate);
    const double atSlave = test::dftMagnitude(x, 220.0 * (1 + 0.0595 * 0.7), kRate);
    EXPECT_GT(at220, 5 * atSlave);
}

TEST(QuillonOscillators, EveryWaveSoundsAtThePlayedPitch) {
    for (int wave = 0; wave < kNumWaves; ++wave) {
        CQuillonEngine engine(3);
        engine.setParameter(kWave1, wave / 6.0f);
        engine.setParameter(kOsc2Level, 0.0f);
        engine.setParameter(kSubLevel, 0.0f);
        engine.setParameter(kFrequency, 0.3f); // about 150 Hz: mostly the fundamental remains
        noteOn(engine, 45);                    // 110 Hz
        const std::vector<float> x = tail(test::renderLeft(engine, 2 * 44100), 44100);
        EXPECT_NEAR(test::peakFrequency(x, kRate, 100, 120, 0.05), 110.0, 0.5) << "wave " << wave;
        // The fundamental dominates the octave below and above.
        const double at110 = test::dftMagnitude(x, 110.0, kRate);
        EXPECT_GT(at110, 0.01) << "wave " << wave;
        EXPECT_GT(at110, 3 * test::dftMagnitude(x, 55.0, kRate)) << "wave " << wave;
    }
}

} // namespace
} // namespace quillon

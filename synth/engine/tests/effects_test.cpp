// The effect chain: equaliser, chorus, delay, reverb, stereo spread and the decimator, as stages
// on their own (impulses and sines in, exact or measured responses out) and inside the engine.
#include "quillon/effects.h"
#include "quillon/engine.h"
#include "signal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace quillon {
namespace {

using test::noteOff;
using test::noteOn;

constexpr double kRate = 44100.0;

// Sample indices in [from, to) where |x| exceeds threshold.
std::vector<int> nonZeroAt(const std::vector<float>& x, int from, int to, float threshold) {
    std::vector<int> at;
    for (int i = from; i < to && i < static_cast<int>(x.size()); ++i)
        if (std::fabs(x[static_cast<std::size_t>(i)]) > threshold) at.push_back(i);
    return at;
}

// ---------------------------------------------------------------------------------------------
// Equaliser

// Gain in dB of the shelf, with the engine's settings for the two knobs, for a sine at freq.
double shelfGainDb(float gainKnob, float frequencyKnob, double freq) {
    CQuillonEngine engine(1);
    engine.setParameter(kEqOn, 1.0f);
    engine.setParameter(kEqLoGain, gainKnob);
    engine.setParameter(kEqLoFreq, frequencyKnob);
    CLowShelfEq eq;
    eq.setSampleRate(static_cast<float>(kRate));
    eq.activate();
    std::vector<float> y(4 * 44100);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = eq.process(static_cast<float>(0.1 * std::sin(2 * M_PI * freq * double(i) / kRate)),
                          engine.effectParams());
    const std::vector<float> steady(y.end() - 2 * 44100, y.end());
    return 20.0 * std::log10(test::dftMagnitude(steady, freq, kRate) / 0.1);
}

TEST(QuillonEqualiser, LowShelfReachesItsGainAtTwentyHertz) {
    // "EqLoGain" v gives a low-frequency gain of A² = 48v − 24 dB; high frequencies pass.
    struct Case {
        float gain, frequency;
        double lowDb;
    };
    for (const Case c : {Case{1.0f, 0.3f, 24.0}, Case{0.25f, 1.0f, -12.0}}) {
        EXPECT_NEAR(shelfGainDb(c.gain, c.frequency, 20.0), c.lowDb, 0.5) << c.gain;
        EXPECT_NEAR(shelfGainDb(c.gain, c.frequency, 8000.0), 0.0, 0.3) << c.gain;
    }
}

TEST(QuillonEqualiser, SwitchingOffFadesOutOverAbout860Samples) {
    CQuillonEngine engine(1);
    engine.setParameter(kEqOn, 1.0f);
    engine.setParameter(kEqLoGain, 1.0f);
    noteOn(engine, 48);
    test::renderLeft(engine, 3000);
    EXPECT_TRUE(engine.equaliser().isActive());
    EXPECT_NEAR(engine.equaliser().fade(), 1.0f, 1e-5f);
    engine.setParameter(kEqOn, 0.0f);
    int samples = 0;
    while (engine.equaliser().isActive() && samples < 5000) {
        test::renderLeft(engine, 1);
        ++samples;
    }
    // 0.992ⁿ falls below 0.001 at n = 861.
    EXPECT_NEAR(samples, 861, 2);
    EXPECT_EQ(engine.equaliser().fade(), 0.0f);

    // Switched on again it fades in from nothing.
    engine.setParameter(kEqOn, 1.0f);
    test::renderLeft(engine, 1);
    EXPECT_TRUE(engine.equaliser().isActive());
    EXPECT_NEAR(engine.equaliser().fade(), 0.008f, 1e-6f);
}

// ---------------------------------------------------------------------------------------------
// Chorus

TEST(QuillonChorus, ZeroDelayIsOneSampleAndCutsTheDepth) {
    CChorus chorus;
    chorus.setSampleRate(44100.0f);
    chorus.setDelay(0.0f);
    chorus.setDepth(0.6f); // 79 samples of sweep: more than the delay allows
    chorus.setFeedback(0.0f);
    chorus.setWet(0.5f);
    chorus.setSpeed(0.7f);
    chorus.reset();
    EXPECT_EQ(chorus.targetDelay(), 1.0f);
    const CEffectParams params;
    // Tap 1 hears the previous sample, taps 2 and 3 the one just written; the sweep is gone.
    std::vector<float> left, right;
    for (int i = 0; i < 400; ++i) {
        const CStereoSample s = chorus.process(i == 0 ? 1.0f : 0.0f, 0.0f, params);
        left.push_back(s.m_fLeft);
        right.push_back(s.m_fRight);
    }
    EXPECT_FLOAT_EQ(left[0], 1.0f + 0.5f * (0.0f - 1.0f - 1.0f));
    EXPECT_FLOAT_EQ(left[1], 0.5f);
    EXPECT_TRUE(nonZeroAt(left, 2, 400, 0.0f).empty());
    EXPECT_EQ(left, right);
}

TEST(QuillonChorus, EnvelopeModeScalesTheWetLevel) {
    // With "ChorusEG" the wet level glides toward "ChorusWet" × the filter envelope.
    for (const float envelope : {0.0f, 1.0f}) {
        CChorus chorus;
        chorus.setFeedback(0.0f);
        chorus.reset();
        CEffectParams params;
        params.m_bChorusEnvelope = true;
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        double wet = 0;
        for (int i = 0; i < 40000; ++i) {
            const float x = noise(random);
            const float d = chorus.process(x, envelope, params).m_fLeft - x;
            if (i >= 30000) wet += double(d) * double(d);
        }
        if (envelope == 0.0f)
            EXPECT_LT(std::sqrt(wet / 10000), 1e-3);
        else
            EXPECT_GT(std::sqrt(wet / 10000), 0.3);
    }
}

// Renders a note through the engine with the chorus as given; LFO 3 is off, so the chorus
// alone decides the difference between the sides.
void renderChorus(bool on, float mode, std::vector<float>& left, std::vector<float>& right) {
    CQuillonEngine engine(4);
    engine.setParameter(kChorusOn, on ? 1.0f : 0.0f);
    engine.setParameter(kChorusMode, mode);
    engine.setParameter(kChorusDepth, 0.8f);
    engine.setParameter(kChorusFeedback, 0.4f);
    noteOn(engine, 57);
    test::renderStereo(engine, 20000, left, right);
}

TEST(QuillonChorus, ModeZeroIsIdenticalOnBothSidesAndModeOneInvertsTheWetRight) {
    std::vector<float> l0, r0, l1, r1, dryL, dryR;
    renderChorus(true, 0.0f, l0, r0);
    renderChorus(true, 1.0f, l1, r1);
    renderChorus(false, 0.0f, dryL, dryR);
    EXPECT_EQ(l0, r0);
    EXPECT_EQ(l0, l1); // the left side does not depend on the mode
    // Mode 1: left = dry + wet, right = dry − wet.
    double wetEnergy = 0;
    for (std::size_t i = 0; i < l1.size(); ++i) {
        ASSERT_NEAR(0.5f * (l1[i] + r1[i]), dryL[i], 1e-5f) << i;
        wetEnergy += double(l1[i] - dryL[i]) * double(l1[i] - dryL[i]);
    }
    EXPECT_GT(std::sqrt(wetEnergy / double(l1.size())), 0.01) << "the chorus is audible";
}

// ---------------------------------------------------------------------------------------------
// Delay

TEST(QuillonDelay, SyncedDistanceFollowsTheHostTempoUpToTheRingLimit) {
    struct Case {
        float sync; // "DelaySync" knob
        double bpm;
        int samples;
    };
    // Index 14 ("1") is one beat; index 1 ("16 d") at 10 bpm would be 6,350,400 samples.
    for (const Case c : {Case{0.6f, 120.0, 22050}, Case{0.05f, 10.0, 191000}}) {
        CQuillonEngine engine(1);
        engine.setParameter(kDelayOn, 1.0f);
        engine.setParameter(kDelaySync, c.sync);
        engine.setHostTempo(c.bpm);
        test::renderLeft(engine, 64);
        EXPECT_EQ(engine.delay().targetLeft(), c.samples) << c.bpm;
        EXPECT_EQ(engine.delay().targetRight(), c.samples) << c.bpm;
    }
    // Without a tempo from the host, or without sync, the free times stay (0.5·fs + 100).
    CQuillonEngine engine(1);
    engine.setParameter(kDelaySync, 0.6f);
    test::renderLeft(engine, 64);
    EXPECT_EQ(engine.delay().targetLeft(), 22150);
    engine.setHostTempo(120.0);
    test::renderLeft(engine, 64);
    EXPECT_EQ(engine.delay().targetLeft(), 22050);
    engine.setParameter(kDelaySync, 0.0f);
    EXPECT_EQ(engine.delay().targetLeft(), 22150);
    // A rate change re-applies the synced length: one beat at 120 bpm is 24,000 samples at 48 kHz.
    engine.setParameter(kDelaySync, 0.6f);
    engine.setSampleRate(48000.0f);
    test::renderLeft(engine, 64);
    EXPECT_EQ(engine.delay().targetRight(), 24000);
}

TEST(QuillonDelay, SyncedEchoArrivesOneBeatLater) {
    CEffectParams params;
    params.m_fDelayWet = 0.5f;
    params.m_fDelayFeedback = 0.0f;
    params.m_nDelaySyncIndex = 14;
    params.m_nDelaySyncLength = 60 * 44100; // "1": one beat
    CTempoDelay delay;
    delay.beginBlock(120.0, params);
    std::vector<float> left, right;
    for (int i = 0; i < 23000; ++i) {
        const CStereoSample s = delay.process({i == 0 ? 1.0f : 0.0f, 0.0f}, params);
        left.push_back(s.m_fLeft);
        right.push_back(s.m_fRight);
    }
    EXPECT_EQ(nonZeroAt(left, 1, 23000, 0.0f), std::vector<int>{22050});
    EXPECT_FLOAT_EQ(left[22050], 0.5f);
    EXPECT_TRUE(nonZeroAt(right, 0, 23000, 0.0f).empty());
}

// Impulse on both sides through the delay with distances 100 (left) and 150 (right).
void delayImpulse(bool pingPong, float feedback, std::vector<float>& left,
                  std::vector<float>& right) {
    CEffectParams params;
    params.m_bDelayPingPong = pingPong;
    params.m_fDelayWet = 0.5f;
    params.m_fDelayFeedback = feedback;
    CTempoDelay delay;
    delay.setLeftDistance(100);
    delay.setRightDistance(150);
    left.clear();
    right.clear();
    for (int i = 0; i < 1000; ++i) {
        const float x = i == 0 ? 1.0f : 0.0f;
        const CStereoSample s = delay.process({x, x}, params);
        left.push_back(s.m_fLeft);
        right.push_back(s.m_fRight);
    }
}

TEST(QuillonDelay, NormalAndPingPongRepeats) {
    std::vector<float> left, right;
    // Ping-pong without feedback: the sum of both inputs repeats once, on the right only.
    delayImpulse(true, 0.0f, left, right);
    EXPECT_EQ(nonZeroAt(left, 1, 1000, 0.0f), std::vector<int>{});
    EXPECT_EQ(nonZeroAt(right, 1, 1000, 0.0f), std::vector<int>{150});
    EXPECT_FLOAT_EQ(right[150], 1.0f); // 0.5 × (1 + 1)

    // Ping-pong with feedback: right at 150, left 100 later, right 150 later again.
    delayImpulse(true, 0.5f, left, right);
    EXPECT_EQ(nonZeroAt(left, 1, 1000, 0.0f), (std::vector<int>{250, 500, 750}));
    EXPECT_EQ(nonZeroAt(right, 1, 1000, 0.0f), (std::vector<int>{150, 400, 650, 900}));
    EXPECT_FLOAT_EQ(left[250], 0.5f);
    EXPECT_FLOAT_EQ(right[400], 0.25f);

    // Normal mode: each side repeats on itself, scaled by the feedback each time.
    delayImpulse(false, 0.5f, left, right);
    EXPECT_EQ(nonZeroAt(left, 1, 1000, 0.0f),
              (std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800, 900}));
    EXPECT_EQ(nonZeroAt(right, 1, 1000, 0.0f), (std::vector<int>{150, 300, 450, 600, 750, 900}));
    EXPECT_FLOAT_EQ(left[200], 0.25f);
    EXPECT_FLOAT_EQ(right[300], 0.25f);
}

TEST(QuillonDelay, TimeChangeGlides) {
    CEffectParams params;
    params.m_fDelayFeedback = 0.0f;
    CTempoDelay delay;
    delay.setLeftDistance(1000);
    delay.setRightDistance(1000);
    delay.process({}, params);
    delay.setLeftDistance(2000);
    // A steady ramp in: the echo's distance is readable from its value.
    float out = 0;
    for (int i = 1; i <= 10000; ++i)
        out = delay.process({float(i), 0.0f}, params).m_fLeft - float(i);
    // After 10,000 samples the distance has moved 1 − 0.9999^10000 = 63% of the way.
    const double distance = (10000.0 - out / params.m_fDelayWet);
    EXPECT_NEAR(distance, 1000.0 + 1000.0 * (1.0 - std::pow(0.9999, 10000)), 3.0);
}

// ---------------------------------------------------------------------------------------------
// Reverb

TEST(QuillonReverb, DraftRunsEightCombLinesAndFinalFifteen) {
    for (const int order : {7, 14}) {
        CCombReverb reverb;
        reverb.setSampleRate(44100.0f);
        reverb.setOrder(order);
        reverb.setRoomSize(0.7f);
        reverb.setDamp(0.0f);
        CEffectParams params;
        params.m_fVerbDry = 1.0f;
        params.m_fVerbWet = 0.1f;
        std::vector<float> left, right;
        for (int i = 0; i < 1500; ++i) {
            const float x = i == 0 ? 1.0f : 0.0f;
            const CStereoSample s = reverb.process({x, x}, params);
            left.push_back(s.m_fLeft);
            right.push_back(s.m_fRight);
        }
        // The first echo of each line arrives after its length: 18.1 + 0.46875k ms on the
        // left, 0.1 ms more on the right. Second passes start after 1500 samples.
        std::vector<int> expectLeft, expectRight;
        for (int k = 0; k <= order; ++k) {
            expectLeft.push_back(static_cast<int>(44.1 * (18.1 + 0.46875 * k)));
            expectRight.push_back(static_cast<int>(44.1 * (18.2 + 0.46875 * k)));
        }
        EXPECT_EQ(nonZeroAt(left, 1, 1500, 1e-6f), expectLeft) << order;
        EXPECT_EQ(nonZeroAt(right, 1, 1500, 1e-6f), expectRight) << order;
        EXPECT_FLOAT_EQ(left[static_cast<std::size_t>(expectLeft[0])], 0.1f);
    }
    // Through the engine: "VerbQuality" 0 is "Draft", anything else "Final/Render".
    CQuillonEngine engine(1);
    EXPECT_EQ(engine.reverb().activeLines(), 8);
    engine.setParameter(kVerbQuality, 0.3f);
    EXPECT_EQ(engine.reverb().activeLines(), 15);
}

TEST(QuillonReverb, TailAtLargestRoomDecaysToSilence) {
    CCombReverb reverb;
    reverb.setSampleRate(44100.0f);
    reverb.setOrder(14);
    reverb.setRoomSize(0.99f); // "VerbSize" 1: the longest tail
    reverb.setDamp(0.995f);
    CEffectParams params;
    params.m_fVerbDry = 0.7f;
    params.m_fVerbWet = 0.1f;
    std::mt19937 random(2);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    float early = 0, late = 0;
    for (int i = 0; i < 90 * 44100; ++i) {
        const float x = i < 4410 ? noise(random) : 0.0f;
        const CStereoSample s = reverb.process({x, x}, params);
        const float level = std::max(std::fabs(s.m_fLeft), std::fabs(s.m_fRight));
        ASSERT_TRUE(std::isfinite(level));
        if (i >= 44100 && i < 2 * 44100) early = std::max(early, level);
        if (i >= 89 * 44100) late = std::max(late, level);
    }
    EXPECT_GT(early, 0.01f) << "a second after the burst the tail still sounds";
    EXPECT_LT(late, 1e-15f);
}

TEST(QuillonReverb, LinesAndChorusRingAreRebuiltForTheSampleRate) {
    struct Case {
        float rate;
        int firstLeft, lastRight, chorusRing;
    };
    // Lines are held to 5000 samples; the chorus ring is 100 ms plus one sample.
    for (const Case c : {Case{44100.0f, 798, 1092, 4411}, Case{96000.0f, 1737, 2377, 9601},
                         Case{384000.0f, 5000, 5000, 38401}}) {
        CQuillonEngine engine(1);
        engine.setSampleRate(c.rate);
        EXPECT_EQ(engine.reverb().lineLength(0, 0), c.firstLeft) << c.rate;
        EXPECT_EQ(engine.reverb().lineLength(1, 14), c.lastRight) << c.rate;
        EXPECT_EQ(engine.chorus().ringLength(), c.chorusRing) << c.rate;
        // The damping of the program is applied again after the rebuild (default "VerbDamp" 0).
        EXPECT_EQ(engine.reverb().damping(), 0.0f);
        // The chorus targets follow the rate: "ChorusDelay" 0.2 is 1 + trunc(0.006·fs).
        EXPECT_EQ(engine.chorus().targetDelay(), 1.0f + std::trunc(0.006f * c.rate)) << c.rate;
    }
}

// ---------------------------------------------------------------------------------------------
// The whole chain in the engine

void allEffectsOn(CQuillonEngine& engine) {
    engine.setParameter(kEqOn, 1.0f);
    engine.setParameter(kEqLoGain, 0.8f);
    engine.setParameter(kChorusOn, 1.0f);
    engine.setParameter(kChorusMode, 1.0f);
    engine.setParameter(kLfo3On, 1.0f);
    engine.setParameter(kLfo3Depth, 0.3f);
    engine.setParameter(kDelayOn, 1.0f);
    engine.setParameter(kDelayMode, 1.0f);
    engine.setParameter(kDelayTimeL, 0.0f); // 100 samples
    engine.setParameter(kDelayTimeR, 0.001f);
    engine.setParameter(kDelayFeedback, 0.5f);
    engine.setParameter(kVerbOn, 1.0f);
    engine.setParameter(kVerbQuality, 1.0f);
    engine.setParameter(kVerbSize, 0.0f);
    engine.setParameter(kVerbDamp, 0.5f);
    engine.setParameter(kStereoSpread, 0.5f);
}

TEST(QuillonEffectChain, NoDenormalsAfterTheTailsDieWithFlushToZeroOff) {
#if defined(__SSE__)
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr & ~0x8040u); // flush-to-zero and denormals-are-zero off
#endif
    CQuillonEngine engine(1);
    allEffectsOn(engine);
    engine.setParameter(kRelease, 0.0f);
    noteOn(engine, 40);
    std::vector<float> left, right;
    test::renderStereo(engine, 20000, left, right);
    noteOff(engine, 40);
    // The states are searched every 2048 samples while the tails die away, so a recursion
    // without its flush is caught while it passes through the denormal range.
    int subnormal = 0;
    const auto check = [&](double v) {
        if (std::fpclassify(static_cast<float>(v)) == FP_SUBNORMAL ||
            std::fpclassify(v) == FP_SUBNORMAL)
            ++subnormal;
    };
    float lastPeak = 0;
    for (int block = 0; block < 12 * 44100 / 2048; ++block) {
        test::renderStereo(engine, 2048, left, right);
        ASSERT_TRUE(test::allFinite(left) && test::allFinite(right));
        lastPeak = 0;
        for (std::size_t i = 0; i < left.size(); ++i)
            lastPeak = std::max({lastPeak, std::fabs(left[i]), std::fabs(right[i])});
        engine.equaliser().visitState(check);
        engine.chorus().visitState(check);
        engine.delay().visitState(check);
        engine.reverb().visitState(check);
    }
    EXPECT_FALSE(engine.isVoiceActive());
    EXPECT_LT(lastPeak, 1e-15f) << "every tail has died away";
    EXPECT_EQ(subnormal, 0);
#if defined(__SSE__)
    _mm_setcsr(csr);
#endif
}

TEST(QuillonEffectChain, StereoSpreadDelaysTheRightSide) {
    CQuillonEngine engine(1);
    engine.setParameter(kStereoSpread, 0.5f); // trunc(0.5·fs·0.01) = 220 samples
    noteOn(engine, 60);
    std::vector<float> left, right;
    test::renderStereo(engine, 3000, left, right);
    for (std::size_t i = 0; i < 220; ++i)
        ASSERT_EQ(right[i], 0.0f) << i;
    for (std::size_t i = 0; i + 220 < left.size(); ++i)
        ASSERT_EQ(right[i + 220], left[i]) << i;
    EXPECT_GT(test::rms(left), 0.01);
}

TEST(QuillonEffectChain, DecimatorHoldsEveryValueForFiveSamples) {
    CQuillonEngine engine(1);
    engine.setParameter(kDecimatorOn, 1.0f);
    noteOn(engine, 60);
    const std::vector<float> x = test::renderLeft(engine, 5000, 37);
    int changes = 0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (i % 5 != 0) {
            ASSERT_EQ(x[i], x[i - 1]) << i;
        } else if (x[i] != x[i - 1]) {
            ++changes;
        }
    }
    EXPECT_GT(changes, 900);
}

// With every effect on, a reset clears every ring: the second run equals the first, and the
// block size does not matter.
TEST(QuillonEffectChain, ResetReproducesWithEveryEffectOn) {
    const auto play = [](CQuillonEngine& engine, int block) {
        std::vector<float> all, l, r;
        noteOn(engine, 52);
        for (int i = 0; i < 4; ++i) {
            test::renderStereo(engine, 6000, l, r, block);
            all.insert(all.end(), l.begin(), l.end());
            all.insert(all.end(), r.begin(), r.end());
            if (i == 1) noteOff(engine, 52);
        }
        return all;
    };
    CQuillonEngine engine(6);
    allEffectsOn(engine);
    engine.setParameter(kChorusEg, 1.0f);
    engine.setParameter(kFilterEnvAmount, 0.5f);
    engine.setHostTempo(133.0);
    engine.setParameter(kDelaySync, 0.9f);
    const std::vector<float> first = play(engine, 512);
    engine.reset();
    EXPECT_EQ(play(engine, 512), first);
    engine.reset();
    EXPECT_EQ(play(engine, 97), first);
    EXPECT_GT(test::rms(first), 0.01);
}

} // namespace
} // namespace quillon

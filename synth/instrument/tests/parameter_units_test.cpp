// The parameter table against the engine: the natural value of every 0..1 value is what the
// engine makes of it, and a port's natural value maps back to a value with that natural value.
#include "quillon/engine.h"
#include "quillon_instrument/parameter_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

namespace quillon {
namespace {

// Seconds of an envelope ramp that adds step per sample from 0 to 1.
double rampSeconds(float step, double fs) {
    return 1.0 / (double(step) * fs);
}

// Seconds a per-sample multiplier takes to fall by 40 dB.
double fortyDbSeconds(float multiplier, double fs) {
    return std::log(0.01) / std::log(double(multiplier)) / fs;
}

TEST(ParameterUnits, NaturalValuesAreWhatTheEngineDerives) {
    struct CCase {
        int index;
        std::function<double(const CQuillonEngine&, double fs)> engineValue;
        double tolerance;          // relative
        float from = 0.0f;         // where the engine value is meaningful
        bool wholeSamples = false; // the engine counts it in whole samples: ±1 sample more
    };
    // The envelopes' per-sample multipliers are floats, within 2% of the time they stand for.
    constexpr double kMultiplier = 0.02;
    const auto& d = [](const CQuillonEngine& e) -> const CDerivedValues& { return e.derived(); };
    const CCase cases[] = {
        {kFrequency, [&](auto& e, double) { return d(e).m_fBaseCutoff; }, 1e-6},
        {kLfo2Rate, [&](auto& e, double) { return d(e).m_fLfoHz[1]; }, 1e-6},
        {kDetune, [&](auto& e, double) { return 1200.0 * std::log2(d(e).m_fDetuneRatio); }, 1e-3},
        {kMainTune, [&](auto& e, double) { return 1200.0 * std::log2(d(e).m_fMainTuneRatio); },
         1e-4},
        {kTranspose, [&](auto& e, double) { return d(e).m_nTranspose; }, 0.0},
        {kPitchBendRange, [&](auto& e, double) { return d(e).m_nBendRange; }, 0.0},
        {kTableShift, [&](auto& e, double) { return d(e).m_nTableShift; }, 0.0},
        {kPitchAttackTime,
         [&](auto& e, double fs) { return rampSeconds(d(e).m_pitchEnv.m_fAttackStep, fs); }, 1e-5},
        {kPitchReleaseTime,
         [&](auto& e, double fs) { return rampSeconds(d(e).m_pitchEnv.m_fReleaseStep, fs); }, 1e-5},
        {kPitchStartLevel, [&](auto& e, double) { return 100.0 * d(e).m_pitchEnv.m_fStartLevel; },
         1e-5},
        {kAttack, [&](auto& e, double fs) { return rampSeconds(d(e).m_fAmpAttackStep, fs); }, 1e-5,
         0.2f},
        {kFilterAttack,
         [&](auto& e, double fs) { return rampSeconds(d(e).m_fFilterAttackStep, fs); }, 1e-5, 0.2f},
        {kDecay, [&](auto& e, double fs) { return fortyDbSeconds(d(e).m_ampEnv.m_fDecayMul, fs); },
         kMultiplier},
        {kFilterDecay,
         [&](auto& e, double fs) { return fortyDbSeconds(d(e).m_filterEnv.m_fDecayMul, fs); },
         kMultiplier, 0.2f},
        {kFilterRelease,
         [&](auto& e, double fs) { return fortyDbSeconds(d(e).m_filterEnv.m_fReleaseMul, fs); },
         kMultiplier, 0.1f},
        {kRelease,
         [&](auto& e, double fs) { return fortyDbSeconds(d(e).m_ampEnv.m_fReleaseMul, fs); },
         kMultiplier, 0.5f},
        {kPortamentoTime, [&](auto& e, double fs) { return d(e).m_fGlideSamples / fs; }, 1e-6,
         0.1f},
        {kFilterSustain, [&](auto& e, double) { return 100.0 * d(e).m_filterEnv.m_fSustain; },
         1e-6},
        {kEqLoFreq, [&](auto& e, double) { return e.effectParams().m_fEqFrequency; }, 1e-6},
        {kEqLoGain,
         [&](auto& e, double) { return 40.0 * std::log10(e.effectParams().m_fEqShelfA); }, 1e-4},
        {kStereoSpread,
         [&](auto& e, double fs) { return 1000.0 * e.effectParams().m_nSpreadSamples / fs; }, 0.0,
         0.0f, true},
        // The delay runs 100 samples behind its set time.
        {kDelayTimeL,
         [&](auto& e, double fs) { return 1000.0 * (e.effectParams().m_nDelayLeft - 100) / fs; },
         0.0, 0.0f, true},
        {kWave1, [&](auto& e, double) { return d(e).m_nWave1; }, 0.0},
        {kFilterType, [&](auto& e, double) { return d(e).m_nFilterType - 1; }, 0.0},
        {kLegatoMode, [&](auto& e, double) { return d(e).m_nPlayingMode; }, 0.0},
        {kDelaySync, [&](auto& e, double) { return e.effectParams().m_nDelaySyncIndex; }, 0.0},
        {kVerbQuality, [&](auto& e, double) { return d(e).m_nReverbOrder == 14 ? 1 : 0; }, 0.0},
    };
    for (const double fs : {44100.0, 96000.0}) {
        CQuillonEngine engine(1);
        engine.setSampleRate(static_cast<float>(fs));
        for (const CCase& c : cases)
            for (int k = 0; k <= 200; ++k) {
                const float v = static_cast<float>(k) / 200.0f;
                if (v < c.from) continue;
                engine.setParameter(c.index, v);
                const double expected = c.engineValue(engine, fs);
                const double natural = toNatural(c.index, engine.getParameter(c.index));
                const double tolerance = c.tolerance * std::max(1.0, std::fabs(expected)) +
                                         (c.wholeSamples ? 1000.0 / fs : 0.0);
                EXPECT_NEAR(natural, expected, tolerance)
                    << c.index << " at " << v << ", " << fs << " Hz";
            }
    }
}

TEST(ParameterUnits, PortamentoModesReadAsTheModeTheyPlayAs) {
    // Modes 2 and 5..9 have no menu item; they play as one of the four that have.
    CQuillonEngine engine(1);
    for (int mode = 0; mode <= 9; ++mode) {
        const float v = (static_cast<float>(mode) + 0.5f) / 9.99f;
        engine.setParameter(kPortamentoMode, v);
        ASSERT_EQ(engine.derived().m_nPortamentoMode, mode);
        const auto item = static_cast<int>(toNatural(kPortamentoMode, v));
        engine.setParameter(kPortamentoMode, fromNatural(kPortamentoMode, item));
        const int played = engine.derived().m_nPortamentoMode;
        EXPECT_EQ(played % 3 == 1, mode % 3 == 1) << mode;
        EXPECT_EQ(played >= 3, mode >= 3) << mode;
    }
}

TEST(ParameterUnits, PortValuesMapBackToThemselves) {
    for (int i = 0; i < kNumParameters; ++i) {
        const CParameterUnit& u = parameterUnit(i);
        for (int k = 0; k <= 1000; ++k) {
            const float v = static_cast<float>(k) / 1000.0f;
            const double natural = toNatural(i, v);
            ASSERT_GE(natural, u.m_fMin) << i << " at " << v;
            ASSERT_LE(natural, u.m_fMax) << i << " at " << v;
            // The port value maps to a 0..1 value that the table and the engine read as that
            // same port value: a host writing back what it read moves nothing. (Where the curve
            // is flatter than a float port value resolves, the 0..1 value itself may differ;
            // the factory programs' values all come back exactly, see the LV2 tests.)
            const float port = static_cast<float>(natural);
            const float back = fromNatural(i, port);
            EXPECT_EQ(static_cast<float>(toNatural(i, back)), port) << i << " at " << v;
        }
        // Values outside the range are held at its ends; values that are no number at the
        // minimum.
        EXPECT_EQ(fromNatural(i, u.m_fMax + 1e6), fromNatural(i, u.m_fMax)) << i;
        EXPECT_EQ(fromNatural(i, u.m_fMin - 1e6), fromNatural(i, u.m_fMin)) << i;
        EXPECT_EQ(fromNatural(i, std::nan("")), fromNatural(i, u.m_fMin)) << i;
    }
}

TEST(ParameterUnits, EveryFunctionHasANameASectionAndMostHaveAUnit) {
    std::set<std::string> names, groups;
    for (const CParameterGroup& g : parameterGroups())
        groups.insert(g.m_szSymbol);
    int withUnit = 0;
    for (int i = 0; i < kNumParameters; ++i) {
        const CParameterUnit& u = parameterUnit(i);
        if (!isDefinedParameter(i)) {
            EXPECT_EQ(u.m_curve, Curve::Raw) << i;
            continue;
        }
        EXPECT_TRUE(names.insert(u.m_szName).second) << "name used twice: " << u.m_szName;
        EXPECT_EQ(groups.count(u.m_szGroup), 1u) << i;
        if (u.m_unit != Unit::None) ++withUnit;
        if (u.m_bLogarithmic) EXPECT_GT(u.m_fMin, 0.0) << i;
    }
    EXPECT_GE(withUnit, 30);
}

} // namespace
} // namespace quillon

// Parameter mapping, program record and bank behaviour of the engine.
#include "quillon/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace quillon {
namespace {

// Checks how the engine clamps, quantises, stores and maps parameter values, how a program record
// is laid out and applied, and how names, copies, MIDI program changes, delay sync and sample-rate
// changes reach the derived values. Each test builds a fresh CQuillonEngine from the same seed. It
// drives the engine through setParameter, setProgram, setSampleRate and the bank accessors. It
// then reads back getParameter, the stored record, derived() and effectParams(). The tests expect
// derived values to be current as soon as each setter returns. A RecordingEditor attached as
// listener captures every notification, so counts and single entries can be checked.
constexpr std::uint32_t kSeed = 12345;

// Listener that keeps each (index, value) pair in call order, so tests can compare the number of
// notifications and single entries.
struct RecordingEditor : IEditorListener {
    std::vector<std::pair<int, float>> calls;
    void parameterChanged(int index, float value) override { calls.emplace_back(index, value); }
};

TEST(QuillonParameterTable, RecordLayoutAndDefaults) {
    const CProgramRecord record;
    // 444 bytes: 94 parameter slots end at offset 376, 11 reserved floats fill 376 to 420, and a
    // 24-byte name follows at 420.
    static_assert(sizeof(CProgramRecord) == 444);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    // memcpy keeps each read defined whatever the alignment or aliasing of the raw bytes.
    const auto floatAt = [&](int offset) {
        float v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    // A few slots by byte offset, including parameters stored out of index order.
    EXPECT_FLOAT_EQ(floatAt(4), 0.26f);   // Wave2
    EXPECT_FLOAT_EQ(floatAt(184), 0.65f); // LFO1Rate
    EXPECT_FLOAT_EQ(floatAt(300), 1.0f);  // LegatoMode
    EXPECT_FLOAT_EQ(floatAt(152), 0.75f); // Volume
    // The 11 reserved floats, slots 94 to 104, all start at zero.
    for (int offset = 376; offset < 420; offset += 4)
        EXPECT_EQ(floatAt(offset), 0.0f) << offset;
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 420), "---");

    // Every defined parameter owns a distinct slot below the reserved range.
    std::vector<int> owners(kNumSlots, -1);
    // A negative slot means the parameter has no storage and is skipped. The ASSERT comes before
    // indexing owners, so a bad slot stops the test before it reads out of bounds.
    for (int i = 0; i < kNumParameters; ++i) {
        const int slot = parameterInfo(i).m_nSlot;
        if (slot < 0) continue;
        ASSERT_LT(slot, 94) << i;
        EXPECT_EQ(owners[static_cast<std::size_t>(slot)], -1) << "slot shared by " << i;
        owners[static_cast<std::size_t>(slot)] = i;
    }
}

// Wave1 has 6 steps and is truncated: 0.5 gives step 3 and 0.4 gives 2.4, cut to 2, stored back as
// 2/6.
TEST(QuillonParameters, QuantisedValuesAreStoredQuantised) {
    CQuillonEngine engine(kSeed);
    engine.setParameter(kWave1, 0.5f);
    EXPECT_FLOAT_EQ(engine.getParameter(kWave1), 0.5f);
    EXPECT_EQ(engine.derived().m_nWave1, kWaveHarmonics3);
    engine.setParameter(kWave1, 0.4f);
    EXPECT_FLOAT_EQ(engine.getParameter(kWave1), 2.0f / 6.0f);
    EXPECT_EQ(engine.derived().m_nWave1, kWaveHarmonics2);
    // Wave1 lives in slot 0, so the record holds the quantised value, not the 0.4 that was
    // written.
    EXPECT_FLOAT_EQ(engine.currentProgram().m_fSlots[0], 2.0f / 6.0f);
    // The editor's last menu item writes 6/5.9, slightly above 1: still "Sine".
    engine.setParameter(kWave1, 6.0f / 5.9f);
    // 6/5.9 is about 1.017, clamped to 1.0, which is step 6.
    EXPECT_EQ(engine.derived().m_nWave1, kWaveSine);
    // The default Wave2 0.26 becomes 1/6, "Square", once a program is applied.
    EXPECT_FLOAT_EQ(engine.getParameter(kWave2), 1.0f / 6.0f);
    // 0.26 × 6 = 1.56 truncates to step 1. Likewise PitchBendRange 0.18 × 12 = 2.16 truncates to
    // 2.
    EXPECT_EQ(engine.derived().m_nWave2, kWaveSquare);
    // PitchBendRange default 0.18 is stored as 2/12 and gives 2 semitones.
    EXPECT_FLOAT_EQ(engine.getParameter(kPitchBendRange), 2.0f / 12.0f);
    EXPECT_EQ(engine.derived().m_nBendRange, 2);
}

// A stepped value keeps its step however often it is applied again (a program re-selected, a
// host writing back what it read): a stored k/steps may lie a hair below the exact fraction.
TEST(QuillonParameters, SteppedValuesKeepTheirStepWhenAppliedAgain) {
    // Each case gives a parameter's step count and a reader for its integer derived value.
    struct Case {
        int index, steps;
        std::function<int(const CDerivedValues&)> derived;
        // For Transpose, step 0 gives -24 and step 48 gives +24.
        int offset; // the derived value of step k is k + offset
    } cases[] = {
        {kWave1, 6, [](const CDerivedValues& d) { return d.m_nWave1; }, 0},
        {kTranspose, 48, [](const CDerivedValues& d) { return d.m_nTranspose; }, -24},
        {kPitchBendRange, 12, [](const CDerivedValues& d) { return d.m_nBendRange; }, 0},
    };
    CQuillonEngine engine(kSeed);
    for (const Case& c : cases) {
        // k runs up to steps inclusive, so the top value 1.0 is covered too.
        for (int k = 0; k <= c.steps; ++k) {
            engine.setParameter(c.index, float(k) / float(c.steps));
            // Writing the read value back three times would show drift: a stored k/steps whose
            // product with steps falls just under k would truncate to k-1 and lose a step on each
            // pass.
            for (int again = 0; again < 3; ++again)
                engine.setParameter(c.index, engine.getParameter(c.index));
            EXPECT_FLOAT_EQ(engine.getParameter(c.index), float(k) / float(c.steps))
                << "parameter " << c.index << ", step " << k;
            EXPECT_EQ(c.derived(engine.derived()), k + c.offset)
                << "parameter " << c.index << ", step " << k;
        }
    }
}

TEST(QuillonParameters, MappingsAtTheEndsAndCentre) {
    struct Case {
        int index;
        float value;
        // Reading as double lets integer and float derived values share one comparison. Integer
        // cases use tolerance 0.
        std::function<double(const CQuillonEngine&)> read;
        double expected;
        double tolerance;
    };
    const auto transpose = [](const CQuillonEngine& e) { return e.derived().m_nTranspose; };
    const auto cutoff = [](const CQuillonEngine& e) { return e.derived().m_fBaseCutoff; };
    const auto lfo1 = [](const CQuillonEngine& e) { return e.derived().m_fLfoHz[0]; };
    const auto release = [](const CQuillonEngine& e) { return e.derived().m_ampEnv.m_fReleaseMul; };
    // Frequency maps as 20 + 17980 × v^4.1975. At 0.5 that is about 979.98 + 20, hence 1000 within
    // 0.5. The delay at 0.5 is 0.5 × 44100 + 100 = 22150 samples. PortamentoTime 1.0 is 88200
    // samples, two seconds at 44.1 kHz.
    const std::vector<Case> cases = {
        {kTranspose, 0.0f, transpose, -24, 0},
        {kTranspose, 0.5f, transpose, 0, 0},
        {kTranspose, 1.0f, transpose, 24, 0},
        {kFrequency, 0.0f, cutoff, 20, 1e-3},
        {kFrequency, 0.5f, cutoff, 1000, 0.5},
        {kFrequency, 1.0f, cutoff, 18000, 0.5},
        {kLfo1Rate, 0.0f, lfo1, 0.01, 1e-6},
        {kLfo1Rate, 0.5f, lfo1, 2.0, 1e-3},
        {kLfo1Rate, 1.0f, lfo1, 20.0, 1e-4},
        {kPitchBendRange, 1.0f, [](auto& e) { return e.derived().m_nBendRange; }, 12, 0},
        {kRelease, 0.0f, release, 0.99, 1e-7},
        {kFilterAttack, 0.0f, [](auto& e) { return e.derived().m_fFilterAttackStep; }, 1.0, 0},
        {kAttack, 0.5f, [](auto& e) { return e.derived().m_ampEnv.m_fAttackWeight; }, 1.0, 1e-6},
        {kAttack, 0.0f, [](auto& e) { return e.derived().m_ampEnv.m_fAttackWeight; }, 1.4, 1e-6},
        {kFilterType, 1.0f, [](auto& e) { return e.derived().m_nFilterType; }, kLpf24HiQ, 0},
        {kFilterType, 0.5f, [](auto& e) { return e.derived().m_nFilterType; }, kHpf12, 0},
        {kQ, 1.0f, [](auto& e) { return e.derived().m_fQ2; }, 100.5, 1e-4},
        {kDelayTimeL, 0.5f, [](auto& e) { return e.effectParams().m_nDelayLeft; }, 22150, 0},
        {kStereoSpread, 1.0f, [](auto& e) { return e.effectParams().m_nSpreadSamples; }, 441, 0},
        {kEqLoGain, 1.0f, [](auto& e) { return e.effectParams().m_fEqShelfA; }, 3.981, 1e-3},
        {kLegatoMode, 1.0f, [](auto& e) { return e.derived().m_nPlayingMode; }, kFullLegato, 0},
        {kPortamentoTime, 1.0f, [](auto& e) { return e.derived().m_fGlideSamples; }, 88200, 0.5},
        {kPortamentoTime, 0.0f, [](auto& e) { return e.derived().m_fGlideSamples; }, 1, 0},
    };
    for (const Case& c : cases) {
        // A fresh engine per case keeps earlier writes from shaping later ones.
        CQuillonEngine engine(kSeed);
        engine.setParameter(c.index, c.value);
        EXPECT_NEAR(c.read(engine), c.expected, c.tolerance)
            << "index " << c.index << " value " << c.value;
    }
}

TEST(QuillonParameters, MultiStackLevelAndMainTuneDependOnOtherValues) {
    CQuillonEngine engine(kSeed);
    engine.setParameter(kOsc1Level, 0.8f);
    EXPECT_FLOAT_EQ(engine.derived().m_fOsc1Level, 0.8f);
    engine.setParameter(kMulti1On, 1.0f);
    // With Multi1 on, the level becomes (0.5 × detune + 0.225) × level. The expression implies a
    // Multi1Detune of 0.3 before it is set.
    EXPECT_FLOAT_EQ(engine.derived().m_fOsc1Level, (0.5f * 0.3f + 0.225f) * 0.8f);
    engine.setParameter(kMulti1Detune, 1.0f);
    EXPECT_FLOAT_EQ(engine.derived().m_fOsc1Level, (0.5f + 0.225f) * 0.8f);
    // At full detune the outer stack ratios spread to ±2.5% around 1.
    EXPECT_FLOAT_EQ(engine.derived().m_fMulti1Ratio[0], 0.975f);
    EXPECT_FLOAT_EQ(engine.derived().m_fMulti1Ratio[4], 1.025f);

    // Main Tune re-applies Detune, so the osc-2 step follows the new tuning.
    engine.setParameter(kDetune, 1.0f);
    engine.setParameter(kMainTune, 1.0f);
    const CDerivedValues& d = engine.derived();
    EXPECT_NEAR(d.m_fMainTuneRatio, std::pow(2.0, 1.0 / 12.0), 1e-6);
    EXPECT_NEAR(d.m_fDetuneStep / d.m_fMainTuneStep, std::pow(2.0, 1.0 / 12.0), 1e-6);
}

TEST(QuillonParameters, UndefinedIndicesStoreNothingButReachTheEditor) {
    CQuillonEngine engine(kSeed);
    RecordingEditor editor;
    engine.setEditorListener(&editor);
    const CProgramBank before = engine.bank();
    // Indices 80, 95, 100 and 105 have no slot, and -1 is below the range. None may alter any byte
    // of the bank.
    for (int index : {80, 95, 100, 105, -1})
        engine.setParameter(index, 0.7f);
    EXPECT_EQ(std::memcmp(&before, &engine.bank(), sizeof before), 0);
    EXPECT_EQ(engine.getParameter(80), 0.0f);
    EXPECT_EQ(engine.getParameter(100), 0.0f);
    // All five writes still reach the listener with their raw value.
    ASSERT_EQ(editor.calls.size(), 5u);
    EXPECT_EQ(editor.calls[0], std::make_pair(80, 0.7f));
}

// Every value is taken to 0..1 before it is stored or used; one that is not a number changes
// nothing. The option menus' 6/5.9 for their last item selects it as 1.0 does.
TEST(QuillonParameters, ValuesAreTakenToTheirRange) {
    CQuillonEngine engine(kSeed);
    RecordingEditor editor;
    engine.setEditorListener(&editor);
    const struct {
        int index;
        float value, stored;
    } cases[] = {{kWave1, 6.0f / 5.9f, 1.0f},    {kChorusFeedback, 1.02f, 1.0f},
                 {kVerbDamp, 3.0f, 1.0f},        {kFrequency, -1.0f, 0.0f},
                 {kTranspose, 1000.0f, 1.0f},    {kVolume, 0.5f, 0.5f},
                 {kVolume, std::nanf(""), 0.5f}, {kDelayFeedback, INFINITY, 0.2f}};
    for (const auto& c : cases) {
        engine.setParameter(c.index, c.value);
        // Exact equality holds because clamped values are exactly 0 or 1.
        EXPECT_EQ(engine.getParameter(c.index), c.stored) << c.index << " " << c.value;
        EXPECT_EQ(engine.currentProgram()
                      .m_fSlots[static_cast<std::size_t>(parameterInfo(c.index).m_nSlot)],
                  c.stored);
    }
    EXPECT_EQ(engine.derived().m_nWave1, kWaveSine);
    // These follow from the clamped ends: VerbDamp 1.0 gives 0.995, Frequency 0 gives 20 Hz and
    // Transpose 1.0 gives +24.
    EXPECT_FLOAT_EQ(engine.derived().m_fReverbDamp, 0.995f);
    EXPECT_FLOAT_EQ(engine.derived().m_fBaseCutoff, 20.0f);
    EXPECT_EQ(engine.derived().m_nTranspose, 24);
    // The editor hears the value as taken, and nothing of the ones that are not numbers.
    ASSERT_EQ(editor.calls.size(), 6u);
    EXPECT_EQ(editor.calls[1], std::make_pair(int(kChorusFeedback), 1.0f));
}

TEST(QuillonParameters, NamesAndDisplays) {
    CQuillonEngine engine(kSeed);
    EXPECT_EQ(engine.getParameterName(0), "Wave1");
    EXPECT_EQ(engine.getParameterName(27), "Main Tune");
    EXPECT_EQ(engine.getParameterName(94), "ChorusEG");
    // Index 11 is a gap inside the named range, so it has no name.
    for (int index : {11, 80, 95, 105})
        EXPECT_EQ(engine.getParameterName(index), std::nullopt);
    EXPECT_EQ(engine.getParameterLabel(3), "");

    // Values are truncated, not rounded: 0.75 shows as ".7" and 1.5 with no decimals shows as "1".
    // A zero integer part is dropped, so 0.25 with no decimals becomes an empty string.
    EXPECT_EQ(engine.getParameterDisplay(kVolume), ".7"); // 0.75, one decimal
    EXPECT_EQ(engine.getParameterDisplay(kLfo1On), "1");  // 1.0, no decimals
    EXPECT_EQ(engine.getParameterDisplay(kDetune), "");   // 0.25, no decimals
    for (int index : {11, 69, 80, 99})
        EXPECT_EQ(engine.getParameterDisplay(index), std::nullopt);

    struct Case {
        float value;
        int decimals;
        const char* text;
    };
    // 2.25 gives "2.2" and 0.05 gives ".0", both by truncation. Whole numbers lose their decimals:
    // 12 shows as "12". Zero alone stays "0".
    for (const Case& c :
         {Case{0.0f, 1, "0"}, Case{0.35f, 1, ".3"}, Case{0.35f, 0, ""}, Case{1.0f, 0, "1"},
          Case{1.0f, 1, "1"}, Case{0.7f, 1, ".7"}, Case{-0.5f, 1, "-.5"}, Case{2.25f, 1, "2.2"},
          Case{1.5f, 0, "1"}, Case{12.0f, 1, "12"}, Case{0.05f, 1, ".0"}})
        EXPECT_EQ(formatParameterValue(c.value, c.decimals), c.text)
            << c.value << " with " << c.decimals;
}

TEST(QuillonPrograms, EditsSurviveProgramChanges) {
    CQuillonEngine engine(kSeed);
    // The edit is written into program 0's record, so it is still there after program 5 is
    // selected and program 0 is chosen again.
    engine.setParameter(kFrequency, 0.9f);
    engine.setProgram(5);
    EXPECT_FLOAT_EQ(engine.getParameter(kFrequency), 0.5f);
    EXPECT_EQ(engine.getProgram(), 5);
    engine.setProgram(0);
    EXPECT_FLOAT_EQ(engine.getParameter(kFrequency), 0.9f);
    // 0.9^4.1975 is about 0.6426, so the cutoff is about 11574 Hz.
    EXPECT_NEAR(engine.derived().m_fBaseCutoff, 20 + 17980 * std::pow(0.9, 4.1975), 0.5);
    // 128 lies outside the bank, so the current program stays at 0.
    engine.setProgram(128); // out of range: ignored
    EXPECT_EQ(engine.getProgram(), 0);
}

TEST(QuillonPrograms, SetProgramAppliesEveryStoredValue) {
    CQuillonEngine engine(kSeed);
    // A fixed seed makes the random record the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    CProgramRecord& record = engine.bank()[3];
    for (int i = 0; i < kNumDefinedParameters; ++i)
        if (isDefinedParameter(i))
            record.m_fSlots[static_cast<std::size_t>(parameterInfo(i).m_nSlot)] = unit(random);
    const CProgramRecord original = record;
    RecordingEditor editor;
    engine.setEditorListener(&editor);
    engine.setProgram(3);
    for (int i = 0; i < kNumDefinedParameters; ++i) {
        if (!isDefinedParameter(i)) continue;
        const float v = original.m_fSlots[static_cast<std::size_t>(parameterInfo(i).m_nSlot)];
        float expected = v;
        // Only the stepped parameters are truncated on apply, and the record itself is rewritten
        // with the quantised values.
        if (i == kWave1 || i == kWave2) expected = std::trunc(6 * v) / 6;
        if (i == kTranspose) expected = std::trunc(48 * v) / 48;
        if (i == kPitchBendRange) expected = std::trunc(12 * v) / 12;
        EXPECT_FLOAT_EQ(engine.getParameter(i), expected) << "index " << i;
        EXPECT_FLOAT_EQ(record.m_fSlots[static_cast<std::size_t>(parameterInfo(i).m_nSlot)],
                        expected);
    }
    // Every stored parameter reached the editor once, then the program-change notice.
    EXPECT_GE(editor.calls.size(), 95u);
    // The program-change notice carries the program number as a float under a reserved index, and
    // it comes after all the parameter notices.
    EXPECT_EQ(editor.calls.back(), std::make_pair(kProgramChangedIndex, 3.0f));
}

TEST(QuillonPrograms, DelaySyncOffEndsWithTheFreeTimes) {
    CQuillonEngine engine(kSeed);
    CProgramRecord& record = engine.bank()[2];
    record.m_fSlots[static_cast<std::size_t>(parameterInfo(kDelayTimeL).m_nSlot)] = 0.25f;
    engine.setProgram(2);
    // The record's sync value selects index 0, "No Sync". The free left time then gives 0.25 ×
    // 44100 + 100 = 11125 samples.
    EXPECT_EQ(engine.effectParams().m_nDelaySyncIndex, 0);
    EXPECT_EQ(engine.effectParams().m_nDelayLeft, static_cast<int>(0.25 * 44100 + 100));
}

TEST(QuillonPrograms, NamesAndDefaultPresetNumbering) {
    CQuillonEngine engine(kSeed);
    engine.setProgram(6);
    engine.setProgramName("Default Preset");
    // A name equal to "Default Preset" is shown with the program index plus one appended, while
    // the indexed read returns the stored text.
    EXPECT_EQ(engine.getProgramName(), "Default Preset 7");
    EXPECT_EQ(engine.getProgramNameIndexed(6), "Default Preset");
    engine.setProgramName("Default Preset Two");
    EXPECT_EQ(engine.getProgramName(), "Default Preset Two");
    engine.setProgramName("A name that is much longer than the field");
    // The 24-byte field holds 23 characters plus the terminator.
    EXPECT_EQ(engine.getProgramName(), "A name that is much lon"); // 23 characters
    EXPECT_EQ(engine.getProgramNameIndexed(0), "---");
    EXPECT_EQ(engine.getProgramNameIndexed(128), std::nullopt);

    // The current program, including its name, is copied into slot 9. An index outside the bank
    // returns false.
    EXPECT_TRUE(engine.copyProgram(9));
    EXPECT_EQ(engine.getProgramNameIndexed(9), "A name that is much lon");
    EXPECT_FALSE(engine.copyProgram(128));
}

TEST(QuillonPrograms, MidiProgramChangeAppliesTheProgram) {
    CQuillonEngine engine(kSeed);
    engine.bank()[5].m_fSlots[static_cast<std::size_t>(parameterInfo(kFilterType).m_nSlot)] = 0.5f;
    // Status 0xC3 is a program change, and its low nibble (channel 4) is not checked.
    engine.queueMidiEvent(0xC3, 5, 0, 0); // channel 4: the channel is ignored
    float l[16], r[16];
    // The queued event only takes effect once a block is processed.
    engine.processReplacing(l, r, 16);
    EXPECT_EQ(engine.getProgram(), 5);
    EXPECT_EQ(engine.derived().m_nFilterType, kHpf12);
}

TEST(QuillonDelaySync, TableAndTempoLengths) {
    CQuillonEngine engine(kSeed);
    engine.setParameter(kDelayOn, 1.0f);
    engine.setParameter(kDelaySync, 0.6f);
    const CEffectParams& fx = engine.effectParams();
    // DelaySync 0.6 selects index 14, one beat.
    EXPECT_EQ(fx.m_nDelaySyncIndex, 14);
    EXPECT_STREQ(delaySyncLabel(fx.m_nDelaySyncIndex), "1");
    // The length is stored as samples × 60, so dividing by the tempo gives samples per beat:
    // 2646000 / 120 = 22050.
    EXPECT_EQ(fx.m_nDelaySyncLength / 120, 22050); // one beat at 120 bpm, 44.1 kHz
    EXPECT_TRUE(fx.m_bDelayTempoSync);

    // q is 44100 × 60, one beat's stored length at 44.1 kHz.
    const std::int64_t q = 2646000;
    EXPECT_EQ(delaySyncLength(3, q), 32 * q / 3);
    EXPECT_EQ(delaySyncLength(13, q), q * 3 / 2);
    // The division runs before the 1.5 factor, so it is integer division on q.
    EXPECT_EQ(delaySyncLength(19, q), static_cast<std::int64_t>((q / 4) * 1.5));
    EXPECT_EQ(delaySyncLength(24, q), q / 12);
    EXPECT_STREQ(delaySyncLabel(0), "No Sync");
    EXPECT_STREQ(delaySyncLabel(24), "1/8t");

    // The synced length follows the sample rate.
    engine.setSampleRate(48000.0f);
    // fx is a reference, so it shows the recomputed length: 48000 × 60 / 120 = 24000.
    EXPECT_EQ(fx.m_nDelaySyncLength / 120, 24000);
}

TEST(QuillonSampleRate, RateDependentValuesFollow) {
    CQuillonEngine engine(kSeed);
    engine.setSampleRate(48000.0f);
    const CDerivedValues& d = engine.derived();
    // The LFO step counts phase in units of 65536 per cycle.
    EXPECT_NEAR(d.m_fLfoStep[0], d.m_fLfoHz[0] * 65536.0 / 48000.0, 1e-6);
    EXPECT_NEAR(d.m_fMainTuneStep, 2 * 3.14159265 / 48000.0, 1e-9);
    EXPECT_EQ(engine.effectParams().m_nDelayLeft, static_cast<int>(0.5 * 48000 + 100));
    // The decay multiplier reaches 0.01 after 10 × rate × 0.6^4.3219 samples, about 52,800 at 48
    // kHz.
    EXPECT_NEAR(d.m_ampEnv.m_fDecayMul, std::pow(0.01, 1.0 / (10 * 48000 * std::pow(0.6, 4.3219))),
                1e-7);
}

} // namespace
} // namespace quillon

/*
 * Exercises CAudioAgent in three tests. Init copies a loaded mono sound and fills gain tables for
 * each channel mode. SetFilter keeps, refuses or restores filters, with ScriptedFilter standing in
 * for the property dialog. Serialize stores an agent, loads it back, and must fail on a truncated
 * archive. Each test builds its own temporary WAV file and fresh agents, so no state passes
 * between tests.
 */
#include "AudioAgent.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

namespace {

// A filter whose property dialog answers as told.
struct ScriptedFilter : CAudioFilter {
    // The dialog result handed back by ApplyProperty; the tests use 1 to accept and 0 to cancel.
    int answer;
    explicit ScriptedFilter(int a) : answer(a) {}
    // Ignores its argument, so the outcome depends only on answer.
    int ApplyProperty(int) override { return answer; }
};

std::string MonoFile(const TempDir& dir) {
    // One channel of 44100 samples, every one equal to 5.
    WriteFile(dir / "m.wav", MakeWav({.channels = 1}, Pcm16(std::vector<std::int16_t>(44100, 5))));
    return dir / "m.wav";
}

} // namespace

TEST(AudioAgent, InitCopiesTheSoundAndFillsGains) {
    TempDir dir;
    CWavePcmFormat source;
    ASSERT_EQ(source.Load(MonoFile(dir).c_str(), eFileLoadFull), 1);
    struct Case {
        int mode;
        std::vector<int> g2, g4, g6;
    } cases[] = {
        {0, {100, 0}, {100, 0, 100, 0}, {100, 50, 0, 50, 50, 0}},
        {1, {0, 100}, {0, 100, 0, 100}, {0, 50, 100, 50, 0, 100}},
        {2, {100, 100}, {100, 100, 100, 100}, {100, 100, 100, 100, 100, 100}},
    };
    // A fresh agent per case, so gains left by an earlier mode cannot hide a wrong table.
    for (const Case& c : cases) {
        CAudioAgent agent;
        agent.m_nStartTime = 250;
        agent.Init(&source, c.mode, 1);
        ASSERT_NE(agent.GetFormat(), nullptr);
        // Init must keep its own copy of the format, not the caller's object.
        EXPECT_NE(agent.GetFormat(), &source);
        EXPECT_EQ(agent.GetFormat()->GetSampleCount(), 44100);
        // The start of 250 plus 1000 for the 44100-sample sound gives 1250.
        EXPECT_EQ(agent.m_nEndTime, 1250);
        EXPECT_EQ(agent.m_bSelected, 1);
        EXPECT_EQ(std::vector<int>(agent.m_nGain2, agent.m_nGain2 + 2), c.g2);
        EXPECT_EQ(std::vector<int>(agent.m_nGain4, agent.m_nGain4 + 4), c.g4);
        EXPECT_EQ(std::vector<int>(agent.m_nGain6, agent.m_nGain6 + 6), c.g6);
    }
}

TEST(AudioAgent, SetFilterKeepsOrRestoresFilters) {
    CAudioAgent agent;
    auto kept = std::make_shared<ScriptedFilter>(1);
    agent.AttachFilter(kept);
    EXPECT_EQ(agent.SetFilter(1, 1, 0), 1);
    EXPECT_EQ(agent.GetFilter(), kept.get());

    // Each of these types is refused: SetFilter returns 0, and both the kept filter and filter
    // type 1 stay.
    for (int refused : {11, 15, 20, 23}) {
        EXPECT_EQ(agent.SetFilter(refused, 1, 0), 0);
        EXPECT_EQ(agent.GetFilter(), kept.get());
        EXPECT_EQ(agent.m_nFilterType, 1);
    }

    // A new filter whose dialog is cancelled gives the previous one back.
    agent.AttachFilter(std::make_shared<ScriptedFilter>(0));
    // A dialog answering 0 counts as cancelled, so the agent falls back to kept.
    EXPECT_EQ(agent.SetFilter(0, 1, 1), 0);
    EXPECT_EQ(agent.GetFilter(), kept.get());

    // ... and with no previous filter the agent ends without one.
    CAudioAgent bare;
    bare.AttachFilter(std::make_shared<ScriptedFilter>(0));
    EXPECT_EQ(bare.SetFilter(0, 1, 1), 0);
    EXPECT_FALSE(bare.HasFilter());

    // Not applied: the filter stays and only its description is filled.
    CAudioAgent described;
    described.m_nChannelMode = 1;
    described.AttachFilter(std::make_shared<ScriptedFilter>(0));
    EXPECT_EQ(described.SetFilter(0, 0, 0), 0);
    ASSERT_TRUE(described.HasFilter());
    EXPECT_EQ(described.GetFilter()->m_nChannel, 1);
}

TEST(AudioAgent, ArchiveRoundTrip) {
    TempDir dir;
    CWavePcmFormat source;
    ASSERT_EQ(source.Load(MonoFile(dir).c_str(), eFileLoadFull), 1);
    CAudioAgent agent;
    agent.Init(&source, 2, 1);
    agent.m_nReserved[1] = 7;
    // Type 10 yields a volume filter, which the static_cast below and the dynamic_cast after
    // loading both rely on.
    agent.SetFilter(10, 0, 0); // a volume filter, not applied
    ASSERT_TRUE(agent.HasFilter());
    static_cast<CAudioFilterVolume*>(agent.GetFilter())->m_dRatio = 0.25;

    std::vector<std::uint8_t> bytes;
    platform::Archive out(bytes, platform::Archive::Mode::Store);
    agent.Serialize(out);
    // 21 integers, the format code, the format, the filter type, 8 bytes of ratio.
    EXPECT_GT(bytes.size(), 21u * 4 + 4 + 4 + 8);

    CAudioAgent back;
    platform::Archive in(bytes, platform::Archive::Mode::Load);
    back.Serialize(in);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(back.m_nChannelMode, 2);
    EXPECT_EQ(back.m_nEndTime, 1000);
    EXPECT_EQ(back.m_nReserved[1], 7);
    EXPECT_EQ(back.m_nGain6[5], 100);
    ASSERT_NE(back.GetFormat(), nullptr);
    EXPECT_EQ(back.GetFormat()->GetSampleCount(), 44100);
    EXPECT_EQ(back.m_nFilterType, 10);
    auto* volume = dynamic_cast<CAudioFilterVolume*>(back.GetFilter());
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->m_dRatio, 0.25);

    // Removing the last 3 bytes makes the load run out of data, so Failed() must report it.
    bytes.resize(bytes.size() - 3);
    CAudioAgent cut;
    platform::Archive damaged(bytes, platform::Archive::Mode::Load);
    cut.Serialize(damaged);
    EXPECT_TRUE(damaged.Failed());
}

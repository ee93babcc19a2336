/*
 * Tests CWavePcmFormat's stream readers on small generated WAV files. LoadStreamData always
 * delivers 16-bit stereo, with flags that silence one channel. LoadChannelStreamData spreads one
 * source channel over both outputs with a gain for each side, and LoadStreamDataGeneral copies raw
 * bytes. GetMinMaxData scans one channel. The Loaded fixture writes the file and loads it with
 * eFileLoadNoPick, so only the readers are exercised.
 */
#include "caskel/WavePcmFormat.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Loaded {
    TempDir dir;
    CWavePcmFormat wav;
    Loaded(const WavSpec& spec, const Bytes& pcm) {
        WriteFile(dir / "s.wav", MakeWav(spec, pcm));
        // EXPECT instead of ASSERT: a failed load is reported and the case still runs.
        EXPECT_EQ(wav.Load((dir / "s.wav").c_str(), eFileLoadNoPick), 1);
    }
};

std::vector<std::int16_t> Samples(const char* buf, int count) {
    std::vector<std::int16_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(Sample16(buf, i));
    return out;
}

using V = std::vector<std::int16_t>;

} // namespace

TEST(WavStream, EightBitMonoBecomesCenteredSixteenBitStereo) {
    Loaded f({.channels = 1, .bits = 8}, Bytes{128, 255, 0, 129, 1, 2, 3, 4});
    char buf[32];
    ASSERT_EQ(f.wav.LoadStreamData(buf, 0, 32, 0, 0), 1);
    // An 8-bit value u becomes (u - 128) * 256: 255 gives 127 * 256 = 32512 and 0 gives -32768,
    // and a mono sample is copied to both channels.
    EXPECT_EQ(Samples(buf, 8), (V{0, 0, 32512, 32512, -32768, -32768, 256, 256}));
    // Output position 16 is source byte 4: 8-bit mono moves in 4-frame steps.
    ASSERT_EQ(f.wav.LoadStreamData(buf, 16, 4, 0, 0), 1);
    EXPECT_EQ(Samples(buf, 2), (V{-127 * 256, -127 * 256}));
}

// The two flags select left-only or right-only output and zero the other channel; 8-bit values map
// as (u - 128) * 256, so 138 gives 2560 and 118 gives -2560.
TEST(WavStream, MutedChannelModes) {
    const V frames = {100, -100, 200, -200, 300, -300};
    struct Case {
        const char* name;
        WavSpec spec;
        Bytes pcm;
        int leftOnly, rightOnly;
        V expected;
    } cases[] = {
        {"16-bit left only", {}, Pcm16(frames), 1, 0, {100, 0, 200, 0, 300, 0}},
        {"16-bit right only", {}, Pcm16(frames), 0, 1, {0, -100, 0, -200, 0, -300}},
        {"left wins over right", {}, Pcm16(frames), 1, 1, {100, 0, 200, 0, 300, 0}},
        {"8-bit left only",
         {.bits = 8},
         Bytes{138, 118, 148, 108, 158, 98},
         1,
         0,
         {2560, 0, 5120, 0, 7680, 0}},
        {"8-bit right only",
         {.bits = 8},
         Bytes{138, 118, 148, 108, 158, 98},
         0,
         1,
         {0, -2560, 0, -5120, 0, -7680}},
        {"16-bit mono mode", {.channels = 1}, Pcm16({7, -8, 9}), 0, 0, {7, 7, -8, -8, 9, 9}},
    };
    // SCOPED_TRACE adds the case name to any failure inside the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded f(c.spec, c.pcm);
        char buf[12];
        ASSERT_EQ(f.wav.LoadStreamData(buf, 0, 12, c.leftOnly, c.rightOnly), 1);
        EXPECT_EQ(Samples(buf, 6), c.expected);
    }
}

// The chosen channel (0 left, 1 right, 2 mono) feeds both outputs: left gets sample * gainLeft and
// right gets sample * gainRight, so -2000 at 0.5 gives -1000, and 30000 * 2.0 clamps to 32767.
TEST(WavStream, PanningReaderGainsAndChannels) {
    const V stereo = {1000, -2000, 3000, -4000};
    struct Case {
        const char* name;
        WavSpec spec;
        Bytes pcm;
        int channel;
        double gainLeft, gainRight;
        V expected;
    } cases[] = {
        {"left source", {}, Pcm16(stereo), 0, 1.0, 0.5, {1000, 500, 3000, 1500}},
        {"right source", {}, Pcm16(stereo), 1, 0.5, 1.0, {-1000, -2000, -2000, -4000}},
        {"mono source", {.channels = 1}, Pcm16({-3, 5}), 2, 1.0, 0.0, {-3, 0, 5, 0}},
        {"8-bit right source",
         {.bits = 8},
         Bytes{130, 120, 140, 110},
         1,
         1.0,
         0.5,
         {-2048, -1024, -4608, -2304}},
        {"8-bit mono source",
         {.channels = 1, .bits = 8},
         Bytes{255, 0},
         2,
         0.5,
         1.0,
         {16256, 32512, -16384, -32768}},
        {"gains above 1 clamp",
         {},
         Pcm16({30000, 0, -30000, 0}),
         0,
         2.0,
         1.0,
         {32767, 30000, -32768, -30000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded f(c.spec, c.pcm);
        char buf[8];
        ASSERT_EQ(f.wav.LoadChannelStreamData(buf, 0, 8, c.channel, c.gainLeft, c.gainRight), 1);
        EXPECT_EQ(Samples(buf, 4), c.expected);
    }
}

TEST(WavStream, PanningReaderIgnoresUnknownChannel) {
    Loaded f({}, Pcm16({1, 2, 3, 4}));
    char buf[8];
    std::memset(buf, 0x5A, sizeof buf);
    // Channel 3 still returns 1 but writes nothing, so the 0x5A fill survives.
    EXPECT_EQ(f.wav.LoadChannelStreamData(buf, 0, 8, 3, 1.0, 1.0), 1);
    for (char c : buf)
        EXPECT_EQ(c, 0x5A);
}

TEST(WavStream, RawReaderAndShortReads) {
    Loaded f({}, Pcm16({1, 2, 3, 4, 5, 6}));
    char buf[12];
    // The raw reader copies bytes unchanged: byte 2 onward holds the samples 2, 3 and 4.
    ASSERT_EQ(f.wav.LoadStreamDataGeneral(buf, 2, 6), 1);
    EXPECT_EQ(Samples(buf, 3), (V{2, 3, 4}));
    // The data is 12 bytes; a request that runs past the end returns 0 instead of a short read.
    EXPECT_EQ(f.wav.LoadStreamDataGeneral(buf, 8, 6), 0) << "only 4 bytes remain";
    EXPECT_EQ(f.wav.LoadStreamData(buf, 8, 8, 1, 0), 0);
    EXPECT_EQ(f.wav.LoadStreamData(buf, 0, -4, 0, 0), 0);
    EXPECT_NE(f.wav.m_hmmio, nullptr) << "the readers keep the file open between calls";
    f.wav.Close();
    EXPECT_EQ(f.wav.m_hmmio, nullptr);
    ASSERT_EQ(f.wav.LoadStreamDataGeneral(buf, 0, 2), 1) << "and reopen it when needed";
}

TEST(WavStream, MinMaxScansOneChannel) {
    Loaded eight({.bits = 8}, Bytes{128, 0, 100, 255, 200, 128});
    int mn = 1, mx = 1;
    // The arguments are channel, start frame and frame count; channel 0 holds 128, 100 and 200,
    // which map to 0, 28 and -72.
    ASSERT_EQ(eight.wav.GetMinMaxData(0, 0, 3, mn, mx), 1);
    // 8-bit values count as 128 - u: the scale is inverted.
    EXPECT_EQ(mn, -72);
    EXPECT_EQ(mx, 28);
    ASSERT_EQ(eight.wav.GetMinMaxData(1, 1, 2, mn, mx), 1);
    // Channel 1 from frame 1 holds 255 and 128, which map to -127 and 0.
    EXPECT_EQ(mn, -127);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(eight.wav.GetMinMaxData(0, 0, 0, mn, mx), 0);
    EXPECT_EQ(eight.wav.GetMinMaxData(0, 2, 2, mn, mx), 0) << "past the end";
    // The huge count fails because it runs past the end of the data.
    EXPECT_EQ(eight.wav.GetMinMaxData(0, 0, 1 << 30, mn, mx), 0) << "no buffer sized by it";

    // Sentinels when there is nothing to scan.
    EXPECT_EQ(eight.wav.GetPickDataBuffer(0, nullptr, 0, mn, mx), 1);
    EXPECT_EQ(mn, 999999);
    EXPECT_EQ(mx, -999999);
}

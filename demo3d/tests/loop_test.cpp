// The demo's player in looping mode, through the WAV-file sink: each pass
// follows the last without a gap and is exactly as long as the sound.
#include "AudioAgent.h"
#include "WavePlayer.h"
#include "brennor/audio_filter_image.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

namespace {

struct DoneWindow : Window {
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        CWavePlayer::DispatchBufferDone(message, w, l);
        return 0;
    }
};

void PumpAll() {
    while (MessageQueue::Current().Pump() > 0) {
    }
}

// Plays a sound through the sound-image filter (the source fixed at `at`)
// into the WAV file `sink`: once, or in `passes` looping passes. Returns the
// sink's data.
Bytes PlayThroughFilter(const std::string& sound, const std::string& sink, POS3D at, int passes) {
    ::setenv("WAVEOUT_SINK", ("file:" + sink).c_str(), 1);
    {
        CWavePcmFormat format;
        EXPECT_TRUE(format.Load(sound.c_str(), eFileLoadNoPick));
        auto filter = std::make_shared<CAudioFilterImage>();
        CAudioAgent agent;
        agent.Init(&format, 2, 0);
        agent.AttachFilter(filter);
        agent.SetFilter(0, 0, 0);
        filter->m_strPath = DEMO_DATA_DIR;
        filter->m_nMethod = 0;
        filter->m_posSource = at;
        DoneWindow window;
        CWavePlayer player(&window, {.tracks = 2, .crosstalk = false});
        player.m_bLoop = passes > 0;
        player.Play(&agent);
        PumpAll();
        for (int pass = 2; pass <= passes; ++pass) {
            player.Continue();
            PumpAll();
        }
        player.Stop();
    }
    ::unsetenv("WAVEOUT_SINK");
    const Bytes wav = ReadFile(sink);
    return wav.size() > 44 ? Bytes(wav.begin() + 44, wav.end()) : Bytes();
}

} // namespace

TEST(VentrelLoop, ThreePassesFollowEachOtherWithoutAGap) {
    TempDir dir;
    // 11025 frames: two whole 4096-frame buffers and a part of a third.
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 11025; ++i)
        samples.push_back(std::int16_t((i * 37) % 20000 - 10000));
    const std::string input = dir / "in.wav", sink = dir / "sink.wav";
    WriteFile(input, MakeWav({.channels = 1}, Pcm16(samples)));
    ::setenv("WAVEOUT_SINK", ("file:" + sink).c_str(), 1);
    {
        CWavePcmFormat format;
        ASSERT_TRUE(format.Load(input.c_str(), eFileLoadNoPick));
        CAudioAgent agent;
        agent.Init(&format, 2, 0);
        DoneWindow window;
        CWavePlayer player(&window, {.tracks = 2, .crosstalk = false});
        player.m_bLoop = 1;
        player.Play(&agent);
        auto pump = [] {
            while (MessageQueue::Current().Pump() > 0) {
            }
        };
        pump();
        EXPECT_TRUE(player.IsPlaying()) << "a played pass keeps the device open";
        for (int pass = 2; pass <= 3; ++pass) {
            ASSERT_TRUE(player.Continue());
            pump();
        }
        player.Stop();
    }
    ::unsetenv("WAVEOUT_SINK");
    const Bytes wav = ReadFile(sink);
    ASSERT_GT(wav.size(), 44u);
    const Bytes data(wav.begin() + 44, wav.end());
    ASSERT_EQ(data.size(), 3u * 11025 * 4) << "three passes, each exactly the sound";
    // Every frame of every pass is the sound's (mono on both channels).
    for (std::size_t f = 0; f < data.size() / 4; ++f) {
        const std::int16_t expected = samples[f % samples.size()];
        ASSERT_EQ(Sample16(reinterpret_cast<const char*>(data.data()), int(2 * f)), expected)
            << "frame " << f;
        ASSERT_EQ(Sample16(reinterpret_cast<const char*>(data.data()), int(2 * f + 1)), expected)
            << "frame " << f;
    }
}

// The join of two passes sounds as the sound played twice in a row: the
// filter continues from the end of the sound into its beginning.
TEST(VentrelLoop, JoinedPassesEqualTheSoundPlayedTwice) {
    TempDir dir;
    std::vector<std::int16_t> once;
    std::uint32_t noise = 12345;
    for (int i = 0; i < 11025; ++i) { // an odd number of frames
        noise = noise * 1664525u + 1013904223u;
        once.push_back(std::int16_t(int(noise >> 16) % 16000 - 8000));
    }
    std::vector<std::int16_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    WriteFile(dir / "once.wav", MakeWav({.channels = 1}, Pcm16(once)));
    WriteFile(dir / "twice.wav", MakeWav({.channels = 1}, Pcm16(twice)));
    const POS3D at{-0.6f, 1.5f, 0.0f};
    const Bytes looped = PlayThroughFilter(dir / "once.wav", dir / "loop.wav", at, 3);
    const Bytes straight = PlayThroughFilter(dir / "twice.wav", dir / "straight.wav", at, 0);
    const std::size_t pass = once.size() * 4;
    ASSERT_EQ(looped.size(), 3 * pass);
    ASSERT_GE(straight.size(), 2 * pass);
    // Equal but for rounding: the filter's blocks fall differently.
    int worst = 0;
    for (std::size_t i = 0; i < 2 * pass / 2; ++i)
        worst = std::max(
            worst, std::abs(Sample16(reinterpret_cast<const char*>(looped.data()), int(i)) -
                            Sample16(reinterpret_cast<const char*>(straight.data()), int(i))));
    EXPECT_LE(worst, 1) << "the first two passes against the sound played twice";
    EXPECT_TRUE(std::equal(looped.begin() + std::ptrdiff_t(pass),
                           looped.begin() + std::ptrdiff_t(2 * pass),
                           looped.begin() + std::ptrdiff_t(2 * pass)))
        << "the third pass repeats the second";
}

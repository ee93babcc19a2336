// The demo's player in looping mode, through the WAV-file sink: each pass
// follows the last without a gap and is exactly as long as the sound.
#include "AudioAgent.h"
#include "WavePlayer.h"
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
        CWavePlayer player(&window);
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

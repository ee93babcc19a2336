/*
 * CWavePlayer tests that play into a file: SetUp points WAVEOUT_SINK at a WAV in a temp folder,
 * and the bytes after its 44-byte header are compared with what LoadStreamData gives for the same
 * range. Each test loads a generated sound into a CAudioAgent, calls Play, and pumps the thread's
 * message queue until m_nState is kStopped. Returned buffers reach the player only through
 * MainWindow, which forwards them to DispatchBufferDone. Output is written in whole 16384-byte
 * buffers, so the last one is zero-padded.
 */
#include "AudioAgent.h"
#include "WavePlayer.h"
#include "brennor/audio_filter_image.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// The application's main window: hands buffer-done messages to the player.
struct MainWindow : Window {
    // Counts only the messages that DispatchBufferDone accepts, one per returned buffer.
    int done = 0;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (CWavePlayer::DispatchBufferDone(message, w, l)) ++done;
        return 0;
    }
};

// The window that asked for playback (a dialog): counts the stop notices.
struct Owner : Window {
    int stops = 0;
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
        stops += message == WM_AGENT_STOP;
        return 0;
    }
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable is set before any player opens its device, and TearDown removes it so later
        // tests get no sink.
        sink = dir / "sink.wav";
        ::setenv("WAVEOUT_SINK", ("file:" + sink).c_str(), 1);
    }
    void TearDown() override { ::unsetenv("WAVEOUT_SINK"); }

    // A 44.1 kHz stereo ramp of the given frames.
    std::string Sound(int frames, int channels = 2) {
        std::vector<std::int16_t> s;
        // Channel c is offset in phase by c radians, so the channels differ.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                s.push_back(std::int16_t(std::sin(i * 0.01 + c) * 12000));
        // The name depends only on the frame count, so two calls with the same frames write the
        // same file.
        const std::string path = dir / ("s" + std::to_string(frames) + ".wav");
        WriteFile(path, MakeWav({.channels = std::uint16_t(channels)}, Pcm16(s)));
        return path;
    }

    void Load(CAudioAgent& agent, const std::string& path, int mode) {
        CWavePcmFormat format;
        ASSERT_EQ(format.Load(path.c_str(), eFileLoadFull), 1);
        agent.Init(&format, mode, 1);
    }

    // The sink's data chunk.
    Bytes Played() {
        const Bytes file = ReadFile(sink);
        // The sink's header is taken to be 44 bytes; a file no longer than that gives an empty
        // result.
        return file.size() > 44 ? Bytes(file.begin() + 44, file.end()) : Bytes();
    }

    void RunUntilStopped(CWavePlayer& player) {
        ASSERT_TRUE(MessageQueue::Current().PumpUntil(
            [&] { return player.m_nState == CWavePlayer::kStopped; }, 10000ms));
        // A last Pump handles messages still queued when the state turned kStopped, before the
        // checks run.
        MessageQueue::Current().Pump();
    }

    TempDir dir;
    std::string sink;
    MainWindow main;
};

} // namespace

TEST_F(PlayerTest, PlaysTheFormatStreamExactlyAndPadsTheLastBuffer) {
    // 62674 frames × 4 bytes = 250696 bytes, about 15.3 buffers of 16384.
    const int frames = 3 * 4096 * 5 + 1234; // more than one round of five buffers
    CAudioAgent agent;
    Load(agent, Sound(frames), 2);
    CWavePlayer player(&main);
    player.Play(&agent);
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(agent.m_bPlaying, 1);
    RunUntilStopped(player);
    EXPECT_EQ(agent.m_bPlaying, 0);

    const int total = frames * 4; // whole milliseconds decide the length
    // The player stops at the end time in whole milliseconds: frames = trunc(ms × 44.1). For
    // example, 1421 ms gives 62666 frames, 250664 bytes and 16 buffers, a little under the 250696
    // bytes in the file.
    const int expectedBytes = int(std::trunc(agent.m_nEndTime * 0.001 * 44100)) * 4;
    const int buffers = (expectedBytes + 16383) / 16384;
    const Bytes played = Played();
    ASSERT_EQ(played.size(), std::size_t(buffers) * 16384);
    EXPECT_EQ(main.done, buffers);
    std::vector<char> stream(static_cast<std::size_t>(expectedBytes));
    ASSERT_EQ(agent.GetFormat()->LoadStreamData(stream.data(), 0, expectedBytes, 0, 0), 1);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), played.begin(),
                           [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }));
    for (std::size_t i = std::size_t(expectedBytes); i < played.size(); ++i)
        ASSERT_EQ(played[i], 0) << "the tail of the last buffer is silent";
    EXPECT_LE(expectedBytes, total);
}

TEST_F(PlayerTest, FilteredPlaybackEqualsTheFilterOnTheSameBuffers) {
    const int frames = 4096 * 3 + 100;
    const std::string path = Sound(frames, 1);
    CAudioAgent agent;
    Load(agent, path, 2);
    // The image sits at (1, 0, 0); its data path is set after SetFilter and before Play, and the
    // run must still match a filter set up directly.
    auto image = std::make_shared<CAudioFilterImage>();
    image->m_posSource = POS3D{1.0f, 0.0f, 0.0f};
    agent.AttachFilter(image);
    agent.SetFilter(0, 0, 0);
    image->m_strPath = PLAYER_DATA_DIR;
    CWavePlayer player(&main);
    player.Play(&agent);
    RunUntilStopped(player);

    // The same buffers through a fresh filter.
    CAudioAgent reference;
    Load(reference, path, 2);
    CAudioFilterImage filter;
    filter.m_posSource = image->m_posSource;
    filter.m_strPath = PLAYER_DATA_DIR;
    // The reference filter is given the channel count, rate and sample count by hand, then fed the
    // same 16384-byte buffers at the same stream offsets, so its output can be compared byte for
    // byte.
    filter.m_nChannel = 2;
    filter.m_nSamplingRate = 44100;
    filter.m_nSampleCount = frames;
    const int end = int(std::trunc(reference.m_nEndTime * 0.001 * 44100)) * 4;
    std::vector<char> expected;
    for (int pos = 0; pos < end; pos += 16384) {
        std::vector<char> buf(16384, 0);
        // The last buffer carries only end − pos bytes; the filter sees just those, but the whole
        // zeroed buffer is appended, because the sink holds whole buffers.
        const int n = std::min(16384, end - pos);
        reference.GetFormat()->LoadStreamData(buf.data(), pos, n, 0, 0);
        filter.ApplyFilter(buf.data(), n, pos);
        expected.insert(expected.end(), buf.begin(), buf.end());
    }
    const Bytes played = Played();
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin(),
                           [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }));
    // The source at the right: the right channel carries more.
    double l = 0, r = 0;
    for (std::size_t i = 0; i + 3 < played.size(); i += 4) {
        // played holds unsigned bytes, so the low byte is not sign-extended before the two bytes
        // are joined little-endian.
        l += std::abs(std::int16_t(played[i] | played[i + 1] << 8));
        r += std::abs(std::int16_t(played[i + 2] | played[i + 3] << 8));
    }
    EXPECT_GT(r, 1.5 * l);
}

TEST_F(PlayerTest, ShortSoundsAndEmptyRanges) {
    CAudioAgent shortAgent;
    // 1000 frames are 4000 bytes, less than one buffer.
    Load(shortAgent, Sound(1000), 0);
    CWavePlayer player(&main);
    player.Play(&shortAgent);
    RunUntilStopped(player);
    EXPECT_EQ(Played().size(), 16384u) << "one buffer, tail silent";
    EXPECT_EQ(main.done, 1);

    // The sink is removed so that its absence afterwards shows the device was never opened.
    std::filesystem::remove(sink);
    CAudioAgent empty;
    Load(empty, Sound(1000), 2);
    // A range of zero length: Play must return without starting.
    empty.m_nEndTime = empty.m_nStartTime;
    player.Play(&empty);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(std::filesystem::exists(sink)) << "the device was never opened";
}

TEST_F(PlayerTest, PlayWhilePlayingRestartsAndStopsNotifyTheOwner) {
    CAudioAgent agent;
    Load(agent, Sound(4096 * 8), 2);
    agent.SetFilter(10, 0, 0); // a filter, so the owner hears about stops
    Owner owner;
    agent.m_hOwnerWnd = &owner;
    CWavePlayer player(&main);
    player.Play(&agent);
    MessageQueue::Current().Pump(); // some buffers come back
    player.Play(&agent);            // stops (one notice) and starts again
    EXPECT_EQ(owner.stops, 1);
    EXPECT_TRUE(player.IsPlaying());
    RunUntilStopped(player);
    EXPECT_EQ(owner.stops, 2) << "the natural end notifies too";
    player.Stop();
    EXPECT_EQ(owner.stops, 3) << "a stop while stopped still notifies";

    player.Play(&agent);
    player.PauseResume();
    EXPECT_EQ(player.m_nState, CWavePlayer::kPaused);
    player.Play(&agent); // resumes
    EXPECT_TRUE(player.IsPlaying());
    RunUntilStopped(player);
}

TEST_F(PlayerTest, OptionsSetTheTrackSlotsAndTheCrosstalkStage) {
    struct Case {
        CWavePlayerOptions options;
        int tracks;
    };
    // Default options give six track slots; the crosstalk stage follows options.crosstalk.
    for (const Case& c : {Case{{}, 6}, Case{{.tracks = 2, .crosstalk = false}, 2}}) {
        CWavePlayer player(&main, c.options);
        EXPECT_EQ(player.TrackCount(), c.tracks);
        EXPECT_EQ(player.HasTransFilter(), c.options.crosstalk);
        CAudioAgent agents[CWavePlayer::kMaxTracks];
        // All kMaxTracks slots are offered; GetAgent returns the agent only below TrackCount and
        // nullptr beyond it.
        for (int t = 0; t < CWavePlayer::kMaxTracks; ++t)
            player.AddAgent(t, &agents[t]);
        for (int t = 0; t < CWavePlayer::kMaxTracks; ++t)
            EXPECT_EQ(player.GetAgent(t), t < c.tracks ? &agents[t] : nullptr) << t;
    }

    // Without the stage, the crosstalk switch leaves the stream as it is.
    CAudioAgent agent;
    Load(agent, Sound(5000), 2);
    CWavePlayer player(&main, {.tracks = 2, .crosstalk = false});
    // The switch is on but there is no stage, so the sink must hold the plain stream.
    player.m_bTransEnable = 1;
    player.Play(&agent);
    RunUntilStopped(player);
    const int bytes = int(std::trunc(agent.m_nEndTime * 0.001 * 44100)) * 4;
    std::vector<char> stream(static_cast<std::size_t>(bytes));
    ASSERT_EQ(agent.GetFormat()->LoadStreamData(stream.data(), 0, bytes, 0, 0), 1);
    const Bytes played = Played();
    // The sink is at least as long as the stream, since it holds whole, padded buffers.
    ASSERT_GE(played.size(), stream.size());
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), played.begin(),
                           [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }));
}

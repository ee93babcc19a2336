// The simple sound players on the WAV-file sink: what reaches the file, how
// looping, stopping and a second sound behave, which speaker each channel
// of a multichannel sound reaches, and the WAV reader's answers to good and
// broken files.
#include "platform/sound.h"
#include "platform/winpath.h"
#include "sound_output.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Each test gets its own TempDir. Its resources folder is where numbered and named sounds are
// looked up, and WAVEOUT_SINK sends every output device's samples to dir/sink.wav, so what was
// played can be read back as a file.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "resources");
        SetSoundResourceDirectory(dir / "resources");
        ::setenv("WAVEOUT_SINK", ("file:" + (dir / "sink.wav")).c_str(), 1);
    }
    void TearDown() override {
        // Stops any sound still playing, so a loop left by a failing test does not keep writing to
        // the next test's sink. The directory is reset to empty, which falls back to the program's
        // own resources folder.
        PlaySound(nullptr, 0);
        ::unsetenv("WAVEOUT_SINK");
        SetSoundResourceDirectory({});
    }

    // A sound of `frames` frames whose every sample is `value` (8-bit: an
    // unsigned byte).
    std::string Constant(const std::string& name, int value, int frames, int channels = 1,
                         std::uint32_t rate = 44100, std::uint16_t bits = 16) {
        // 16-bit samples are stored low byte first. At 8 bits only the low byte is kept, so 138 is
        // 10 above the unsigned midpoint of 128.
        Bytes pcm;
        for (int i = 0; i < frames * channels; ++i) {
            if (bits == 8) {
                pcm.push_back(std::uint8_t(value));
            } else {
                pcm.push_back(std::uint8_t(value));
                pcm.push_back(std::uint8_t(value >> 8));
            }
        }
        const std::string path = dir / name;
        WriteFile(path,
                  MakeWav({.channels = std::uint16_t(channels), .rate = rate, .bits = bits}, pcm));
        return path;
    }

    static bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        // Runs this thread's message queue until `done` holds or `limit` passes. A condition that
        // never holds makes it a plain wait.
        return MessageQueue::Current().PumpUntil(done, limit);
    }

    // The sink's samples (left, right, left, ...), whether or not the device
    // has closed the file yet.
    std::vector<std::int16_t> Sink() {
        // No file yet means nothing has been played.
        if (!std::filesystem::exists(dir / "sink.wav")) return {};
        const Bytes file = ReadFile(dir / "sink.wav");
        std::vector<std::int16_t> out;
        // Skips a 44-byte header and reads whole 16-bit samples. A trailing odd byte, such as half
        // a sample still being written, is dropped.
        for (std::size_t i = 44; i + 1 < file.size(); i += 2)
            out.push_back(std::int16_t(file[i] | file[i + 1] << 8));
        return out;
    }

    static int Count(const std::vector<std::int16_t>& s, std::int16_t left, std::int16_t right) {
        int n = 0;
        // Steps by stereo frame, so a lone sample at the end is ignored. A frame counts only when
        // both sides match exactly.
        for (std::size_t i = 0; i + 1 < s.size(); i += 2)
            n += s[i] == left && s[i + 1] == right;
        return n;
    }

    TempDir dir;
};

} // namespace

TEST_F(SoundTest, ResourceNamesMapToFilesInTheResourceFolder) {
    const std::string folder = dir / "resources/";
    struct Case {
        const char* name;
        std::string file;
    };
    // Numbers become "<n>.wav". A Windows-style path keeps only its last part, so ".." steps
    // cannot leave the folder. A name that has an extension keeps it, case and all. A name with no
    // file part maps to an empty path.
    const Case cases[] = {
        {"168", folder + "168.wav"},
        {".\\MutiCh_Sound\\Center.wav", folder + "Center.wav"},
        {"..\\..\\etc\\passwd", folder + "passwd.wav"},
        {"Loud.WAV", folder + "Loud.WAV"},
        {"..", ""},
        {"sounds\\", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoundResourcePath(c.name), c.file) << c.name;
    SetSoundResourceDirectory({});
    // With no directory set, the lookup falls back to the program directory's resources folder.
    EXPECT_EQ(SoundResourcePath("149"), ProgramDirectory() + "resources/149.wav");
}

TEST_F(SoundTest, OnceWritesTheSoundConvertedToStereoAtTheOutputRate) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t bits;
        int channels;
        int value;         // as stored
        std::int16_t left; // as heard
        std::int16_t right;
        int frames; // in the file
        int heard;  // frames of the sound in the sink
    };
    const Case cases[] = {
        {44100, 16, 1, 1234, 1234, 1234, 4410, 4410},
        {44100, 16, 2, 0x0300, 0x0300, 0x0300, 2000, 2000},
        {22050, 8, 1, 128 + 10, 2560, 2560, 2205, 4410},
    };
    for (const Case& c : cases) {
        // A fresh sink for each case, so counts hold only this case's output.
        std::filesystem::remove(dir / "sink.wav");
        // Copied to resources/7.wav, so the resource number 7 finds it.
        std::filesystem::copy_file(Constant("s.wav", c.value, c.frames, c.channels, c.rate, c.bits),
                                   dir / "resources/7.wav",
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(PlaySound(7, SND_ASYNC));
        ASSERT_TRUE(Pump([] { return !IsPlaySoundPlaying(); })) << c.rate;
        const auto sink = Sink();
        // Linear interpolation blends the last frame into silence at the
        // lower rate: allow that one frame.
        EXPECT_NEAR(Count(sink, c.left, c.right), c.heard, 1) << c.rate;
        // 2048 samples = 1024 frames x 2 sides.
        EXPECT_EQ(sink.size() % 2048, 0u) << "whole blocks of 1024 stereo frames";
        // For 4410 frames, five blocks give 5120 frames, under 4410 + 1024 = 5434.
        EXPECT_LT(sink.size() / 2, std::size_t(c.heard) + 1024) << "no more than one block of tail";
    }
}

TEST_F(SoundTest, LoopRepeatsUntilStoppedAndANewSoundStopsTheOld) {
    // 441 frames at 44100 Hz last 10 ms, and 2205 frames last 50 ms.
    const std::string loop = Constant("loop.wav", 1000, 441);
    const std::string once = Constant("once.wav", 3000, 2205);
    // Refused before anything is opened, so no sink file appears.
    EXPECT_FALSE(PlaySound(loop.c_str(), SND_FILENAME | SND_LOOP)) << "looping needs async";
    EXPECT_FALSE(std::filesystem::exists(dir / "sink.wav"));

    ASSERT_TRUE(PlaySound(loop.c_str(), SND_FILENAME | SND_ASYNC | SND_LOOP));
    // The wait's result is not checked; the next line reports a shortfall.
    Pump([&] { return Count(Sink(), 1000, 1000) > 441 * 20; });
    // 441 * 20 = 8820 frames.
    EXPECT_GT(Count(Sink(), 1000, 1000), 441 * 20) << "twenty passes of the loop";
    EXPECT_TRUE(IsPlaySoundPlaying());

    // The second sound replaces the loop: it is heard alone, never mixed
    // with the first.
    ASSERT_TRUE(PlaySound(once.c_str(), SND_FILENAME | SND_ASYNC));
    ASSERT_TRUE(Pump([] { return !IsPlaySoundPlaying(); }));
    const auto sink = Sink();
    // All 2205 frames are heard, so the new sound is not cut short. The loop's earlier frames stay
    // in the file but have other values.
    EXPECT_EQ(Count(sink, 3000, 3000), 2205);
    // 4000 = 1000 + 3000 is what a frame would hold if the two sounds had been added.
    EXPECT_EQ(Count(sink, 4000, 4000), 0);
    const std::size_t length = sink.size();

    // A stopped loop writes nothing more.
    ASSERT_TRUE(PlaySound(loop.c_str(), SND_FILENAME | SND_ASYNC | SND_LOOP));
    // Waits for another 20000 samples (10000 frames) of the loop.
    Pump([&] { return Sink().size() > length + 20000; });
    EXPECT_TRUE(PlaySound(nullptr, 0));
    EXPECT_FALSE(IsPlaySoundPlaying());
    const std::size_t stopped = Sink().size();
    // 300 ms with nothing expected; any growth of the sink would mean the loop kept going.
    Pump([] { return false; }, 300ms);
    EXPECT_EQ(Sink().size(), stopped);
}

TEST_F(SoundTest, SyncPlayReturnsWhenTheSoundHasEnded) {
    // SND_SYNC returns only after the sound ends, so the count is exact with no pumping.
    ASSERT_TRUE(PlaySound(Constant("sync.wav", 700, 2205).c_str(), SND_FILENAME | SND_SYNC));
    EXPECT_FALSE(IsPlaySoundPlaying());
    EXPECT_EQ(Count(Sink(), 700, 700), 2205);
}

TEST_F(SoundTest, UnreadableSoundsPlayNothing) {
    // A RIFF file whose form type is "AVI " rather than "WAVE". Resource 8 has no file at all.
    WriteFile(dir / "resources/9.wav", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    EXPECT_FALSE(PlaySound(8, SND_ASYNC));
    EXPECT_FALSE(PlaySound(9, SND_ASYNC));
    EXPECT_FALSE(PlaySound((dir / "none.wav").c_str(), SND_FILENAME | SND_ASYNC));
    EXPECT_FALSE(IsPlaySoundPlaying());
    // No sink file means no output device was ever opened.
    EXPECT_FALSE(std::filesystem::exists(dir / "sink.wav"));
}

TEST_F(SoundTest, OneShotSoundsMixWithPlaySoundIntoOneFile) {
    CSoundManager manager;
    std::unique_ptr<CSound> sound;
    // Create fails with MMSYSERR_INVALHANDLE until Initialize has been called.
    EXPECT_EQ(manager.Create(sound, "x.wav", 0), MMSYSERR_INVALHANDLE) << "not initialised";
    ASSERT_EQ(manager.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16), MMSYSERR_NOERROR);

    // A file of that name first; a resource of that name when there is none.
    Constant("resources/Center.wav", 2000, 4410);
    // dir/MutiCh_Sound/Center.wav does not exist, so the last part of the name is looked up in the
    // resources folder instead.
    EXPECT_EQ(manager.Create(sound, (dir / "MutiCh_Sound/Center.wav"), 0xE0), MMSYSERR_NOERROR);
    ASSERT_NE(sound, nullptr);
    // The sound keeps its file's 44100 Hz even though the manager was initialised with 22050.
    EXPECT_EQ(sound->Format().nSamplesPerSec, 44100u);
    std::unique_ptr<CSound> missing;
    // No such file and no resource of that name, so the pointer is left null.
    EXPECT_EQ(manager.Create(missing, dir / "Nowhere.wav", 0xE0), MMIOERR_FILENOTFOUND);
    EXPECT_EQ(missing, nullptr);

    ASSERT_TRUE(
        PlaySound(Constant("loop.wav", 1000, 441).c_str(), SND_FILENAME | SND_ASYNC | SND_LOOP));
    ASSERT_EQ(sound->Play(0, 0), MMSYSERR_NOERROR);
    EXPECT_TRUE(sound->IsSoundPlaying());
    ASSERT_TRUE(Pump([&] { return !sound->IsSoundPlaying(); }));
    EXPECT_TRUE(IsPlaySoundPlaying()) << "the one-shot ending leaves the loop playing";
    PlaySound(nullptr, 0);

    // Both sounded at once and were added in one stream; the file is whole.
    EXPECT_EQ(Count(Sink(), 3000, 3000), 4410);
    WaveSound written;
    ASSERT_EQ(ReadWaveFile(dir / "sink.wav", written), MMSYSERR_NOERROR);
    EXPECT_EQ(written.format.nChannels, 2);
    // The header's data size, in bytes, is twice the count of 16-bit samples that Sink reads after
    // the 44-byte header.
    EXPECT_EQ(written.data.size(), Sink().size() * 2);
}

TEST_F(SoundTest, OneShotControlsNeedTheirFlagsAndShapeTheSound) {
    CSoundManager manager;
    ASSERT_EQ(manager.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16), MMSYSERR_NOERROR);
    const std::string path = Constant("tone.wav", 8000, 2205);
    std::unique_ptr<CSound> plain, panned;
    ASSERT_EQ(manager.Create(plain, path, 0), MMSYSERR_NOERROR);
    // Created with flags 0, the sound refuses pan, volume and frequency changes; with 0xE0 it
    // accepts them.
    EXPECT_EQ(plain->SetPan(-10000), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(plain->SetVolume(-600), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(plain->SetFrequency(22050), MMSYSERR_NOTSUPPORTED);

    ASSERT_EQ(manager.Create(panned, path, 0xE0), MMSYSERR_NOERROR);
    // 20000 is out of range, while -10000 is accepted.
    EXPECT_EQ(panned->SetPan(20000), MMSYSERR_INVALPARAM);
    ASSERT_EQ(panned->SetPan(-10000), MMSYSERR_NOERROR);      // right at -100 dB
    ASSERT_EQ(panned->SetVolume(-602), MMSYSERR_NOERROR);     // about half
    ASSERT_EQ(panned->SetFrequency(22050), MMSYSERR_NOERROR); // half speed: twice as long
    ASSERT_EQ(panned->Play(), MMSYSERR_NOERROR);
    ASSERT_TRUE(Pump([&] { return !panned->IsSoundPlaying(); }));
    const auto sink = Sink();
    // 8000 at -6.02 dB becomes 4000 on the left, and the right is cut to 0. At 22050 Hz a 44100 Hz
    // sound's 2205 frames stretch to 4410.
    EXPECT_EQ(Count(sink, 4000, 0), 4410);
}

TEST_F(SoundTest, StopKeepsThePositionAndResetRewinds) {
    CSoundManager manager;
    ASSERT_EQ(manager.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16), MMSYSERR_NOERROR);
    std::unique_ptr<CSound> sound;
    // Half a second: long enough to stop in the middle.
    ASSERT_EQ(manager.Create(sound, Constant("long.wav", 500, 22050), 0), MMSYSERR_NOERROR);
    ASSERT_EQ(sound->Play(), MMSYSERR_NOERROR);
    // Waits for more than 8000 of its 22050 frames, so the stop lands partway through.
    Pump([&] { return Count(Sink(), 500, 500) > 8000; });
    sound->Stop();
    EXPECT_FALSE(sound->IsSoundPlaying());
    const int first = Count(Sink(), 500, 500);
    ASSERT_LT(first, 22050);
    // Playing on continues where it stopped: the whole sound is heard once.
    ASSERT_EQ(sound->Play(), MMSYSERR_NOERROR);
    ASSERT_TRUE(Pump([&] { return !sound->IsSoundPlaying(); }));
    // Exactly 22050 across the stop and resume: no frame is lost or repeated.
    EXPECT_EQ(Count(Sink(), 500, 500), 22050);
    // After the end, or after Reset, it starts from the beginning.
    ASSERT_EQ(sound->Play(), MMSYSERR_NOERROR);
    Pump([&] { return Count(Sink(), 500, 500) > 22050 + 4000; });
    sound->Stop();
    sound->Reset();
    const int before = Count(Sink(), 500, 500);
    ASSERT_EQ(sound->Play(), MMSYSERR_NOERROR);
    ASSERT_TRUE(Pump([&] { return !sound->IsSoundPlaying(); }));
    // After Reset the whole sound plays again from its first frame.
    EXPECT_EQ(Count(Sink(), 500, 500), before + 22050);
}

// A multichannel sound whose channel `loud` (0-based) holds `value` in every
// frame and whose other channels are silent.
Bytes OneChannel(int channels, int loud, std::int16_t value, int frames) {
    // Samples are interleaved frame by frame: for 6 channels, channel 4 of frame 2 is sample 16.
    std::vector<std::int16_t> samples(std::size_t(channels * frames), 0);
    for (int f = 0; f < frames; ++f)
        samples[std::size_t(f * channels + loud)] = value;
    return MakeWav({.channels = std::uint16_t(channels)}, Pcm16(samples));
}

TEST_F(SoundTest, MultichannelSoundsReachTheFileOnTheirOwnChannel) {
    CSoundManager manager;
    ASSERT_EQ(manager.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16), MMSYSERR_NOERROR);
    for (int channels : {4, 6}) {
        for (int loud = 0; loud < channels; ++loud) {
            std::filesystem::remove(dir / "sink.wav");
            WriteFile(dir / "multi.wav", OneChannel(channels, loud, 1500, 4410));
            std::unique_ptr<CSound> sound;
            ASSERT_EQ(manager.Create(sound, dir / "multi.wav", 0xE0), MMSYSERR_NOERROR);
            ASSERT_EQ(sound->Play(), MMSYSERR_NOERROR);
            ASSERT_TRUE(Pump([&] { return !sound->IsSoundPlaying(); }));
            // Releasing the sound closes the device and completes the file.
            sound.reset(); // the device closes and the file is complete

            WaveSound written;
            ASSERT_EQ(ReadWaveFile(dir / "sink.wav", written), MMSYSERR_NOERROR);
            ASSERT_EQ(written.format.nChannels, channels);
            EXPECT_EQ(written.channelMask, DefaultChannelMask(channels)) << "named speakers";
            std::vector<int> heard(static_cast<std::size_t>(channels), 0);
            const auto* p = written.data.data();
            for (std::size_t i = 0; i + 1 < written.data.size(); i += 2) {
                const auto v = std::int16_t(p[i] | p[i + 1] << 8);
                // Each channel of the file is tallied by sample index modulo the channel count. A
                // wrong nonzero value adds 100000, so a stray sample can never add up to the
                // expected 4410.
                heard[(i / 2) % std::size_t(channels)] += v == 1500 ? 1 : (v != 0 ? 100000 : 0);
            }
            for (int c = 0; c < channels; ++c)
                EXPECT_EQ(heard[std::size_t(c)], c == loud ? 4410 : 0)
                    << channels << " channels, sound on " << loud << ", channel " << c;
        }
    }
}

TEST(SoundRouting, DeviceWidthAndEachSpeakersWay) {
    using sound::OutputChannels;
    struct Width {
        int channels;
        // Mono and stereo open 2 even on a 6-channel device. Quad opens all 6 or 8 channels of a
        // wider device, while 5.1 on an 8-channel device opens 6. In this table, a device narrower
        // than the sound gets stereo.
        unsigned device; // 0: any count
        int opened;
    };
    const Width widths[] = {
        {1, 6, 2}, {2, 6, 2}, {4, 0, 4}, {6, 0, 6}, {6, 6, 6}, {6, 8, 6},
        {4, 4, 4}, {4, 6, 6}, {4, 8, 8}, {6, 4, 2}, {6, 2, 2}, {4, 2, 2},
    };
    for (const Width& w : widths)
        EXPECT_EQ(OutputChannels(w.channels, w.device), w.opened)
            << w.channels << " channels on " << w.device;

    // 1/sqrt(2), the weight for a channel shared between two speakers.
    const float h = 0.70710678f;
    struct Way {
        const char* what;
        int from, to; // channel counts, in their usual speakers
        std::vector<std::vector<float>> route;
    };
    const Way ways[] = {
        {"5.1 on 5.1",
         6,
         6,
         {{1, 0, 0, 0, 0, 0},
          {0, 1, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0},
          {0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 1}}},
        {"quad on 5.1",
         4,
         6,
         {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}}},
        {"5.1 on stereo", 6, 2, {{1, 0}, {0, 1}, {h, h}, {0, 0}, {h, 0}, {0, h}}},
        {"quad on stereo", 4, 2, {{1, 0}, {0, 1}, {h, 0}, {0, h}}},
        {"7.1 on 5.1",
         8,
         6,
         {{1, 0, 0, 0, 0, 0},
          {0, 1, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0},
          {0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 1},
          {0, 0, 0, 0, 1, 0},
          {0, 0, 0, 0, 0, 1}}},
    };
    for (const Way& w : ways) {
        const sound::Route r =
            sound::RouteChannels(DefaultChannelMask(w.from), DefaultChannelMask(w.to));
        // Every cell outside the from x to block must be zero.
        for (int i = 0; i < kMaxWaveChannels; ++i)
            for (int o = 0; o < kMaxWaveChannels; ++o) {
                const bool inside = i < w.from && o < w.to;
                const float want = inside ? w.route[std::size_t(i)][std::size_t(o)] : 0.0f;
                EXPECT_NEAR(r[std::size_t(i)][std::size_t(o)], want, 1e-6)
                    << w.what << ": channel " << i << " to " << o;
            }
    }
}

TEST(WaveReader, NamesTheSpeakersOfEachChannel) {
    TempDir dir;
    // The extensible form with a channel mask; `mask` 0 names none.
    auto extensible = [](int channels, std::uint32_t mask) {
        // The 10 bytes at offset 36 (the 12-byte RIFF header + the 8-byte fmt header + the 16
        // basic fmt bytes) are cbSize 22, 16 valid bits, the mask, then a sub-format starting with
        // 1. Only the mask's low 16 bits are written.
        Bytes wav = MakeWav({.tag = 0xFFFE, .channels = std::uint16_t(channels), .fmtSize = 40},
                            Pcm16(std::vector<std::int16_t>(std::size_t(channels), 7)));
        const std::uint8_t tail[] = {22, 0, 16, 0, std::uint8_t(mask), std::uint8_t(mask >> 8),
                                     0,  0, 1,  0};
        std::copy(std::begin(tail), std::end(tail), wav.begin() + 20 + 16);
        return wav;
    };
    struct Case {
        const char* what;
        Bytes file;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {"plain stereo", MakeWav({}, Pcm16({1, 2})), 0x3},
        {"plain four channels", MakeWav({.channels = 4}, Pcm16({1, 2, 3, 4})), 0x33},
        {"plain six channels", MakeWav({.channels = 6}, Pcm16({1, 2, 3, 4, 5, 6})), 0x3F},
        {"5.1 with side speakers", extensible(6, 0x60F), 0x60F},
        {"front three and back centre", extensible(4, 0x107), 0x107},
        {"no speakers named", extensible(6, 0), 0x3F},
        {"too few speakers named", extensible(6, 0x33), 0x3F},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "t.wav", c.file);
        WaveSound sound;
        ASSERT_EQ(ReadWaveFile(dir / "t.wav", sound), MMSYSERR_NOERROR) << c.what;
        EXPECT_EQ(sound.channelMask, c.mask) << c.what;
    }
}

TEST(WaveReader, AcceptsPcmWithOrWithoutExtraFormatBytesAndRefusesBrokenFiles) {
    TempDir dir;
    // 6 samples x 2 bytes = the 12 bytes that every good case expects.
    const Bytes pcm = Pcm16({1, -1, 2, -2, 3, -3});
    Bytes extensible = MakeWav({.tag = 0xFFFE, .fmtSize = 40}, pcm);
    // cbSize 22, 16 valid bits, front left and right, sub-format PCM.
    const std::uint8_t tail[] = {22, 0, 16, 0, 3, 0, 0, 0, 1, 0};
    std::copy(std::begin(tail), std::end(tail), extensible.begin() + 20 + 16);
    Bytes extensibleFloat = extensible;
    // Offset 44 is the first byte of the sub-format; 3 makes it float.
    extensibleFloat[20 + 24] = 3;
    const Bytes list = MakeChunk("LIST", Bytes{'I', 'N', 'F', 'O'});
    Bytes dataFirst = MakeWav({.withData = false}, {});
    const Bytes data = MakeChunk("data", pcm);
    // The data chunk goes in right after the form type, ahead of fmt, and the low byte of the RIFF
    // size is recomputed for the longer file.
    dataFirst.insert(dataFirst.begin() + 12, data.begin(), data.end());
    dataFirst[4] = std::uint8_t(dataFirst.size() - 8);

    struct Case {
        const char* what;
        Bytes file;
        MMRESULT result;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"16-byte format", MakeWav({}, pcm), MMSYSERR_NOERROR, 12},
        {"18-byte format", MakeWav({.fmtSize = 18}, pcm), MMSYSERR_NOERROR, 12},
        {"extensible PCM", extensible, MMSYSERR_NOERROR, 12},
        {"other chunk first", MakeWav({.chunkBeforeData = list}, pcm), MMSYSERR_NOERROR, 12},
        {"data before format", dataFirst, MMSYSERR_NOERROR, 12},
        {"data cut short", MakeWav({.dataSize = 1000}, pcm), MMSYSERR_NOERROR, 12},
        {"8-bit mono", MakeWav({.channels = 1, .bits = 8}, pcm), MMSYSERR_NOERROR, 12},
        {"not RIFF", Bytes(40, 'x'), MMIOERR_CHUNKNOTFOUND, 0},
        {"no format", MakeChunk("RIFF", Bytes{'W', 'A', 'V', 'E'}), MMIOERR_CHUNKNOTFOUND, 0},
        {"short format", MakeWav({.fmtSize = 14}, pcm), MMIOERR_CANNOTREAD, 0},
        {"float", MakeWav({.tag = 3, .bits = 32}, pcm), WAVERR_BADFORMAT, 0},
        {"extensible float", extensibleFloat, WAVERR_BADFORMAT, 0},
        {"24-bit", MakeWav({.bits = 24}, pcm), WAVERR_BADFORMAT, 0},
        {"nine channels", MakeWav({.channels = 9}, pcm), WAVERR_BADFORMAT, 0},
        {"wrong block align", MakeWav({.blockAlign = 3}, pcm), WAVERR_BADFORMAT, 0},
        {"no data", MakeWav({.withData = false}, pcm), MMIOERR_CHUNKNOTFOUND, 0},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "t.wav", c.file);
        WaveSound sound;
        EXPECT_EQ(ReadWaveFile(dir / "t.wav", sound), c.result) << c.what;
        EXPECT_EQ(sound.data.size(), c.bytes) << c.what;
        // Only complete reads are compared byte for byte. Every failure must leave the data empty.
        if (c.result == MMSYSERR_NOERROR && c.bytes == 12) {
            EXPECT_EQ(Bytes(sound.data.begin(), sound.data.end()), pcm) << c.what;
        }
    }
    WaveSound none;
    EXPECT_EQ(ReadWaveFile(dir / "missing.wav", none), MMIOERR_FILENOTFOUND);
}

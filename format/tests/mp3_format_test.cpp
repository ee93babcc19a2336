// MP3 fixtures are encoded at test time by lame from tones made here.
#include "caskel/MP3Format.h"
#include "platform/ui.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>

namespace fs = std::filesystem;

namespace {

// Left: a chirp from 300 to 3000 Hz (no period, so the delay is found
// unambiguously); right: a 660 Hz tone at half the level.
std::vector<std::int16_t> Tone(int channels, int frames, int rate) {
    std::vector<std::int16_t> s;
    const double seconds = double(frames) / rate;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double phase = 2 * std::numbers::pi * (300 * t + 1350 / seconds * t * t);
        s.push_back(std::int16_t(std::lround(12000 * std::sin(phase))));
        if (channels == 2)
            s.push_back(std::int16_t(std::lround(6000 * std::sin(2 * std::numbers::pi * 660 * t))));
    }
    return s;
}

std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// Encodes the tone at 128 kbit/s with lame; extra adds lame options.
std::string EncodeMp3(const TempDir& dir, const std::string& name, int channels, int frames,
                      int rate = 44100, const std::string& extra = "") {
    const std::string wav = dir / (name + ".wav");
    const std::string mp3 = dir / (name + ".mp3");
    WriteFile(wav, MakeWav({.channels = std::uint16_t(channels), .rate = std::uint32_t(rate)},
                           Pcm16(Tone(channels, frames, rate))));
    RunCommand("lame --quiet -b 128 -m " + std::string(channels == 2 ? "s" : "m") + " " + extra +
               " " + Quote(wav) + " " + Quote(mp3));
    return mp3;
}

// Our own walk over the frame headers of an MPEG-1 Layer III file, as a
// check on the fixtures: audio frames, and whether the first frame is an
// encoder's info frame ("Xing" or "Info" after the side information).
struct FrameWalk {
    int audioFrames = 0;
    bool infoFrame = false;
};

FrameWalk WalkFrames(const Bytes& b) {
    static const int kbps[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    FrameWalk walk;
    std::size_t at = 0;
    bool first = true;
    while (at + 4 <= b.size()) {
        const std::uint32_t h =
            std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
        if ((h >> 21) != 0x7FF || (h >> 19 & 3) != 3 || (h >> 17 & 3) != 1) break;
        const int bitrate = kbps[h >> 12 & 15], rate = rates[h >> 10 & 3];
        if (!bitrate || !rate) break;
        const std::size_t size = std::size_t(144 * bitrate * 1000 / rate + (h >> 9 & 1));
        const std::size_t side = (h >> 6 & 3) == 3 ? 17 : 32;
        // The tag follows the side information, with or without room for a CRC.
        bool info = false;
        for (std::size_t tag : {at + 4 + side, at + 6 + side})
            info = info ||
                   (first && tag + 4 <= b.size() &&
                    (std::memcmp(&b[tag], "Xing", 4) == 0 || std::memcmp(&b[tag], "Info", 4) == 0));
        if (info)
            walk.infoFrame = true;
        else
            ++walk.audioFrames;
        first = false;
        at += size;
    }
    return walk;
}

// Counts the decodes that reach the real decoder.
class CountingDecoder : public MpegDecoder {
public:
    std::unique_ptr<Ibitstream> OpenStream(const std::string& path) override {
        return real->OpenStream(path);
    }
    bool read_header(Ibitstream& s, Header& h) override { return real->read_header(s, h); }
    long max_number_of_frames(Ibitstream& s) override { return real->max_number_of_frames(s); }
    long maplay(MpegDecodeRecord& r) override {
        ++decodes;
        return real->maplay(r);
    }
    std::shared_ptr<MpegDecoder> real = MakeMpg123Decoder();
    int decodes = 0;
};

// The whole decoded stream, in the file's own layout.
std::vector<std::int16_t> DecodeAll(CMP3Format& mp3) {
    std::vector<std::int16_t> pcm(std::size_t(mp3.GetTotalBytes() / 2));
    EXPECT_EQ(
        mp3.LoadStreamDataGeneral(reinterpret_cast<char*>(pcm.data()), 0, mp3.GetTotalBytes()), 1);
    return pcm;
}

// Normalised correlation of source channel ch with the decoded channel ch
// delayed by lag frames, over frames [from, to) of the source.
double Correlation(const std::vector<std::int16_t>& src, const std::vector<std::int16_t>& dec,
                   int channels, int ch, int lag, int from, int to) {
    double sd = 0, ss = 0, dd = 0;
    for (int i = from; i < to; ++i) {
        const double s = src[std::size_t(i * channels + ch)];
        const double d = dec[std::size_t((i + lag) * channels + ch)];
        sd += s * d;
        ss += s * s;
        dd += d * d;
    }
    return ss > 0 && dd > 0 ? sd / std::sqrt(ss * dd) : 0;
}

// Min and max of channel ch over frames [first, first + count) of pcm.
std::pair<int, int> MinMax(const std::vector<std::int16_t>& pcm, int channels, int ch, int first,
                           int count) {
    int mn = 999999, mx = -999999;
    for (int i = first; i < first + count; ++i) {
        mn = std::min<int>(mn, pcm[std::size_t(i * channels + ch)]);
        mx = std::max<int>(mx, pcm[std::size_t(i * channels + ch)]);
    }
    return {mn, mx};
}

// A decode that starts with a seek may differ from a continuous decode by 1
// in a few samples: the decoder's synthesis rounding depends on where it
// started. Decoded ranges are therefore compared within 1.
int MaxDifference(const std::int16_t* a, const std::int16_t* b, std::size_t n) {
    int worst = 0;
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

void ExpectNear(std::pair<int, int> got, std::pair<int, int> want) {
    EXPECT_NEAR(got.first, want.first, 1);
    EXPECT_NEAR(got.second, want.second, 1);
}

// 113500 source frames make 100 audio frames with lame's delay and padding
// (checked by WalkFrames wherever it matters).
constexpr int kHundredFrameSource = 113500;

} // namespace

TEST(Mp3Load, FrameCountsChannelsAndTimes) {
    struct Case {
        const char* name;
        int channels, rate;
        std::string lameOptions;
        bool infoFrame;
    } cases[] = {
        {"stereo with an info frame", 2, 44100, "", true},
        {"stereo without an info frame", 2, 44100, "-t", false},
        {"mono", 1, 44100, "", true},
        {"stereo at 48 kHz", 2, 48000, "", true},
        {"mono at 32 kHz with CRC", 1, 32000, "-p", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path =
            EncodeMp3(dir, "t", c.channels, int(std::int64_t(kHundredFrameSource) * c.rate / 44100),
                      c.rate, c.lameOptions);
        const FrameWalk walk = WalkFrames(ReadFile(path));
        EXPECT_EQ(walk.infoFrame, c.infoFrame);
        CMP3Format mp3;
        ASSERT_EQ(mp3.LoadHeader(path.c_str()), 1);
        // The info frame carries no audio and is not counted.
        EXPECT_EQ(mp3.GetSampleCount(), walk.audioFrames * 1152);
        EXPECT_EQ(mp3.GetAudioChannels(), c.channels);
        EXPECT_EQ(mp3.GetSamplingRate(), c.rate);
        EXPECT_EQ(mp3.GetTotalBytes(), mp3.GetSampleCount() * 2 * c.channels);
        EXPECT_EQ(mp3.GetBytesPerSample(), 2);
        EXPECT_EQ(mp3.m_wBitsPerSample, 16);
        EXPECT_EQ(mp3.m_nFormatKind, 5);
        EXPECT_EQ(mp3.m_strFileName, "t.mp3");
        EXPECT_DOUBLE_EQ(mp3.GetPlayTime(), double(mp3.GetSampleCount()) / c.rate);
        if (c.rate == 44100) {
            ASSERT_EQ(walk.audioFrames, 100) << "the fixture no longer has 100 frames";
            EXPECT_EQ(mp3.GetSampleCount(), 115200);
            EXPECT_EQ(mp3.GetTotalBytes(), c.channels == 2 ? 460800 : 230400);
            EXPECT_NEAR(mp3.GetPlayTime(), 2.612, 0.0005);
        }
    }
}

TEST(Mp3Load, FilesWithoutAnMpeg1HeaderSayNoHeaderFound) {
    TempDir dir;
    std::mt19937 rng(7);
    Bytes noise(20000);
    for (auto& b : noise)
        b = std::uint8_t(rng());
    const std::string good = EncodeMp3(dir, "good", 2, 5000);
    // MPEG-2 Layer III (22050 Hz): frames of 576 samples, not this class's.
    const std::string mpeg2 = EncodeMp3(dir, "mpeg2", 1, 5000, 22050);
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"text", dir / "text.mp3"},       {"random bytes", dir / "noise.mp3"},
        {"a WAV file", dir / "good.wav"}, {"an empty file", dir / "empty.mp3"},
        {"MPEG-2 Layer III", mpeg2},
    };
    WriteFile(dir / "text.mp3", Bytes{'n', 'o', 't', ' ', 'm', 'p', '3', '\n'});
    WriteFile(dir / "noise.mp3", noise);
    WriteFile(dir / "empty.mp3", {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RecordingUi ui;
        CMP3Format mp3;
        ASSERT_EQ(mp3.LoadHeader(good.c_str()), 1);
        const int frames = mp3.GetSampleCount();
        EXPECT_EQ(mp3.LoadHeader(c.path.c_str()), 0);
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, "No header found!");
        // The properties stay as they were; the readers find nothing.
        EXPECT_EQ(mp3.GetSampleCount(), frames);
        EXPECT_EQ(mp3.Load(c.path.c_str(), eFileLoadFull), 0);
        EXPECT_FALSE(mp3.HasPickData());
        char buf[64];
        std::memset(buf, 0x33, sizeof buf);
        int mn, mx;
        EXPECT_EQ(mp3.LoadStreamDataGeneral(buf, 0, 64), 0);
        EXPECT_EQ(mp3.LoadStreamData(buf, 0, 64, 1, 0), 0);
        EXPECT_EQ(mp3.GetMinMaxData(0, 0, 10, mn, mx), 0);
        // A fresh object has nothing to read either.
        CMP3Format fresh;
        EXPECT_EQ(fresh.LoadStreamDataGeneral(buf, 0, 64), 0);
        EXPECT_EQ(fresh.GetMinMaxData(0, 0, 10, mn, mx), 0);
    }
    platform::RecordingUi ui;
    CMP3Format missing;
    EXPECT_EQ(missing.LoadHeader((dir / "none.mp3").c_str()), 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("none.mp3"), std::string::npos);
}

TEST(Mp3Load, AnInfoFrameThatLiesAboutTheLengthIsNotBelieved) {
    TempDir dir;
    const std::string path = EncodeMp3(dir, "x", 2, kHundredFrameSource);
    Bytes file = ReadFile(path);
    ASSERT_TRUE(WalkFrames(file).infoFrame);
    // The frame count follows the tag and its 32-bit flags (big-endian).
    const std::size_t tag = 4 + 32;
    ASSERT_EQ(std::memcmp(&file[tag], "Info", 4), 0);
    ASSERT_TRUE(file[tag + 7] & 1) << "frame count present";
    for (std::uint32_t claim : {0x7FFFFFFFu, 1000000u, 10u}) {
        SCOPED_TRACE(claim);
        for (int i = 0; i < 4; ++i)
            file[tag + 8 + std::size_t(i)] = std::uint8_t(claim >> (24 - 8 * i));
        WriteFile(path, file);
        CMP3Format mp3;
        ASSERT_EQ(mp3.Load(path.c_str(), eFileLoadFull), 1);
        // Never more than the frames that are there; what is reported decodes.
        EXPECT_LE(mp3.GetSampleCount(), 115200);
        EXPECT_GT(mp3.GetSampleCount(), 0);
        int mn, mx;
        EXPECT_EQ(mp3.GetMinMaxData(0, mp3.GetSampleCount() - 10, 10, mn, mx), 1);
        std::filesystem::remove(dir / "x.~pk");
    }
}

TEST(Mp3Decode, SamplesCorrelateWithTheSourceTone) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        TempDir dir;
        const int frames = 44100;
        const std::string path = EncodeMp3(dir, "tone", channels, frames);
        CMP3Format mp3;
        ASSERT_EQ(mp3.LoadHeader(path.c_str()), 1);
        const auto decoded = DecodeAll(mp3);
        const auto source = Tone(channels, frames, 44100);
        // The decoded stream keeps the encoder's delay: find it on the chirp.
        int bestLag = 0;
        double best = -1;
        for (int lag = 0; lag <= 2 * 1152; ++lag) {
            const double c = Correlation(source, decoded, channels, 0, lag, 2000, 40000);
            if (c > best) best = c, bestLag = lag;
        }
        EXPECT_GT(best, 0.99);
        // lame delays by 576 samples and the decoder's filter bank by 529.
        EXPECT_EQ(bestLag, 1105);
        if (channels == 2) {
            EXPECT_GT(Correlation(source, decoded, 2, 1, bestLag, 2000, 40000), 0.99);
            // Channels are not swapped: the chirp is not on the right.
            std::vector<std::int16_t> leftAsRight(source.size());
            for (std::size_t i = 0; i + 1 < source.size(); i += 2)
                leftAsRight[i + 1] = source[i];
            EXPECT_LT(std::abs(Correlation(leftAsRight, decoded, 2, 1, bestLag, 2000, 40000)), 0.2);
        }
    }
}

TEST(Mp3Decode, RangesAndChannelModesEqualOneWholeDecode) {
    TempDir dir;
    const std::string stereo = EncodeMp3(dir, "s", 2, 20000);
    const std::string mono = EncodeMp3(dir, "m", 1, 20000);
    for (const std::string& path : {stereo, mono}) {
        SCOPED_TRACE(path);
        CMP3Format mp3;
        ASSERT_EQ(mp3.LoadHeader(path.c_str()), 1);
        const int ch = mp3.GetAudioChannels();
        const auto whole = DecodeAll(mp3);
        std::mt19937 rng(3);
        for (int trial = 0; trial < 12; ++trial) {
            const int frames = int(rng() % 3000) + 1;
            const int first = int(rng() % unsigned(mp3.GetSampleCount() - frames));
            SCOPED_TRACE(first);
            std::vector<std::int16_t> part(std::size_t(frames * ch));
            ASSERT_EQ(mp3.LoadStreamDataGeneral(reinterpret_cast<char*>(part.data()),
                                                first * 2 * ch, frames * 2 * ch),
                      1);
            ASSERT_LE(MaxDifference(part.data(), &whole[std::size_t(first * ch)], part.size()), 1);

            // One channel kept in 16-bit stereo; positions count that stream.
            std::vector<std::int16_t> kept(std::size_t(frames * 2));
            for (int left : {1, 0}) {
                ASSERT_EQ(mp3.LoadStreamData(reinterpret_cast<char*>(kept.data()), first * 4,
                                             frames * 4, left, 1 - left),
                          1);
                for (int i = 0; i < frames; ++i) {
                    const int src = whole[std::size_t((first + i) * ch + (left ? 0 : ch - 1))];
                    ASSERT_NEAR(kept[std::size_t(2 * i)], left ? src : 0, 1) << i;
                    ASSERT_NEAR(kept[std::size_t(2 * i + 1)], left ? 0 : src, 1) << i;
                    ASSERT_EQ(kept[std::size_t(2 * i + (left ? 1 : 0))], 0);
                }
            }
        }
        // Without a flag nothing is produced; past the end is silence.
        char buf[16];
        std::memset(buf, 0x5A, sizeof buf);
        EXPECT_EQ(mp3.LoadStreamData(buf, 0, 16, 0, 0), 1);
        EXPECT_TRUE(std::all_of(buf, buf + 16, [](char c) { return c == 0x5A; }));
        EXPECT_EQ(mp3.LoadStreamDataGeneral(buf, mp3.GetTotalBytes() + 400, 16), 1);
        EXPECT_TRUE(std::all_of(buf, buf + 16, [](char c) { return c == 0; }));
    }
}

// Streams reuse the decoder's closed handles: a file decoded after others
// of another channel count and rate gives exactly what it gave first, read
// from disk or from memory.
TEST(Mp3Decode, AFileDecodesAlikeAfterOtherFiles) {
    TempDir dir;
    const std::string mono = EncodeMp3(dir, "m", 1, 30000, 48000);
    const std::string stereo = EncodeMp3(dir, "s", 2, 20000, 32000, "-V 2");
    const Bytes monoBytes = ReadFile(mono), stereoBytes = ReadFile(stereo);
    // The whole stream and a range deep inside it (read through a seek).
    auto read = [](CMP3Format& mp3) {
        auto pcm = DecodeAll(mp3);
        std::vector<std::int16_t> part(4000);
        EXPECT_EQ(mp3.LoadStreamDataGeneral(reinterpret_cast<char*>(part.data()),
                                            mp3.GetTotalBytes() / 2, 8000),
                  1);
        pcm.insert(pcm.end(), part.begin(), part.end());
        return pcm;
    };
    auto fromFile = [&](const std::string& path) {
        CMP3Format mp3;
        EXPECT_EQ(mp3.LoadHeader(path.c_str()), 1);
        return read(mp3);
    };
    auto fromMemory = [&](const Bytes& bytes) {
        CMP3Format mp3;
        EXPECT_EQ(mp3.LoadBytes(bytes, eFileLoadNoPick), 1);
        return read(mp3);
    };
    const auto firstFile = fromFile(mono), firstMemory = fromMemory(monoBytes);
    ASSERT_EQ(firstFile, firstMemory);
    ASSERT_EQ(fromFile(stereo), fromMemory(stereoBytes));
    EXPECT_EQ(fromFile(mono), firstFile);
    EXPECT_EQ(fromMemory(monoBytes), firstMemory);
}

// Reads deep inside a file use the frame index of the file's last scan; a
// file replaced on disk since must be read from its own frames.
TEST(Mp3Decode, AReplacedFileIsNotReadThroughItsOldFrameIndex) {
    TempDir dir;
    const std::string cbr = EncodeMp3(dir, "cbr", 2, 60000);
    const std::string vbr = EncodeMp3(dir, "vbr", 2, 50000, 44100, "-V 0");
    const std::string path = dir / "replaced.mp3";
    std::filesystem::copy_file(cbr, path);
    CMP3Format reader;
    ASSERT_EQ(reader.LoadHeader(path.c_str()), 1);
    const auto before = DecodeAll(reader);

    const std::string next = dir / "next.mp3";
    std::filesystem::copy_file(vbr, next);
    std::filesystem::rename(next, path);
    CMP3Format fresh;
    ASSERT_EQ(fresh.LoadHeader(path.c_str()), 1);
    const auto after = DecodeAll(fresh);
    ASSERT_NE(before.size(), after.size());

    const int first = 30000, frames = 2000;
    std::vector<std::int16_t> part(std::size_t(frames * 2));
    ASSERT_EQ(
        reader.LoadStreamDataGeneral(reinterpret_cast<char*>(part.data()), first * 4, frames * 4),
        1);
    EXPECT_LE(MaxDifference(part.data(), &after[std::size_t(first * 2)], part.size()), 1);
}

TEST(Mp3Decode, TheDecoderNeverWritesPastItsOutput) {
    TempDir dir;
    const std::string path = EncodeMp3(dir, "s", 2, 5000);
    auto decoder = MakeMpg123Decoder();
    auto stream = decoder->OpenStream(path);
    ASSERT_TRUE(stream);
    Header header;
    ASSERT_TRUE(decoder->read_header(*stream, header));
    std::vector<std::int16_t> out(2 * 200, 0x7777);
    MpegDecodeRecord record;
    record.stream = stream.get();
    record.header = &header;
    record.output = out.data();
    record.outputFrames = 100;
    record.channels = 2;
    record.args.SetDecodingRange(1000, 3000);
    EXPECT_EQ(decoder->maplay(record), 100);
    EXPECT_TRUE(
        std::all_of(out.begin() + 200, out.end(), [](std::int16_t v) { return v == 0x7777; }));
    // A range past the last frame decodes nothing; a wrong channel count too.
    record.args.SetDecodingRange(1000000, 1000099);
    EXPECT_EQ(decoder->maplay(record), 0);
    record.args.SetDecodingRange(0, 99);
    record.channels = 1;
    EXPECT_EQ(decoder->maplay(record), 0);
}

TEST(Mp3Decode, FirstFrameHeaderFields) {
    struct Case {
        const char* name;
        int channels;
        std::string options;
        int mode, checksums, sideInfo;
    } cases[] = {
        {"stereo", 2, "", 0, 0, 32},
        {"mono with CRC", 1, "-p", 3, 1, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = EncodeMp3(dir, "h", c.channels, 5000, 44100, c.options + " -t");
        auto decoder = MakeMpg123Decoder();
        auto stream = decoder->OpenStream(path);
        ASSERT_TRUE(stream);
        Header h;
        ASSERT_TRUE(decoder->read_header(*stream, h));
        const Bytes file = ReadFile(path);
        EXPECT_EQ(h.layer(), 3);
        EXPECT_EQ(h.mode(), c.mode);
        EXPECT_EQ(h.checksums(), c.checksums);
        EXPECT_EQ(h.frequency(), 44100);
        EXPECT_EQ(h.sample_frequency(), 0);
        EXPECT_EQ(h.bitrate_index(), 9); // 128 kbit/s
        EXPECT_EQ(h.padding(), file[2] >> 1 & 1);
        // 128 kbit/s at 44100 Hz: 417 bytes, 418 with padding.
        EXPECT_EQ(h.slots(), 417 + h.padding() - 4 - 2 * c.checksums - c.sideInfo);
    }
}

TEST(Mp3MinMax, RequestsInsideOneFrameDecodeOnce) {
    TempDir dir;
    const std::string path = EncodeMp3(dir, "s", 2, 20000);
    auto counting = std::make_shared<CountingDecoder>();
    CMP3Format mp3(counting);
    ASSERT_EQ(mp3.Load(path.c_str(), eFileLoadNoPick), 1);
    const auto whole = DecodeAll(mp3);
    const int before = counting->decodes;
    struct Step {
        int channel, first, count, decodesAfter;
    } steps[] = {
        // Frame 8 (9216..10367) is the frame of the empty cache's end mark:
        // the first request must still decode.
        {0, 9300, 10, 1},   {1, 9400, 500, 1}, // same frame, later start
        {0, 9300, 1067, 1},                    // up to the frame's last sample
        {0, 9200, 10, 2},                      // starts before the cached start
        {1, 9250, 1000, 3},                    // ends in a later frame than the cached end
        {1, 9260, 1100, 3},                    // that frame again
        {0, 9260, 2000, 4},                    // into the next frame
        {0, 0, 1152, 5},    {0, 100, 5000, 6}, // longer than the first cache size
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.first) + "+" + std::to_string(s.count));
        int mn = 0, mx = 0;
        ASSERT_EQ(mp3.GetMinMaxData(s.channel, s.first, s.count, mn, mx), 1);
        EXPECT_EQ(counting->decodes - before, s.decodesAfter);
        ExpectNear({mn, mx}, MinMax(whole, 2, s.channel, s.first, s.count));
    }
    int mn, mx;
    EXPECT_EQ(mp3.GetMinMaxData(0, mp3.GetSampleCount() - 5, 10, mn, mx), 0);
    EXPECT_EQ(mp3.GetMinMaxData(0, -1, 10, mn, mx), 0);
    EXPECT_EQ(mp3.GetMinMaxData(0, 0, 0x7FFFFFFF, mn, mx), 0);
}

TEST(Mp3Peaks, EveryCompleteBlockHasItsEntry) {
    TempDir dir;
    // 2000 source frames: three MPEG frames (3456 sample frames), with the
    // tone reaching into the third.
    const std::string path = EncodeMp3(dir, "p", 2, 2000, 44100, "-t");
    ASSERT_EQ(WalkFrames(ReadFile(path)).audioFrames, 3);
    CMP3Format mp3;
    ASSERT_EQ(mp3.Load(path.c_str(), eFileLoadFull), 1);
    ASSERT_EQ(mp3.GetSampleCount(), 3456);
    // 13 complete blocks of 256 frames (nine from the first two-frame chunk,
    // four from the last frame) and the trailing 128 frames in the slot after.
    EXPECT_EQ(fs::file_size(dir / "p.~pk"), 4u + 13 * 16);
    const auto whole = DecodeAll(mp3);
    for (int block = 0; block < 14; ++block) {
        const int frames = block < 13 ? 256 : 3456 - 13 * 256;
        for (int ch = 0; ch < 2; ++ch) {
            const auto [mn, mx] = MinMax(whole, 2, ch, block * 256, frames);
            EXPECT_EQ(mp3.GetPickSample(block * 2 + ch, 0), mn) << block << "/" << ch;
            EXPECT_EQ(mp3.GetPickSample(block * 2 + ch, 1), mx) << block << "/" << ch;
        }
    }
    EXPECT_GT(mp3.GetPickSample(10 * 2, 1) - mp3.GetPickSample(10 * 2, 0), 1000)
        << "block 10 holds the tone";

    CMP3Format cached;
    ASSERT_EQ(cached.Load(path.c_str(), eFileLoadFull), 1);
    EXPECT_TRUE(std::equal(cached.m_pPickData.begin(), cached.m_pPickData.begin() + 13 * 4,
                           mp3.m_pPickData.begin()));
    // The partial block's slot, not in the cache file, is decoded again
    // (after a seek, so within 1).
    for (int i = 13 * 4; i < 14 * 4; ++i)
        EXPECT_NEAR(cached.m_pPickData[std::size_t(i)], mp3.m_pPickData[std::size_t(i)], 1) << i;
    EXPECT_FALSE(fs::exists(dir / "p.1pk"));
}

// The bytes of a file held in memory load, decode and build their peak
// table as the file does, views of them stream their part, and nothing is
// written or read beside any file.
TEST(Mp3Load, BytesInMemoryReadAsTheFile) {
    TempDir dir;
    const std::string path = EncodeMp3(dir, "b", 2, 20000, 44100, "-t");
    const Bytes bytes = ReadFile(path);
    fs::remove(path);
    CMP3Format file;
    WriteFile(dir / "copy.mp3", bytes);
    ASSERT_EQ(file.Load((dir / "copy.mp3").c_str(), eFileLoadFull), 1);
    const std::size_t filesBefore =
        std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{});

    CMP3Format memory;
    ASSERT_EQ(memory.LoadBytes(bytes, eFileLoadFull), 1);
    EXPECT_EQ(memory.GetSampleCount(), file.GetSampleCount());
    EXPECT_EQ(memory.GetAudioChannels(), 2);
    EXPECT_EQ(memory.m_pPickData, file.m_pPickData);
    EXPECT_EQ(DecodeAll(memory), DecodeAll(file));
    CMP3Format tail, fileTail;
    tail.SplitCopy(&memory, 200, 0);
    fileTail.SplitCopy(&file, 200, 0);
    std::vector<char> a(4096), b(4096);
    ASSERT_EQ(tail.LoadStreamDataGeneral(a.data(), 0, 4096), 1);
    ASSERT_EQ(fileTail.LoadStreamDataGeneral(b.data(), 0, 4096), 1);
    EXPECT_EQ(a, b);
    EXPECT_NE(std::count(a.begin(), a.end(), 0), 4096) << "the tail holds sound";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}),
              std::ptrdiff_t(filesBefore));

    const Bytes noise(5000, 0x37);
    platform::RecordingUi ui;
    CMP3Format refused;
    EXPECT_EQ(refused.LoadBytes(noise, eFileLoadFull), 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "No header found!");
}

TEST(Mp3Range, ViewsStreamTheirPartAndKeepTheirLength) {
    TempDir dir;
    const std::string path = EncodeMp3(dir, "r", 2, kHundredFrameSource);
    CMP3Format mp3;
    ASSERT_EQ(mp3.Load(path.c_str(), eFileLoadFull), 1);
    const auto whole = DecodeAll(mp3);

    CMP3Format head, tail, part, copy;
    head.SplitCopy(&mp3, 1000, 1);
    tail.SplitCopy(&mp3, 1000, 0);
    part.Copy(&mp3, 500, 1500);
    copy.Copy(&mp3);
    EXPECT_DOUBLE_EQ(head.GetPlayTime() + tail.GetPlayTime(), mp3.GetPlayTime());
    EXPECT_EQ(part.GetSampleCount(), 44100);
    EXPECT_EQ(copy.GetSampleCount(), 115200);
    EXPECT_EQ(copy.m_pPickData, mp3.m_pPickData);
    // Range offsets count bytes of the delivered stream (4 per frame).
    EXPECT_EQ(head.m_nRangeOffset, 0);
    EXPECT_EQ(tail.m_nRangeOffset, 4 * (115200 - tail.GetSampleCount()));
    EXPECT_NEAR(part.m_nRangeOffset, 4 * 22050, 4);
    struct View {
        const char* name;
        CMP3Format& view;
    } views[] = {{"head", head}, {"tail", tail}, {"part", part}, {"copy", copy}};
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        const int count = v.view.GetSampleCount();
        const int firstFrame = v.view.m_nRangeOffset / 4;
        std::vector<std::int16_t> pcm(2 * 1000);
        ASSERT_EQ(v.view.LoadStreamDataGeneral(reinterpret_cast<char*>(pcm.data()), 0, 4000), 1);
        EXPECT_LE(MaxDifference(pcm.data(), &whole[std::size_t(2 * firstFrame)], pcm.size()), 1);
        int mn, mx;
        ASSERT_EQ(v.view.GetMinMaxData(1, 10, 300, mn, mx), 1);
        ExpectNear({mn, mx}, MinMax(whole, 2, 1, firstFrame + 10, 300));
        // Reading does not turn the view back into the whole file.
        EXPECT_EQ(v.view.GetSampleCount(), count);
    }
}

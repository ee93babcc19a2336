/*
 * Tests the AU (".snd") reader by writing small AU files into temporary directories and loading
 * them through CAuFormat. MakeAu builds a big-endian header from an AuSpec and appends sample
 * bytes. LoadedAu writes one such file, loads its header, and reads it back as 16-bit stereo
 * frames of four bytes. The tests cover header properties for each encoding, damaged and
 * unsupported headers, delivered sample values (the companded codes are checked against sox),
 * positions and flags, min/max scans, the peak table with its cache file, and views made by
 * SplitCopy and Copy. Load with a null path follows a successful LoadHeader and builds the peak
 * table.
 */
#include "caskel/AuFormat.h"
#include "platform/ui.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Appends v most significant byte first, as each AU header field is big-endian; 24 gives 00 00 00
// 18.
void PutBE32(Bytes& b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

struct AuSpec {
    std::uint32_t encoding = 1;
    std::uint32_t rate = 8000;
    std::uint32_t channels = 1;
    std::uint32_t headerBytes = 24; // data offset; bytes past 24 are annotation
    // When empty, the written size is the data's real length; set it to write a size that
    // disagrees with the data, such as 0xFFFFFFFF or one beyond the file.
    std::optional<std::uint32_t> dataSize;
};

// Writes the magic, then offset, size, encoding, rate and channels, then pads with 'a' up to
// headerBytes so the data starts at the written offset; a headerBytes below 24 adds no padding, so
// the data still starts at byte 24.
Bytes MakeAu(const AuSpec& s, const Bytes& data) {
    Bytes b = {'.', 's', 'n', 'd'};
    PutBE32(b, s.headerBytes);
    PutBE32(b, s.dataSize.value_or(std::uint32_t(data.size())));
    PutBE32(b, s.encoding);
    PutBE32(b, s.rate);
    PutBE32(b, s.channels);
    while (b.size() < s.headerBytes)
        b.push_back('a');
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The cast to uint16_t before the shift keeps the high byte well defined for negatives, so -2
// gives FF FE.
Bytes Be16(const std::vector<std::int16_t>& samples) {
    Bytes b;
    for (std::int16_t v : samples) {
        b.push_back(std::uint8_t(std::uint16_t(v) >> 8));
        b.push_back(std::uint8_t(v));
    }
    return b;
}

struct LoadedAu {
    // Members are built in declaration order, so dir exists before path is formed from it.
    TempDir dir;
    std::string path = dir / "s.au";
    CAuFormat au;
    LoadedAu(const AuSpec& spec, const Bytes& data) {
        WriteFile(path, MakeAu(spec, data));
        EXPECT_EQ(au.LoadHeader(path.c_str()), 1);
    }
    // The stream's samples (left, right, left, ...) for frames output frames.
    std::vector<std::int16_t> Stream(int position, int frames) {
        // Filled with 0x55 so any byte the reader leaves unwritten shows up as a wrong sample
        // rather than as silence.
        std::vector<char> buf(std::size_t(frames) * 4, 0x55);
        // Position and length count bytes of the 16-bit stereo output, four per frame; both flags
        // 0 ask for the ordinary stream.
        EXPECT_EQ(au.LoadStreamData(buf.data(), position, frames * 4, 0, 0), 1);
        std::vector<std::int16_t> out;
        for (int i = 0; i < 2 * frames; ++i)
            out.push_back(Sample16(buf.data(), i));
        return out;
    }
};

using V = std::vector<std::int16_t>;

} // namespace

// Frames are data bytes divided by the stored bytes per sample and by channels; total bytes count
// the delivered samples. For example, 8000 mu-law bytes in stereo give 4000 frames, 16000 bytes at
// 16 bits, and 0.5 s at 8000 Hz.
TEST(AuHeader, PropertiesOfEachEncoding) {
    struct Case {
        const char* name;
        AuSpec spec;
        std::size_t dataBytes;
        int frames, totalBytes, bits, channels;
        double seconds;
        int dataOffset;
    } cases[] = {
        {"mu-law mono", {}, 8000, 8000, 16000, 16, 1, 1.0, 24},
        {"mu-law stereo", {.channels = 2}, 8000, 4000, 16000, 16, 2, 0.5, 24},
        {"unspecified reads as mu-law", {.encoding = 0}, 8000, 8000, 16000, 16, 1, 1.0, 24},
        {"A-law mono", {.encoding = 27}, 4000, 4000, 8000, 16, 1, 0.5, 24},
        {"8-bit linear stereo", {.encoding = 2, .channels = 2}, 8000, 4000, 8000, 8, 2, 0.5, 24},
        {"16-bit linear mono at 44100",
         {.encoding = 3, .rate = 44100},
         88200,
         44100,
         88200,
         16,
         1,
         1.0,
         24},
        {"unknown size takes the file length",
         {.dataSize = 0xFFFFFFFF},
         8000,
         8000,
         16000,
         16,
         1,
         1.0,
         24},
        {"a size beyond the file takes the file length",
         {.dataSize = 1000000},
         800,
         800,
         1600,
         16,
         1,
         0.1,
         24},
        {"annotation after the fixed header", {.headerBytes = 40}, 800, 800, 1600, 16, 1, 0.1, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedAu f(c.spec, Bytes(c.dataBytes, 0xFF));
        EXPECT_EQ(f.au.GetSampleCount(), c.frames);
        EXPECT_EQ(f.au.GetTotalBytes(), c.totalBytes);
        // Mu-law and A-law report 16 bits because they are expanded on reading; 8-bit linear keeps
        // 8.
        EXPECT_EQ(f.au.m_wBitsPerSample, c.bits);
        EXPECT_EQ(f.au.GetBytesPerSample(), c.bits / 8);
        EXPECT_EQ(f.au.GetAudioChannels(), c.channels);
        EXPECT_DOUBLE_EQ(f.au.GetPlayTime(), c.seconds);
        EXPECT_EQ(f.au.m_nDataOffset, c.dataOffset);
        EXPECT_EQ(f.au.m_nFormatKind, 2);
        EXPECT_EQ(f.au.m_strFileName, "s.au");
        EXPECT_EQ(f.au.GetFilePath(), f.path);
    }
}

// Each damaged header is rejected, and afterwards every reader returns 0 and there is no peak
// data.
TEST(AuHeader, DamagedHeadersGiveZeroAndNoSamples) {
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"header cut at 20 bytes",
         [] {
             Bytes b = MakeAu({}, {});
             // Cutting at 20 bytes drops the channel field, the last field of the fixed header.
             b.resize(20);
             return b;
         }()},
        {"data offset below the fixed header", MakeAu({.headerBytes = 24}, Bytes(100, 1))},
        {"data offset past the end of the file", MakeAu({}, Bytes(100, 1))},
        {"no channels", MakeAu({.channels = 0}, Bytes(100, 1))},
        {"a thousand channels", MakeAu({.channels = 1000}, Bytes(100, 1))},
        {"channel count with the top bit set", MakeAu({.channels = 0x80000001}, Bytes(100, 1))},
        {"rate 0", MakeAu({.rate = 0}, Bytes(100, 1))},
        {"rate 4 GHz", MakeAu({.rate = 0xFFFFFFFF}, Bytes(100, 1))},
    };
    // Offsets written into the two cases that need them.
    cases[2].file[7] = 8;
    // Byte 7 is the low byte of the offset field, so case 2's offset drops from 24 to 8; setting
    // byte 6 makes case 3's offset 0x1018, which is 4120, far past its 124-byte file.
    cases[3].file[6] = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "bad.au", c.file);
        CAuFormat au;
        EXPECT_EQ(au.LoadHeader((dir / "bad.au").c_str()), 0);
        EXPECT_EQ(au.GetSampleCount(), 0);
        EXPECT_EQ(au.GetTotalBytes(), 0);
        char buf[64];
        std::memset(buf, 0x11, sizeof buf);
        int mn = 0, mx = 0;
        EXPECT_EQ(au.GetMinMaxData(0, 0, 4, mn, mx), 0);
        EXPECT_EQ(au.LoadStreamData(buf, 0, 64, 0, 0), 0);
        // Load with the same path fails too, so the peak table is never built.
        EXPECT_EQ(au.Load((dir / "bad.au").c_str(), eFileLoadFull), 0);
        EXPECT_FALSE(au.HasPickData());
    }
}

TEST(AuHeader, UnsupportedEncodingReadsNothing) {
    // Encoding 5 (32-bit linear) is not offered: the header loads, but the
    // object has no samples and every read fails.
    LoadedAu f({.encoding = 5}, Bytes(400, 7));
    EXPECT_EQ(f.au.GetSampleCount(), 0);
    EXPECT_EQ(f.au.GetTotalBytes(), 0);
    char buf[16];
    EXPECT_EQ(f.au.LoadStreamData(buf, 0, 16, 0, 0), 0);
    int mn, mx;
    EXPECT_EQ(f.au.GetMinMaxData(0, 0, 4, mn, mx), 0);
}

TEST(AuHeader, MissingFileIsReportedToTheUser) {
    // Collects the message boxes shown during the test, so the single box for the missing file can
    // be checked.
    platform::RecordingUi ui;
    TempDir dir;
    CAuFormat au;
    EXPECT_EQ(au.LoadHeader((dir / "none.au").c_str()), 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("none.au"), std::string::npos);
}

// Mono samples appear twice per frame because the stream is always stereo. 8-bit linear is scaled
// by 256, so 0x7F gives 32512 and 0x80, read as -128, gives -32768.
TEST(AuStream, DeliveredSampleValues) {
    struct Case {
        const char* name;
        AuSpec spec;
        Bytes data;
        V expected; // stream samples, left and right of each frame
    } cases[] = {
        {"mu-law 0x00 and 0xFF", {.encoding = 1}, {0x00, 0xFF}, {-32124, -32124, 0, 0}},
        {"mu-law 0x80 and 0x7F", {.encoding = 1}, {0x80, 0x7F}, {32124, 32124, 0, 0}},
        {"A-law 0xD5 and 0x55", {.encoding = 27}, {0xD5, 0x55}, {4, 4, -4, -4}},
        {"A-law extremes 0xAA and 0x2A",
         {.encoding = 27},
         {0xAA, 0x2A},
         {16128, 16128, -16128, -16128}},
        {"16-bit bytes 0x12 0x34",
         {.encoding = 3},
         {0x12, 0x34, 0xFF, 0xFE},
         {0x1234, 0x1234, -2, -2}},
        {"8-bit linear keeps the sign",
         {.encoding = 2},
         {0x7F, 0x80, 0x00},
         {32512, 32512, -32768, -32768, 0, 0}},
        {"16-bit stereo keeps left and right",
         {.encoding = 3, .channels = 2},
         Be16({100, -200, 300, -400}),
         {100, -200, 300, -400}},
        {"mu-law stereo", {.encoding = 1, .channels = 2}, {0x00, 0xFF}, {-32124, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedAu f(c.spec, c.data);
        // Requests half as many frames as expected samples, since each frame yields a left and a
        // right sample.
        EXPECT_EQ(f.Stream(0, int(c.expected.size() / 2)), c.expected);
    }
}

// Our expansion of every code against sox's decoding of the same AU file.
// sox delivers A-law on the 13-bit scale shifted by 3; ours is shifted by 2.
TEST(AuStream, CompandedCodesMatchSox) {
    Bytes codes(256);
    for (int i = 0; i < 256; ++i)
        codes[std::size_t(i)] = std::uint8_t(i);
    // Each pair holds an encoding and the factor that brings our sample to sox's scale: 1 for
    // mu-law and 2 for A-law.
    for (auto [encoding, soxScale] : {std::pair{1u, 1}, std::pair{27u, 2}}) {
        SCOPED_TRACE(encoding);
        LoadedAu f({.encoding = encoding}, codes);
        const V ours = f.Stream(0, 256);
        // sox turns the AU file into raw signed 16-bit little-endian mono, 512 bytes for the 256
        // one-byte codes.
        RunCommand("sox '" + f.path + "' -t raw -e signed -b 16 -L '" + (f.dir / "raw") + "'");
        const Bytes raw = ReadFile(f.dir / "raw");
        ASSERT_EQ(raw.size(), 512u);
        for (int i = 0; i < 256; ++i) {
            const int sox =
                std::int16_t(raw[std::size_t(2 * i)] | raw[std::size_t(2 * i + 1)] << 8);
            ASSERT_EQ(ours[std::size_t(2 * i)] * soxScale, sox) << "code " << i;
            ASSERT_EQ(ours[std::size_t(2 * i + 1)], ours[std::size_t(2 * i)]);
        }
    }
}

TEST(AuStream, PositionsFlagsAndTheEndOfTheData) {
    std::vector<std::int16_t> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[std::size_t(i)] = std::int16_t(i * 10);
    // Sample i holds i × 10, so a value names its frame: frame 10 gives 100, and position 98 × 4 =
    // 392 is frame 98.
    LoadedAu f({.encoding = 3}, Be16(ramp));
    // Output byte 40 is frame 10; a position inside a frame rounds down.
    EXPECT_EQ(f.Stream(40, 2), (V{100, 100, 110, 110}));
    EXPECT_EQ(f.Stream(42, 1), (V{100, 100}));
    // The last two frames, then silence past the data.
    EXPECT_EQ(f.Stream(98 * 4, 4), (V{980, 980, 990, 990, 0, 0, 0, 0}));
    // A position far past the 100 frames still returns 1 and delivers silence.
    EXPECT_EQ(f.Stream(1000 * 4, 1), (V{0, 0}));

    // With leftOnly or rightOnly set the buffer is left as it was.
    for (auto [left, right] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        char buf[16];
        std::memset(buf, 0x5A, sizeof buf);
        EXPECT_EQ(f.au.LoadStreamData(buf, 0, 16, left, right), 1);
        EXPECT_TRUE(std::all_of(buf, buf + 16, [](char c) { return c == 0x5A; }));
    }
    // The reader for the file's own format is not offered.
    char buf[8] = {};
    // Both overloads return 1 yet leave the zeroed buffer as zeros.
    EXPECT_EQ(f.au.LoadStreamDataGeneral(buf, 0, 8), 1);
    EXPECT_EQ(f.au.LoadStreamDataGeneral(buf, 0, 8, 0, 0), 1);
    EXPECT_TRUE(std::all_of(buf, buf + 8, [](char c) { return c == 0; }));
}

TEST(AuMinMax, ScansDeliveredSamplesAndRefusesSpansPastTheData) {
    // Stereo mu-law: left rises, right falls.
    Bytes data;
    // Frame i stores left code 0x80 + i % 16 and right code i % 16, so the codes repeat every 16
    // frames.
    for (int i = 0; i < 50; ++i) {
        data.push_back(std::uint8_t(0x80 + (i % 16)));
        data.push_back(std::uint8_t(i % 16));
    }
    LoadedAu f({.encoding = 1, .channels = 2}, data);
    int mn = 0, mx = 0;
    ASSERT_EQ(f.au.GetMinMaxData(0, 0, 16, mn, mx), 1);
    // Over frames 0..15 the left codes run from 0x80 to 0x8F; the scan must report 0x8F's
    // expansion as the minimum and 0x80's as the maximum.
    EXPECT_EQ(mn, CAuFormat::MuLawToLinear(0x8F));
    EXPECT_EQ(mx, CAuFormat::MuLawToLinear(0x80));
    // Right-channel frames 16..19 hold codes 0x00..0x03.
    ASSERT_EQ(f.au.GetMinMaxData(1, 16, 4, mn, mx), 1);
    EXPECT_EQ(mn, CAuFormat::MuLawToLinear(0x00));
    EXPECT_EQ(mx, CAuFormat::MuLawToLinear(0x03));
    // 45 + 5 ends exactly at frame 50, the end of the data, and is accepted; one frame more is
    // refused.
    EXPECT_EQ(f.au.GetMinMaxData(0, 45, 5, mn, mx), 1);
    EXPECT_EQ(f.au.GetMinMaxData(0, 45, 6, mn, mx), 0);
    // A negative start, an empty span and a count far past the data each return 0.
    EXPECT_EQ(f.au.GetMinMaxData(0, -1, 2, mn, mx), 0);
    EXPECT_EQ(f.au.GetMinMaxData(0, 0, 0, mn, mx), 0);
    EXPECT_EQ(f.au.GetMinMaxData(0, 0, 0x7FFFFFFF, mn, mx), 0);
}

TEST(AuPeaks, TableMatchesTheSamplesAndIsCached) {
    // Stereo A-law, 1000 frames: 3 complete blocks and a partial fourth.
    Bytes data(2000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 37 + i / 7);
    LoadedAu f({.encoding = 27, .channels = 2}, data);
    ASSERT_EQ(f.au.Load(nullptr, eFileLoadFull), 1);
    ASSERT_TRUE(f.au.HasPickData());
    // 52 bytes is 4 + 3 × 16, room for the three complete blocks only.
    EXPECT_EQ(fs::file_size(f.dir / "s.~pk"), 52u);
    for (int block = 0; block < 4; ++block) {
        const int frames = block < 3 ? 256 : 1000 - 768;
        for (int ch = 0; ch < 2; ++ch) {
            int mn, mx;
            ASSERT_EQ(f.au.GetMinMaxData(ch, block * 256, frames, mn, mx), 1);
            // Entry block × 2 + ch holds that block's min in column 0 and max in column 1. Each
            // must equal a direct scan of the same frames, including the 232-frame partial block.
            EXPECT_EQ(f.au.GetPickSample(block * 2 + ch, 0), mn) << block << "/" << ch;
            EXPECT_EQ(f.au.GetPickSample(block * 2 + ch, 1), mx) << block << "/" << ch;
        }
    }
    CAuFormat cached;
    ASSERT_EQ(cached.LoadHeader(f.path.c_str()), 1);
    ASSERT_EQ(cached.Load(nullptr, eFileLoadFull), 1);
    // A second object reading the same file gets identical peak data, and no second peak file
    // named s.1pk appears.
    EXPECT_EQ(cached.m_pPickData, f.au.m_pPickData);
    EXPECT_FALSE(fs::exists(f.dir / "s.1pk"));
}

TEST(AuRange, ViewsStreamTheirPartOfTheFile) {
    // 16-bit mono at 1000 Hz: sample i holds i, so a position names itself.
    std::vector<std::int16_t> ramp(2000);
    for (int i = 0; i < 2000; ++i)
        ramp[std::size_t(i)] = std::int16_t(i);
    // 2000 frames at 1000 Hz last 2 s, one frame per millisecond, so split points read as both
    // times and frame indices.
    LoadedAu f({.encoding = 3, .rate = 1000}, Be16(ramp));
    ASSERT_EQ(f.au.Load(nullptr, eFileLoadFull), 1);

    CAuFormat head, tail, part, whole;
    // A last argument of 1 keeps the part before the split and 0 the part after, giving 500 and
    // 1500 frames.
    head.SplitCopy(&f.au, 500, 1);
    tail.SplitCopy(&f.au, 500, 0);
    // 700 to 1300 keeps 600 frames, which is 1200 bytes at two bytes per mono frame.
    part.Copy(&f.au, 700, 1300);
    whole.Copy(&f.au);
    EXPECT_DOUBLE_EQ(head.GetPlayTime() + tail.GetPlayTime(), f.au.GetPlayTime());
    EXPECT_EQ(head.GetSampleCount(), 500);
    EXPECT_EQ(tail.GetSampleCount(), 1500);
    EXPECT_EQ(part.GetSampleCount(), 600);
    EXPECT_EQ(part.GetTotalBytes(), 1200);
    EXPECT_EQ(whole.m_nEncoding, 3);

    // Reads one four-byte output frame and returns its left sample, the view's first sample.
    auto first = [](CAuFormat& view) {
        char buf[4];
        EXPECT_EQ(view.LoadStreamData(buf, 0, 4, 0, 0), 1);
        return Sample16(buf, 0);
    };
    EXPECT_EQ(first(head), 0);
    EXPECT_EQ(first(tail), 500);
    EXPECT_EQ(first(part), 700);
    EXPECT_EQ(first(whole), 0);
    int mn, mx;
    // Positions are relative to the view, so tail frames 10..14 are source frames 510..514.
    ASSERT_EQ(tail.GetMinMaxData(0, 10, 5, mn, mx), 1);
    EXPECT_EQ(mn, 510);
    EXPECT_EQ(mx, 514);
    // Peak entries follow the range: the range from 700 ms starts with the
    // source's block 2 (whole blocks of the source's table).
    EXPECT_EQ(part.GetPickSample(0, 0), f.au.GetPickSample(2, 0));
}

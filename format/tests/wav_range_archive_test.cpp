/*
 * Tests how CWavePcmFormat makes range views of a loaded WAV and how it stores and reloads itself
 * through a platform::Archive. The source is a ramp file whose sample values give their own frame
 * number, so a view's offsets, peak entries and stream reads can be checked against plain
 * arithmetic. SplitCopy and Copy make views over one source; Serialize in Store mode writes an
 * object and in Load mode rebuilds one. Archive tests also cover the alternative-folder lookup for
 * a moved file and damaged byte streams, which must leave the archive failed.
 */
#include "caskel/WavePcmFormat.h"
#include "platform/ui.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// 16-bit stereo at 1000 Hz, frame i = (i, -i): easy to locate in a stream.
std::string MakeRamp(const TempDir& dir, int frames) {
    // Each frame is 4 bytes (two 16-bit samples), so at 1000 Hz the 4000-frame ramp used below is
    // 16000 bytes and 4 seconds long.
    std::vector<std::int16_t> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(std::int16_t(i));
        s.push_back(std::int16_t(-i));
    }
    const std::string path = dir / "ramp.wav";
    WriteFile(path, MakeWav({.rate = 1000}, Pcm16(s)));
    return path;
}

} // namespace

// SplitCopy with flag 1 gives the frames before the split and with flag 0 the frames from it on,
// so 1500 + 2500 must make up all 4000.
TEST(WavRange, SplitHeadAndTailCoverTheSource) {
    TempDir dir;
    CWavePcmFormat src;
    ASSERT_EQ(src.Load(MakeRamp(dir, 4000).c_str(), eFileLoadFull), 1);
    CWavePcmFormat head, tail;
    head.SplitCopy(&src, 1500, 1);
    tail.SplitCopy(&src, 1500, 0);
    EXPECT_DOUBLE_EQ(head.GetPlayTime() + tail.GetPlayTime(), src.GetPlayTime());
    EXPECT_EQ(head.m_nRangeOffset, src.m_nRangeOffset);
    // The tail begins 16000 - 10000 = 6000 bytes into the source, which is 1500 frames of 4 bytes.
    EXPECT_EQ(tail.m_nRangeOffset, src.GetTotalBytes() - tail.GetTotalBytes());
    EXPECT_EQ(head.GetSampleCount(), 1500);
    EXPECT_EQ(tail.GetSampleCount(), 2500);
    EXPECT_EQ(tail.m_nDataOffset, 44);
    // 1000 frames per second times 4 bytes per frame gives 4000.
    EXPECT_EQ(tail.m_WaveFormat.nAvgBytesPerSec, 4000u) << "own format record from the file";

    char buf[8];
    // The mode flags 1, 0 keep the left channel and zero the right, so samples 0 and 2 are the
    // left values of the tail's first two frames.
    ASSERT_EQ(tail.LoadStreamData(buf, 0, 8, 1, 0), 1);
    EXPECT_EQ(Sample16(buf, 0), 1500) << "the tail starts at the split";
    EXPECT_EQ(Sample16(buf, 2), 1501);

    // Tail table = the last entries of the source's table.
    const int tailEntries = tail.PickTableBytes(tail.GetSampleCount()) / 16;
    // GetPickSample's first argument counts two indexes per 16-byte entry, so the source offset is
    // 2 * (srcEntries - tailEntries).
    const int srcEntries = src.PickTableBytes(src.GetSampleCount()) / 16;
    for (int e = 0; e < tailEntries * 2; ++e)
        EXPECT_EQ(tail.GetPickSample(e, 1),
                  src.GetPickSample(e + 2 * (srcEntries - tailEntries), 1));
}

TEST(WavRange, CopyOfARangeReadsFromItsStart) {
    TempDir dir;
    CWavePcmFormat src;
    ASSERT_EQ(src.Load(MakeRamp(dir, 4000).c_str(), eFileLoadFull), 1);
    CWavePcmFormat part;
    // Copy takes a start and an end frame: frames 1024 to 2048 give 1024 frames, 4096 bytes and a
    // range offset of 1024 * 4.
    part.Copy(&src, 1024, 2048);
    EXPECT_DOUBLE_EQ(part.GetPlayTime(), 1.024);
    EXPECT_EQ(part.GetSampleCount(), 1024);
    EXPECT_EQ(part.GetTotalBytes(), 4096);
    EXPECT_EQ(part.m_nRangeOffset, 4096);
    // Entry of block 4 of the source (frames 1024..1279) is the view's first.
    EXPECT_EQ(part.GetPickSample(0, 1), 1279);
    // The second argument picks max (1) or min (0), and index 1 is the right channel, whose values
    // run from -1024 to -1279 in this block.
    EXPECT_EQ(part.GetPickSample(1, 0), -1279);
    char buf[4];
    // Byte position 4 is the view's frame 1, which is source frame 1025; channel 0 with gain 1.0
    // passes its left sample through unchanged.
    ASSERT_EQ(part.LoadChannelStreamData(buf, 4, 4, 0, 1.0, 1.0), 1);
    EXPECT_EQ(Sample16(buf, 0), 1025);

    // A range past the source's table copies what exists and zeros the rest.
    CWavePcmFormat beyond;
    // Frame 3000 falls in block 11 (frames 2816..3071), so the first entry's max is 3071.
    beyond.Copy(&src, 3000, 9000);
    EXPECT_EQ(beyond.GetPickSample(0, 1), 3071);
    // Index 20 is the view's entry 10, which is source block 21; that block starts at frame 5376,
    // past the source's 4000 frames.
    EXPECT_EQ(beyond.GetPickSample(2 * 10, 1), 0);

    CWavePcmFormat whole;
    whole.Copy(&src);
    EXPECT_EQ(whole.GetSampleCount(), src.GetSampleCount());
    const int tableInts = src.PickTableBytes(src.GetSampleCount()) / 4;
    ASSERT_GE(whole.m_pPickData.size(), std::size_t(tableInts));
    EXPECT_TRUE(std::equal(src.m_pPickData.begin(), src.m_pPickData.begin() + tableInts,
                           whole.m_pPickData.begin()));
    EXPECT_EQ(whole.m_nFormatKind, 1);
}

TEST(WavArchive, RoundTripAndDataOffsetDefault) {
    TempDir dir;
    CWavePcmFormat src;
    ASSERT_EQ(src.Load(MakeRamp(dir, 600).c_str(), eFileLoadFull), 1);
    // Zero here checks that storing writes the 44-byte default in its place.
    src.m_nDataOffset = 0;
    std::vector<std::uint8_t> bytes;
    platform::Archive out(bytes, platform::Archive::Mode::Store);
    src.Serialize(out);
    EXPECT_EQ(src.m_nDataOffset, 44) << "storing replaces an offset of 0 by 44";
    const std::size_t pathLength = src.GetFilePath().size();
    // The expected size counts the fixed fields, a 4-byte field and the path's bytes, and then two
    // 16-byte peak-table entries.
    EXPECT_EQ(bytes.size(), 5 * 4 + 2 + 8 + 4 + 4 + 4 + pathLength + 4 + 2 * 16);

    CWavePcmFormat back;
    platform::Archive in(bytes, platform::Archive::Mode::Load);
    back.Serialize(in);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(back.GetSampleCount(), 600);
    EXPECT_EQ(back.GetTotalBytes(), 2400);
    EXPECT_EQ(back.m_wBitsPerSample, 16);
    EXPECT_DOUBLE_EQ(back.GetPlayTime(), 0.6);
    EXPECT_EQ(back.m_nDataOffset, 44);
    EXPECT_EQ(back.GetFilePath(), src.GetFilePath());
    EXPECT_EQ(back.m_strFileName, "ramp.wav");
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(back.GetPickSample(e, 0), src.GetPickSample(e, 0));
    char buf[4];
    // Byte 400 is frame 100; with the flags 0, 1 the left sample is zeroed and the right keeps its
    // value of -100.
    ASSERT_EQ(back.LoadStreamData(buf, 400, 4, 0, 1), 1);
    EXPECT_EQ(Sample16(buf, 1), -100);
}

TEST(WavArchive, MissingFileTriesTheAlternativeFolder) {
    TempDir dir, other;
    CWavePcmFormat src;
    ASSERT_EQ(src.Load(MakeRamp(dir, 300).c_str(), eFileLoadFull), 1);
    std::vector<std::uint8_t> bytes;
    platform::Archive out(bytes, platform::Archive::Mode::Store);
    src.Serialize(out);
    // Moving the file makes the stored path invalid, so loading has to look in m_strAltFolder.
    std::filesystem::rename(dir / "ramp.wav", other / "ramp.wav");

    {
        platform::RecordingUi ui;
        CWavePcmFormat moved;
        // The trailing slash is needed because the expected path is the folder text followed
        // directly by the file name.
        moved.m_strAltFolder = other.path() + "/";
        platform::Archive in(bytes, platform::Archive::Mode::Load);
        moved.Serialize(in);
        EXPECT_EQ(moved.GetFilePath(), other / "ramp.wav");
        EXPECT_TRUE(ui.boxes.empty());
    }
    {
        platform::RecordingUi ui;
        CWavePcmFormat lost;
        lost.m_strAltFolder = dir.path() + "/gone/";
        platform::Archive in(bytes, platform::Archive::Mode::Load);
        lost.Serialize(in);
        ASSERT_EQ(ui.boxes.size(), 1u);
        // The message names the alternative path that was tried, not the stored one.
        EXPECT_EQ(ui.boxes[0].text, "Not exist audio file ( " + dir.path() + "/gone/ramp.wav )");
        EXPECT_FALSE(in.Failed()) << "loading goes on after the message";
        EXPECT_EQ(lost.GetSampleCount(), 300);
    }
}

TEST(WavArchive, DamagedArchivesFailWithoutHarm) {
    TempDir dir;
    CWavePcmFormat src;
    ASSERT_EQ(src.Load(MakeRamp(dir, 600).c_str(), eFileLoadFull), 1);
    std::vector<std::uint8_t> good;
    platform::Archive out(good, platform::Archive::Mode::Store);
    src.Serialize(out);
    // From the size formula above, the 4-byte field at this offset comes just before the path
    // bytes.
    const std::size_t pathAt = 5 * 4 + 2 + 8 + 4 + 4;

    std::vector<std::vector<std::uint8_t>> damaged;
    // The cuts end inside the first field, inside the path field and one byte short of the end.
    for (std::size_t cut : {std::size_t(3), pathAt + 2, good.size() - 1})
        damaged.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(cut));
    auto hugePath = good;
    // Setting the top byte of the 4-byte field before the path makes its value very large.
    hugePath[pathAt + 3] = 0x7F;
    damaged.push_back(hugePath);
    auto negativeTable = good;
    // This is the top byte of the 4-byte field just before the table entries, so its value becomes
    // negative.
    negativeTable[good.size() - 2 * 16 - 1] = 0x80;
    damaged.push_back(negativeTable);

    // Message boxes raised by the damaged loads are recorded and never shown.
    platform::RecordingUi quiet;
    for (auto& bytes : damaged) {
        CWavePcmFormat back;
        platform::Archive in(bytes, platform::Archive::Mode::Load);
        back.Serialize(in);
        EXPECT_TRUE(in.Failed());
    }
}

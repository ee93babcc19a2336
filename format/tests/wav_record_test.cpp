/*
 * Tests recording a WAV file with CWavePcmFormat: Open, SaveProperties, one or more SaveData
 * calls, then Close. The finished file must have the 44-byte canonical header with RIFF and data
 * sizes that match the bytes written. The header must also stay correct after each block, so a
 * reader can load the file before Close. Writes on an object that has no open file return 0.
 */
#include "caskel/WavePcmFormat.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

TEST(WavRecord, TwoBlocksGiveTheCanonicalLayout) {
    TempDir dir;
    const std::string path = dir / "rec.wav";
    std::vector<char> block(4096);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    {
        CWavePcmFormat rec;
        ASSERT_EQ(rec.Open(path.c_str(), 0), 1);
        ASSERT_EQ(rec.SaveProperties(2, 44100, 16), 1);
        // The data chunk header starts at 36: a 12-byte RIFF header, an 8-byte fmt chunk header
        // and a 16-byte fmt body.
        EXPECT_EQ(rec.m_nDataChunkPos, 36);
        ASSERT_EQ(rec.SaveData(block.data(), 4096), 1);
        ASSERT_EQ(rec.SaveData(block.data(), 4096), 1);
        // Two channels of 2 bytes at 44100 Hz make 176400 bytes per second; two blocks make 8192
        // bytes.
        EXPECT_DOUBLE_EQ(rec.GetPlayTime(), 8192.0 / 176400.0);
        ASSERT_EQ(rec.Close(), 1);
    }
    const Bytes b = ReadFile(path);
    // A 44-byte header plus 8192 data bytes gives 8236; the RIFF size field holds 8236 - 8.
    ASSERT_EQ(b.size(), 8236u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(LE32(b, 4), 8228u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(LE32(b, 16), 16u);
    EXPECT_EQ(LE16(b, 20), 1);
    EXPECT_EQ(LE16(b, 22), 2);
    EXPECT_EQ(LE32(b, 24), 44100u);
    EXPECT_EQ(LE32(b, 28), 176400u);
    EXPECT_EQ(LE16(b, 32), 4);
    EXPECT_EQ(LE16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(LE32(b, 40), 8192u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), b.begin() + 44,
                           [](char a, std::uint8_t c) { return std::uint8_t(a) == c; }));

    CWavePcmFormat back;
    ASSERT_EQ(back.Load(path.c_str(), eFileLoadFull), 1);
    // 8192 bytes divided by 4 bytes per frame gives 2048 frames.
    EXPECT_EQ(back.GetSampleCount(), 2048);
    EXPECT_DOUBLE_EQ(back.GetPlayTime(), 8192.0 / 176400.0);
}

TEST(WavRecord, FileIsReadableAfterEveryBlock) {
    // A recording cut off before Close (a crash) still loads with every
    // block written so far: the data header is kept current.
    TempDir dir;
    const std::string path = dir / "cut.wav";
    CWavePcmFormat rec;
    ASSERT_EQ(rec.Open(path.c_str(), 0), 1);
    // Mono 8-bit makes each byte one frame, so every 301-byte block adds 301 frames.
    ASSERT_EQ(rec.SaveProperties(1, 8000, 8), 1);
    char block[301];
    std::fill(std::begin(block), std::end(block), char(140));
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(rec.SaveData(block, 301), 1);
        CWavePcmFormat reader;
        // A second object reads the file while the recorder still has it open.
        ASSERT_EQ(reader.Load(path.c_str(), eFileLoadNoPick), 1) << "after block " << n;
        EXPECT_EQ(reader.GetTotalBytes(), 301 * n);
        EXPECT_EQ(reader.GetAudioChannels(), 1);
        EXPECT_EQ(reader.m_wBitsPerSample, 8);
    }
    rec.Close();
    const Bytes b = ReadFile(path);
    EXPECT_EQ(b.size(), 44u + 903u) << "no pad byte after the odd data size";
    // The RIFF size equals the file size minus the 8-byte RIFF header.
    EXPECT_EQ(LE32(b, 4), b.size() - 8);
}

TEST(WavRecord, WritingWithoutAnOpenFileFails) {
    CWavePcmFormat rec;
    char block[4] = {};
    EXPECT_EQ(rec.SaveProperties(2, 44100, 16), 0);
    EXPECT_EQ(rec.SaveData(block, 4), 0);
    // The failed SaveData leaves the byte count at zero.
    EXPECT_EQ(rec.GetTotalBytes(), 0);
    EXPECT_EQ(rec.Open("/nonexistent/dir/out.wav", 0), 0);
    EXPECT_EQ(rec.m_strErrorMessage, "File Open Failure.");
}

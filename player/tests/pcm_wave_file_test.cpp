/*
 * Tests for CPcmWaveFile on WAV images built by the fixture helpers: loading, format fields,
 * samples by channel and frame, saving, 8-bit storage with conversion to 16 bits and back, and
 * Load failures. In the failure test a RecordingUi collects any message boxes, so the test can
 * require that none appear.
 */
#include "PcmWaveFile.h"
#include "platform/ui.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

TEST(PcmWaveFile, LoadSaveAndSampleAccess) {
    TempDir dir;
    WriteFile(dir / "in.wav", MakeWav({.rate = 22050}, Pcm16({100, -200, 300, -400})));
    CPcmWaveFile wav;
    ASSERT_EQ(wav.Load(dir / "in.wav", 2), 1);
    EXPECT_EQ(wav.GetFrameCount(), 2);
    EXPECT_EQ(wav.m_nSampleRate, 22050);
    // The duration is data bytes over bytes per second: 8 / (22050 × 2 channels × 2 bytes) =
    // 8/88200 s.
    EXPECT_DOUBLE_EQ(wav.m_dDuration, 8.0 / 88200.0);
    // GetSample takes channel, then frame; frames are interleaved, so −200 is channel 1 of frame 0
    // and 300 is channel 0 of frame 1.
    EXPECT_EQ(wav.GetSample(1, 0), -200);
    EXPECT_EQ(wav.GetSample(0, 1), 300);
    EXPECT_EQ(wav.GetSample(0, 2), 0) << "past the end";
    wav.SetSample(1, 1, 1234);
    ASSERT_EQ(wav.Save(dir / "out.wav"), 1);
    EXPECT_EQ(ReadFile(dir / "out.wav"), MakeWav({.rate = 22050}, Pcm16({100, -200, 300, 1234})));
}

TEST(PcmWaveFile, EightBitSamplesAndBitChanges) {
    CPcmWaveFile wav;
    wav.SetFormat(1, 8, 8000, 6);
    EXPECT_EQ(wav.GetDataSize(), 6);
    // Values and their stored bytes, both ways.
    const int values[] = {0, 1, 127, 128, -1, -127};
    // Each stored byte is 128 minus the value, so 1 → 127 and −1 → 129, and GetSample turns it
    // back into the value.
    const std::uint8_t stored[] = {128, 127, 1, 0, 129, 255};
    for (int i = 0; i < 6; ++i) {
        wav.SetSample(0, i, values[i]);
        EXPECT_EQ(std::uint8_t(wav.GetData()[i]), stored[i]) << values[i];
        EXPECT_EQ(wav.GetSample(0, i), values[i]);
    }
    // Widening works from the stored byte as (byte − 128) × 256, so the 128 stored as 0 becomes
    // −32768 and the −127 stored as 255 becomes 127 × 256.
    wav.ChangeBits(16);
    EXPECT_EQ(wav.GetDataSize(), 12);
    EXPECT_EQ(wav.m_WaveFormat.nBlockAlign, 2);
    EXPECT_EQ(wav.m_WaveFormat.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(wav.GetSample(0, 0), 0);
    EXPECT_EQ(wav.GetSample(0, 3), -32768);
    EXPECT_EQ(wav.GetSample(0, 5), 127 * 256);
    wav.ChangeBits(8);
    EXPECT_EQ(wav.GetDataSize(), 6);
    EXPECT_EQ(std::uint8_t(wav.GetData()[0]), 128);
    // GetMaxValue(bits) is 2^bits − 1; at 32 bits it must give 0xFFFFFFFF and not wrap to 0.
    EXPECT_EQ(wav.GetMaxValue(0), 255u);
    EXPECT_EQ(wav.GetMaxValue(32), 0xFFFFFFFFu);
}

TEST(PcmWaveFile, FailuresAndTheirMessages) {
    TempDir dir;
    platform::RecordingUi ui;
    CPcmWaveFile wav;
    EXPECT_EQ(wav.Load(dir / "missing.wav", 2), 0);
    EXPECT_EQ(wav.m_strErrorMessage, "File Open Failure.");

    // A 12-byte fmt chunk is shorter than the 16-byte PCM format.
    WriteFile(dir / "short.wav", MakeWav({.fmtSize = 12}, Bytes(8)));
    CPcmWaveFile shortFmt;
    EXPECT_EQ(shortFmt.Load(dir / "short.wav", 2), 0);
    EXPECT_EQ(shortFmt.m_strErrorMessage, "");
    EXPECT_TRUE(ui.boxes.empty()) << "a short fmt chunk fails without a message";

    // A data size past the end of the file: the bytes that are there, with
    // no memory sized by the claim.
    WriteFile(dir / "big.wav", MakeWav({.dataSize = 0x7FFFFFF0}, Bytes(8)));
    CPcmWaveFile big;
    EXPECT_EQ(big.Load(dir / "big.wav", 2), 1);
    EXPECT_EQ(big.GetDataSize(), 8);
    EXPECT_EQ(big.GetFrameCount(), 2);
    // After a mode-1 Load of the same file, the size reported is still 8, not the claimed
    // 0x7FFFFFF0.
    EXPECT_EQ(big.Load(dir / "big.wav", 1), 1) << "locating the data reads nothing";
    EXPECT_EQ(big.GetDataSize(), 8);

    WriteFile(dir / "nodata.wav", MakeWav({.withData = false}, Bytes()));
    CPcmWaveFile noData;
    EXPECT_EQ(noData.Load(dir / "nodata.wav", 2), 0);
    EXPECT_TRUE(ui.boxes.empty()) << "a missing chunk has no text to show";
}

/*
 * Checks how CWavePcmFormat reads WAV headers: the properties a canonical file yields, the data
 * offset when other chunks come first, and a table of one-fault files with the result, sizes and
 * message each must give. It also covers a missing path and named pipes, where every format class
 * must fail Load without blocking. Each test writes its files into its own temporary folder with
 * the wav_fixtures helpers.
 */
#include "caskel/AuFormat.h"
#include "caskel/MP3Format.h"
#include "caskel/WavePcmFormat.h"
#include "platform/ui.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

namespace {

// Frame i holds i × 10 on the left and -i × 10 on the right, so any value shows which frame it
// came from.
Bytes Frames16(int frames) {
    std::vector<std::int16_t> s;
    for (int i = 0; i < frames; ++i) {
        s.push_back(std::int16_t(i * 10));
        s.push_back(std::int16_t(-i * 10));
    }
    return Pcm16(s);
}

} // namespace

TEST(WavLoad, CanonicalStereoFileFillsEveryProperty) {
    TempDir dir;
    const std::string path = dir / "tone.wav";
    WriteFile(path, MakeWav({}, Frames16(1000)));
    CWavePcmFormat wav;
    // eFileLoadNoPick loads the header without building a pick table.
    ASSERT_EQ(wav.Load(path.c_str(), eFileLoadNoPick), 1);
    EXPECT_EQ(wav.GetSampleCount(), 1000);
    EXPECT_EQ(wav.GetTotalBytes(), 4000);
    EXPECT_EQ(wav.GetAudioChannels(), 2);
    EXPECT_EQ(wav.GetSamplingRate(), 44100);
    EXPECT_EQ(wav.GetBytesPerSample(), 2);
    EXPECT_EQ(wav.GetResolution(), 2);
    EXPECT_EQ(wav.m_wBitsPerSample, 16);
    // 44100 frames a second at 4 bytes a frame is 176400 bytes a second.
    EXPECT_DOUBLE_EQ(wav.GetPlayTime(), 4000.0 / 176400.0);
    // 12 bytes of RIFF header, a 24-byte fmt chunk and an 8-byte data header.
    EXPECT_EQ(wav.m_nDataOffset, 44);
    EXPECT_EQ(wav.m_nFormatKind, 1);
    EXPECT_EQ(wav.GetFilePath(), path);
    EXPECT_EQ(wav.m_strFileName, "tone.wav");
    EXPECT_FALSE(wav.HasPickData());
    EXPECT_EQ(wav.m_hmmio, nullptr) << "Load closes the file";
}

TEST(WavLoad, MaxValueByResolution) {
    TempDir dir;
    WriteFile(dir / "u8.wav", MakeWav({.channels = 1, .bits = 8}, Bytes(10, 128)));
    CWavePcmFormat wav;
    ASSERT_EQ(wav.Load((dir / "u8.wav").c_str(), eFileLoadNoPick), 1);
    EXPECT_EQ(wav.GetMaxValue(0), 255u);
    EXPECT_EQ(wav.GetMaxValue(16), 65535u);
    EXPECT_EQ(wav.GetMaxValue(32), 4294967295u);
    // Widths other than 16 and 32, such as 24, are expected to give the 8-bit maximum.
    EXPECT_EQ(wav.GetMaxValue(24), 255u);
    EXPECT_EQ(wav.GetResolution(), 1);
}

TEST(WavLoad, OtherLoadTypesChangeNothing) {
    TempDir dir;
    WriteFile(dir / "a.wav", MakeWav({}, Frames16(10)));
    CWavePcmFormat wav;
    // Both values lie outside the named load types; Load is expected to return 1 yet record no
    // path and no samples.
    EXPECT_EQ(wav.Load((dir / "a.wav").c_str(), E_FilelodeType(0)), 1);
    EXPECT_EQ(wav.Load((dir / "a.wav").c_str(), E_FilelodeType(5)), 1);
    EXPECT_EQ(wav.GetSampleCount(), 0);
    EXPECT_EQ(wav.GetFilePath(), "");
    EXPECT_EQ(wav.m_hmmio, nullptr);
}

TEST(WavLoad, DataChunkAfterOtherChunksHasItsTrueOffset) {
    TempDir dir;
    // An 18-byte fmt and an odd LIST payload (19 bytes and a pad byte) put
    // the data at 12 + 26 + 28 + 8 = 74, which is not a multiple of 4.
    Bytes list = MakeChunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 7, 0, 0, 0, 'c',
                                         'o', 'm', 'm', 'e', 'n', 't'});
    WriteFile(dir / "list.wav", MakeWav({.fmtSize = 18, .chunkBeforeData = list}, Frames16(300)));
    CWavePcmFormat wav;
    ASSERT_EQ(wav.Load((dir / "list.wav").c_str(), eFileLoadFull), 1);
    EXPECT_EQ(wav.m_nDataOffset, 74);
    EXPECT_EQ(wav.GetSampleCount(), 300);

    // Every reader starts on the first frame.
    char buf[16];
    // Byte position 4 is one stereo frame in, so the expected values come from frame 1 (10, -10)
    // and frame 2 (20, -20).
    ASSERT_EQ(wav.LoadStreamData(buf, 4, 8, 1, 0), 1);
    EXPECT_EQ(Sample16(buf, 0), 10);
    EXPECT_EQ(Sample16(buf, 1), 0);
    ASSERT_EQ(wav.LoadChannelStreamData(buf, 4, 8, 1, 1.0, 0.5), 1);
    EXPECT_EQ(Sample16(buf, 0), -10);
    EXPECT_EQ(Sample16(buf, 1), -5);
    EXPECT_EQ(Sample16(buf, 2), -20);
    int mn = 0, mx = 0;
    ASSERT_EQ(wav.GetMinMaxData(0, 0, 300, mn, mx), 1);
    EXPECT_EQ(mn, 0);
    // Channel 0 runs from 0 to 299 × 10 = 2990 over 300 frames.
    EXPECT_EQ(mx, 2990);
    // Block 0 ends at frame 255, so its maximum is 255 × 10.
    EXPECT_EQ(wav.GetPickSample(0, 1), 2550) << "block 0, channel 0, max";
}

// Input that is malformed in one way each: the result, and what the object
// then reports.
TEST(WavLoad, MalformedInputTable) {
    const Bytes pcm = Frames16(8); // 32 bytes
    // Takes the bytes by value and keeps the first n.
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    struct Case {
        const char* name;
        Bytes file;
        // Sizes behind the cuts: 30 bytes is 12 + 8 + 10, inside the 16-byte fmt record; 34 is 12
        // + 8 + 14, just before the bits field; 44 + 13 leaves 13 data bytes, three whole 4-byte
        // frames.
        int result;
        int totalBytes;
        int samples;
        // The expected m_strErrorMessage, empty where the load must set none.
        std::string message;
    } cases[] = {
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, 0, 0, 0, ""},
        {"empty file", Bytes{}, 0, 0, 0, ""},
        {"other RIFF form",
         [] {
             auto b = MakeWav({}, Bytes(32));
             b[8] = 'A';
             return b;
         }(),
         0, 0, 0, ""},
        {"fmt under 14 bytes", MakeWav({.fmtSize = 12}, pcm), 0, 0, 0, ""},
        {"non-PCM tag", MakeWav({.tag = 3}, pcm), 0, 0, 0, ""},
        {"zero channels", MakeWav({.channels = 0, .blockAlign = 4}, pcm), 0, 0, 0, ""},
        {"zero block align", MakeWav({.blockAlign = 0}, pcm), 0, 0, 0, ""},
        {"block align not whole samples", MakeWav({.blockAlign = 3}, pcm), 0, 0, 0, ""},
        {"24-bit samples", MakeWav({.bits = 24}, Bytes(48)), 0, 0, 0, ""},
        {"zero rate", MakeWav({.rate = 0}, pcm), 0, 0, 0, ""},
        {"six channels", MakeWav({.channels = 6}, Bytes(48)), 0, 0, 0,
         "Only mono and stereo sounds can be played; this file has 6 channels."},
        {"zero average rate", MakeWav({.avgBytes = 0}, pcm), 0, 0, 0, ""},
        {"no data chunk", MakeWav({.withData = false}, pcm), 0, 0, 0, ""},
        {"cut inside format record", cut(MakeWav({}, pcm), 30), 0, 0, 0,
         "Wave Format Read Failure."},
        {"cut before bits field", cut(MakeWav({}, pcm), 34), 0, 0, 0, "Data Read Failure."},
        // Loadable with what the file holds.
        {"data size past end of file", MakeWav({.dataSize = 1000}, pcm), 1, 32, 8, ""},
        {"data size near 2^32", MakeWav({.dataSize = 0xFFFFFFF0u}, pcm), 1, 32, 8, ""},
        {"cut inside data", cut(MakeWav({}, pcm), 44 + 13), 1, 13, 3, ""},
        {"odd data size", MakeWav({}, cut(pcm, 17)), 1, 17, 4, ""},
        {"14-byte fmt record", MakeWav({.fmtSize = 14}, pcm), 1, 32, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "bad.wav", c.file);
        // Each case must give the same outcome whether or not a pick table is requested.
        for (E_FilelodeType type : {eFileLoadNoPick, eFileLoadFull}) {
            CWavePcmFormat wav;
            EXPECT_EQ(wav.Load((dir / "bad.wav").c_str(), type), c.result);
            EXPECT_EQ(wav.GetTotalBytes(), c.totalBytes);
            EXPECT_EQ(wav.GetSampleCount(), c.samples);
            EXPECT_EQ(wav.m_strErrorMessage, c.message);
            if (c.result) {
                // Every loadable case, the 14-byte fmt record included, is expected to report 16
                // bits.
                EXPECT_EQ(wav.m_wBitsPerSample, 16);
                char buf[64] = {};
                // Reads all whole frames: 13 bytes rounds down to 12.
                EXPECT_EQ(wav.LoadStreamData(buf, 0, c.totalBytes / 4 * 4, 0, 0), 1);
            }
        }
    }
}

TEST(WavLoad, MissingFileReportsOpenFailure) {
    CWavePcmFormat wav;
    EXPECT_EQ(wav.Load("/nonexistent/x.wav", eFileLoadFull), 0);
    EXPECT_EQ(wav.m_strErrorMessage, "File Open Failure.");
    // The file name is split from the path even though opening failed.
    EXPECT_EQ(wav.m_strFileName, "x.wav");
    char buf[4];
    EXPECT_EQ(wav.LoadStreamData(buf, 0, 4, 0, 0), 0) << "readers fail when the file cannot open";
}

// A FIFO under a sound file's name is refused at once by every format (it used
// to hang the program that opened it, waiting for a writer).
TEST(SoundFiles, FifosAreRefusedWithoutWaiting) {
    TempDir dir;
    platform::RecordingUi ui; // the AU and MP3 readers say "File Open Failure."
    for (const char* name : {"x.wav", "x.au", "x.mp3"}) {
        const std::string path = dir / name;
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        std::unique_ptr<CAudioFormat> format;
        // The class is picked by extension, so each path goes to its own format's Load.
        if (std::string(name).ends_with(".wav"))
            format = std::make_unique<CWavePcmFormat>();
        else if (std::string(name).ends_with(".au"))
            format = std::make_unique<CAuFormat>();
        else
            format = std::make_unique<CMP3Format>();
        EXPECT_EQ(format->Load(path.c_str(), eFileLoadFull), 0) << name;
    }
}

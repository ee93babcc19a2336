// The shared WAV layer: headers parsed from bytes, the headers writers put
// before their samples, and their size fields, checked against sox.
#include "platform/wav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace platform;

namespace {

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void Spit(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Collects the command's output in 256-byte pieces. If popen fails the result is empty, so each
// find below fails and the empty output is shown.
std::string Shell(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

} // namespace

// The headers the writers use read back through the parser, and sox reads
// the files they start with the stated format and length.
TEST(Wav, WrittenHeadersReadBackAndSoxAgrees) {
    using Fmt = WavWriteFormat::Fmt;
    struct Case {
        WavWriteFormat format;
        std::size_t headerBytes;
        const char* soxEncoding;
    } cases[] = {
        {{.tag = kWaveFormatPcm, .channels = 2, .rate = 44100, .bits = 16},
         44,
         "16-bit Signed Integer PCM"},
        {{.tag = kWaveFormatFloat,
          .channels = 2,
          .rate = 48000,
          .bits = 32,
          .fmt = Fmt::WithCbSize,
          .fact = true,
          .factValue = 0},
         58,
         "32-bit Floating Point PCM"},
        {{.tag = kWaveFormatPcm,
          .channels = 4,
          .rate = 22050,
          .bits = 16,
          .fmt = Fmt::Extensible,
          .channelMask = 0x33},
         68,
         "16-bit Signed Integer PCM"},
    };
    for (const Case& c : cases) {
        const std::uint32_t frames = 1001;
        // For example, 1001 frames x 2 channels x 2 bytes = 4004 bytes.
        const std::uint32_t dataBytes = frames * c.format.channels * c.format.bits / 8;
        WavHeaderBytes h = MakeWavHeader(c.format, 0);
        ASSERT_EQ(h.bytes.size(), c.headerBytes);
        EXPECT_EQ(h.DataOffset(), c.headerBytes);
        h.SetSizes(dataBytes);
        std::vector<std::uint8_t> file = h.bytes;
        // Zero samples are added so the declared sizes match the file's length.
        file.resize(file.size() + dataBytes, 0);

        WavHeader parsed;
        ASSERT_EQ(ReadWavHeader(file, parsed), WavStatus::Ok);
        EXPECT_EQ(parsed.format.sampleTag, c.format.tag);
        EXPECT_EQ(parsed.format.extensible, c.format.fmt == Fmt::Extensible);
        EXPECT_EQ(parsed.format.channels, c.format.channels);
        EXPECT_EQ(parsed.format.rate, c.format.rate);
        EXPECT_EQ(parsed.format.bits, c.format.bits);
        EXPECT_EQ(parsed.format.blockAlign, c.format.channels * c.format.bits / 8);
        EXPECT_EQ(parsed.dataOffset, std::int64_t(c.headerBytes));
        EXPECT_EQ(parsed.dataBytes, dataBytes);
        if (c.format.fmt == Fmt::Extensible) {
            EXPECT_EQ(parsed.format.channelMask, 0x33u);
        }

        const std::string path = TempPath("wav_header_case.wav");
        Spit(path, file);
        // The path is quoted, and stderr is merged in, so a complaint from soxi appears in the
        // failure message.
        const std::string info = Shell("soxi '" + path + "' 2>&1");
        EXPECT_NE(info.find(c.soxEncoding), std::string::npos) << info;
        // soxi counts samples per channel, so this is the frame count.
        EXPECT_NE(info.find(std::to_string(frames) + " samples"), std::string::npos) << info;
        EXPECT_NE(info.find("Channels       : " + std::to_string(c.format.channels)),
                  std::string::npos)
            << info;
        std::filesystem::remove(path);
    }
}

// Patching the sizes of a header in a file, as a recording grows.
TEST(Wav, PatchedSizesFollowTheData) {
    const std::string path = TempPath("wav_patch.wav");
    auto f = RiffFile::Open(path, true);
    ASSERT_TRUE(f);
    const WavHeaderBytes h = MakeWavHeader({.channels = 1, .rate = 8000, .bits = 8}, 0);
    ASSERT_EQ(f->Write(h.bytes.data(), 44), 44);
    const std::uint8_t samples[5] = {128, 130, 126, 128, 255};
    ASSERT_EQ(f->Write(samples, 5), 5);
    // Rewrites the header's size fields for 5 data bytes. The position is restored to 49
    // afterwards.
    ASSERT_TRUE(PatchWavSizes(*f, h, 5));
    EXPECT_EQ(f->Position(), 49) << "the position is kept";
    WavHeader parsed;
    ASSERT_EQ(ReadWavHeader(*f, parsed), WavStatus::Ok);
    EXPECT_EQ(parsed.dataSizeField, 5u);
    EXPECT_EQ(f->Size(), 49);
    std::uint8_t riff[4];
    f->Seek(4, RiffFile::Whence::Begin);
    ASSERT_EQ(f->Read(riff, 4), 4);
    // 49 - 8 = 41. The odd data size of 5 gets no pad byte, and the file stays 49 bytes.
    EXPECT_EQ(riff[0], 41) << "file length - 8, with no pad byte";
    f->Close();
    std::filesystem::remove(path);
}

// The steps a header can stop at, and the extensible form's sub-format.
TEST(Wav, ParseStopsAtTheFirstMissingPiece) {
    const std::vector<std::uint8_t> good = MakeWavHeader({}, 0).bytes;
    WavHeader h;
    // An empty buffer fails at the first check.
    EXPECT_EQ(ReadWavHeader(std::span<const std::uint8_t>(), h), WavStatus::NoRiff);
    std::vector<std::uint8_t> noData(good.begin(), good.begin() + 36);
    // 36 bytes hold the RIFF header and the whole 16-byte fmt chunk but no data header, so the
    // format is already filled in.
    EXPECT_EQ(ReadWavHeader(noData, h), WavStatus::NoData);
    EXPECT_EQ(h.format.channels, 2) << "the format is read before the data is missed";
    // 30 bytes end partway through the fmt payload.
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + 30);
    EXPECT_EQ(ReadWavHeader(cut, h), WavStatus::FmtUnreadable);
    std::vector<std::uint8_t> shortFmt = good;
    // Offset 16 is the fmt chunk's size field; 12 is smaller than the 16 basic bytes.
    shortFmt[16] = 12;
    EXPECT_EQ(ReadWavHeader(shortFmt, h), WavStatus::ShortFmt);
    std::vector<std::uint8_t> noFmt = good;
    // Chunk ids are matched by case, so "Fmt " is not "fmt ".
    noFmt[12] = 'F';
    EXPECT_EQ(ReadWavHeader(noFmt, h), WavStatus::NoFmt);

    // The extensible record's sub-format names the samples; a record cut
    // before it names none.
    std::vector<std::uint8_t> ext =
        MakeWavHeader({.fmt = WavWriteFormat::Fmt::Extensible, .channelMask = 3}, 0).bytes;
    ASSERT_EQ(ReadWavHeader(ext, h), WavStatus::Ok);
    EXPECT_TRUE(h.format.IsPcm());
    EXPECT_EQ(h.format.channelMask, 3u);
    // Offset 44 is the first byte of the sub-format, which becomes sampleTag.
    ext[20 + 24] = 0x55;
    ASSERT_EQ(ReadWavHeader(ext, h), WavStatus::Ok);
    EXPECT_EQ(h.format.sampleTag, 0x55);
    EXPECT_FALSE(h.format.IsPcm());
    // Removes the 16 sub-format bytes at 44..59.
    ext.erase(ext.begin() + 20 + 24, ext.begin() + 20 + 40);
    ext[16] = 24; // a 24-byte record: cbSize 22 but no sub-format
    ASSERT_EQ(ReadWavHeader(ext, h), WavStatus::Ok);
    EXPECT_TRUE(h.format.extensible);
    EXPECT_EQ(h.format.sampleTag, 0);
}

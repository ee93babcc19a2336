// Interoperability with sox, an outside reader and writer of WAV files.
#include "caskel/WavePcmFormat.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

// Wraps a path in single quotes so the shell passes it as one word.
std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

} // namespace

TEST(SoxInterop, SoxReadsWhatWeWrite) {
    struct Case {
        // blocks counts the 4000-byte SaveData calls made for the case.
        int channels, rate, bits, blocks;
    } cases[] = {{2, 44100, 16, 3}, {1, 22050, 16, 2}, {1, 8000, 8, 5}, {2, 11025, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + "ch " + std::to_string(c.bits) + "bit");
        TempDir dir;
        const std::string path = dir / "ours.wav";
        CWavePcmFormat rec;
        // Writing goes Open, SaveProperties, SaveData as often as needed, then Close.
        ASSERT_EQ(rec.Open(path.c_str(), 0), 1);
        ASSERT_EQ(rec.SaveProperties(c.channels, c.rate, c.bits), 1);
        std::vector<char> block(4000);
        // i × 31 + 7 gives neighbouring bytes different values, so a shifted or dropped byte
        // changes the comparison.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = char(i * 31 + 7);
        for (int b = 0; b < c.blocks; ++b)
            ASSERT_EQ(rec.SaveData(block.data(), int(block.size())), 1);
        rec.Close();

        std::string query;
        // soxi prints one value per option, so the answers arrive in the order the stream reads
        // them below.
        for (const char* option : {"-r", "-c", "-b", "-s", "-t"})
            query += std::string("soxi ") + option + " " + Quote(path) + "; ";
        std::istringstream info(RunCommand(query));
        int rate = 0, channels = 0, bits = 0;
        long samples = 0;
        std::string type;
        info >> rate >> channels >> bits >> samples >> type;
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(bits, c.bits);
        // soxi -s counts samples per channel: 3 blocks of 4000 bytes at 16-bit stereo give 12000 /
        // 2 / 2 = 3000.
        EXPECT_EQ(samples, long(block.size()) * c.blocks / (c.bits / 8) / c.channels);
        EXPECT_EQ(type, "wav");
        // sox's decoding of the data is the bytes we wrote.
        const Bytes raw = [&] {
            RunCommand("sox " + Quote(path) + " -t raw " + Quote(dir / "raw.bin"));
            return ReadFile(dir / "raw.bin");
        }();
        ASSERT_EQ(raw.size(), block.size() * std::size_t(c.blocks));
        EXPECT_TRUE(std::equal(block.begin(), block.end(), raw.begin(),
                               [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }));
    }
}

// Files made by sox load and stream to the samples sox itself decodes.
TEST(SoxInterop, WeStreamWhatSoxWrites) {
    struct Case {
        int channels, bits;
        bool listChunk;
    } cases[] = {{1, 8, false}, {2, 8, false}, {1, 16, false}, {2, 16, false}, {2, 16, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + "ch " + std::to_string(c.bits) + "bit" +
                     (c.listChunk ? " +LIST" : ""));
        TempDir dir;
        std::string path = dir / "sox.wav";
        // 8-bit WAV samples are unsigned and 16-bit ones are signed, so sox is told the encoding
        // each width uses.
        const std::string encoding = c.bits == 8 ? "-e unsigned-integer" : "-e signed-integer";
        RunCommand("sox -n -r 22050 -b " + std::to_string(c.bits) + " " + encoding + " -c " +
                   std::to_string(c.channels) + " " + Quote(path) +
                   " synth 0.37 sine 440 sine 1234 vol 0.9");
        // sox's own decoding of the file, in the file's encoding.
        RunCommand("sox " + Quote(path) + " -t raw " + Quote(dir / "ref.raw"));
        const Bytes raw = ReadFile(dir / "ref.raw");

        if (c.listChunk) {
            // Put an INFO list between "fmt " and "data", as tagging tools do.
            Bytes wav = ReadFile(path);
            // The 12-byte RIFF header, the 8-byte fmt chunk header and the fmt size stored at
            // offset 16 give where the chunk after fmt begins; the assertion checks that it is
            // data.
            const std::size_t dataAt = 12 + 8 + LE32(wav, 16);
            ASSERT_EQ(std::string(wav.begin() + std::ptrdiff_t(dataAt),
                                  wav.begin() + std::ptrdiff_t(dataAt) + 4),
                      "data");
            // An INFO list with one ISFT entry of 5 bytes; its 17-byte payload gets a pad byte
            // from MakeChunk.
            Bytes list = MakeChunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0,
                                                 't', 'e', 's', 't', 0});
            wav.insert(wav.begin() + std::ptrdiff_t(dataAt), list.begin(), list.end());
            // The RIFF size counts everything after its own 8 bytes, so it must grow by the
            // inserted chunk.
            const std::uint32_t riff = std::uint32_t(wav.size() - 8);
            std::memcpy(&wav[4], &riff, 4);
            WriteFile(path, wav);
            RunCommand("soxi " + Quote(path)); // still a valid file to sox
        }

        CWavePcmFormat wav;
        ASSERT_EQ(wav.Load(path.c_str(), eFileLoadFull), 1);
        const int bytes = c.bits / 8;
        const int frames = int(raw.size()) / bytes / c.channels;
        ASSERT_EQ(wav.GetSampleCount(), frames);
        ASSERT_EQ(wav.GetTotalBytes(), int(raw.size()));
        EXPECT_EQ(wav.GetSamplingRate(), 22050);

        // Turns sox's raw bytes into 16-bit values: 8-bit bytes lose their 128 bias and are scaled
        // by 256, so 200 becomes 18432, and 16-bit pairs are read little-endian.
        auto source = [&](int frame, int ch) -> int {
            const std::size_t at = std::size_t((frame * c.channels + ch) * bytes);
            return bytes == 1 ? (int(raw[at]) - 128) * 256
                              : std::int16_t(std::uint16_t(raw[at] | raw[at + 1] << 8));
        };
        // The whole sound as 16-bit stereo, in player-sized pieces.
        const int usable = frames / 4 * 4; // 8-bit mono moves in 4-frame steps
        std::vector<char> out(std::size_t(usable) * 4);
        const int piece = 4096;
        for (int pos = 0; pos < int(out.size()); pos += piece) {
            const int len = std::min(piece, int(out.size()) - pos);
            // With these arguments, mono is expected on both sides, and stereo is expected as
            // silence on the left with channel 1 on the right.
            if (c.channels == 1)
                ASSERT_EQ(wav.LoadStreamData(out.data() + pos, pos, len, 0, 0), 1);
            else
                ASSERT_EQ(wav.LoadStreamData(out.data() + pos, pos, len, 0, 1), 1);
        }
        for (int i = 0; i < usable; ++i) {
            const int left = Sample16(out.data(), 2 * i), right = Sample16(out.data(), 2 * i + 1);
            if (c.channels == 1) {
                ASSERT_EQ(left, source(i, 0)) << "frame " << i;
                ASSERT_EQ(right, source(i, 0)) << "frame " << i;
            } else {
                ASSERT_EQ(left, 0) << "frame " << i;
                ASSERT_EQ(right, source(i, 1)) << "frame " << i;
            }
        }
        // Peaks of the first block against the decoded samples.
        int mn = 999999, mx = -999999;
        for (int i = 0; i < 256; ++i) {
            // 8-bit picks are expected in 8-bit units with the sign turned, so the byte 200 gives
            // -72.
            const int v = bytes == 1 ? -source(i, 0) / 256 : source(i, 0);
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        EXPECT_EQ(wav.GetPickSample(0, 0), mn);
        EXPECT_EQ(wav.GetPickSample(0, 1), mx);
    }
}

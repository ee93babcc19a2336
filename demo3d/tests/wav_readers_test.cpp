// Every WAV reader of the bundle on one table of files: the format library,
// the wizard's whole-file reader, the sound players (from the file and from
// its bytes) and `ventrel --render`. Each must take or refuse a file alike, and
// the samples the readers hand back are those sox decodes.
#include "PcmWaveFile.h"
#include "Render.h"
#include "caskel/WavePcmFormat.h"
#include "platform/sound.h"
#include "platform/ui.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// "RIFF" size "WAVE" and the chunks as given.
Bytes Riff(const Bytes& chunks) {
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, std::uint32_t(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    return Cat({b, chunks});
}
// A "data" chunk header claiming size, followed by pcm as it is.
Bytes DataChunk(const Bytes& pcm, std::uint32_t size) {
    Bytes b = {'d', 'a', 't', 'a'};
    Put32(b, size);
    return Cat({b, pcm});
}
// The 16-byte record.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, 44100);
    Put32(b, 44100u * channels * bits / 8);
    Put16(b, std::uint16_t(channels * bits / 8));
    Put16(b, bits);
    return b;
}
// The extensible record naming subTag (PCM 1, float 3) as its sub-format.
Bytes Extensible(std::uint16_t subTag, std::uint16_t channels, std::uint16_t bits) {
    Bytes b = Fmt(0xFFFE, channels, bits);
    Put16(b, 22);
    Put16(b, bits);
    Put32(b, channels == 2 ? 3 : 4);
    Put16(b, subTag);
    b.insert(b.end(),
             {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return b;
}

// 16-bit stereo noise, the same every time.
Bytes Noise(int frames) {
    std::vector<std::int16_t> s(std::size_t(frames) * 2);
    unsigned seed = 7;
    for (auto& v : s) {
        seed = seed * 1103515245u + 12345u;
        v = std::int16_t(int(seed >> 16 & 0x7FFF) - 0x4000);
    }
    return Pcm16(s);
}

struct Fixture {
    const char* name;
    Bytes file;
    bool accepted;
    Bytes samples; // what every reader that takes the file must deliver
};

std::vector<Fixture> Fixtures() {
    const Bytes pcm = Noise(3000);
    const Bytes fmt = MakeChunk("fmt ", Fmt(1, 2, 16));
    Bytes floats(3000 * 8, 0);
    const Bytes odd = MakeChunk("junk", Bytes{1, 2, 3});
    Bytes list = MakeChunk("LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 'n',
                                         'o', 'i', 's', 'e', 0});
    const Bytes head(pcm.begin(), pcm.begin() + 4 * 1000);
    return {
        {"canonical", Riff(Cat({fmt, DataChunk(pcm, std::uint32_t(pcm.size()))})), true, pcm},
        {"extensible_pcm",
         Riff(Cat(
             {MakeChunk("fmt ", Extensible(1, 2, 16)), DataChunk(pcm, std::uint32_t(pcm.size()))})),
         true, pcm},
        {"extensible_float",
         Riff(Cat({MakeChunk("fmt ", Extensible(3, 2, 32)),
                   DataChunk(floats, std::uint32_t(floats.size()))})),
         false,
         {}},
        {"odd_chunk_and_pad", Riff(Cat({odd, fmt, odd, DataChunk(pcm, std::uint32_t(pcm.size()))})),
         true, pcm},
        {"list_before_fmt", Riff(Cat({list, fmt, DataChunk(pcm, std::uint32_t(pcm.size()))})), true,
         pcm},
        {"truncated_data", Riff(Cat({fmt, DataChunk(head, std::uint32_t(pcm.size()))})), true,
         head},
        {"no_channels",
         Riff(Cat({MakeChunk("fmt ", Fmt(1, 0, 16)), DataChunk(pcm, std::uint32_t(pcm.size()))})),
         false,
         {}},
    };
}

// What sox decodes as 16-bit signed samples, or nothing when it refuses.
std::optional<Bytes> SoxSamples(const std::string& path, const TempDir& dir) {
    const std::string raw = dir / "sox.raw";
    const std::string cmd =
        "sox -V1 '" + path + "' -t raw -e signed -b 16 '" + raw + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    return ReadFile(raw);
}

TEST(WavReaders, EveryReaderTakesOrRefusesEachFileAlike) {
    platform::RecordingUi ui; // the wizard's reader shows its chunk errors
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const std::string path = dir / (std::string(f.name) + ".wav");
        WriteFile(path, f.file);

        // The reference: sox decodes the PCM files to these samples.
        if (f.accepted) {
            const auto sox = SoxSamples(path, dir);
            ASSERT_TRUE(sox) << "sox reads the file";
            EXPECT_EQ(*sox, f.samples);
        }

        // The format library, from the file and from its bytes.
        for (bool fromBytes : {false, true}) {
            CWavePcmFormat wav;
            const int loaded = fromBytes ? wav.LoadBytes(f.file, eFileLoadFull)
                                         : wav.Load(path.c_str(), eFileLoadFull);
            EXPECT_EQ(loaded != 0, f.accepted) << "format library, bytes " << fromBytes;
            if (!loaded || !f.accepted) continue;
            EXPECT_EQ(wav.GetAudioChannels(), 2);
            EXPECT_EQ(wav.GetResolution(), 2);
            Bytes got(f.samples.size());
            ASSERT_EQ(
                wav.LoadStreamDataGeneral(reinterpret_cast<char*>(got.data()), 0, int(got.size())),
                1);
            EXPECT_EQ(got, f.samples);
            // The player's stream of the left channel.
            Bytes left(f.samples.size());
            ASSERT_EQ(
                wav.LoadStreamData(reinterpret_cast<char*>(left.data()), 0, int(left.size()), 1, 0),
                1);
            for (std::size_t i = 0; i < left.size(); i += 4) {
                ASSERT_EQ(left[i], f.samples[i]);
                ASSERT_EQ(left[i + 2], 0);
            }
            int mn = 0, mx = 0;
            EXPECT_EQ(wav.GetMinMaxData(1, 0, 100, mn, mx), 1);
            EXPECT_EQ(wav.GetPickSample(0, 1) != 0, true) << "the peak table was built";
        }

        // The wizard's whole-file reader: it loads a file of any format for
        // the caller to check; a file it takes as PCM is what counts here.
        CPcmWaveFile whole;
        const bool wholePcm = whole.Load(path, 2) && whole.m_WaveFormat.wFormatTag == 1;
        EXPECT_EQ(wholePcm, f.accepted) << "wizard reader";
        if (wholePcm && f.accepted) {
            ASSERT_EQ(std::size_t(whole.GetDataSize()), f.samples.size());
            EXPECT_EQ(std::memcmp(whole.GetData(), f.samples.data(), f.samples.size()), 0);
            EXPECT_EQ(whole.GetSample(1, 1), std::int16_t(f.samples[6] | f.samples[7] << 8));
        }

        // The sound players, from the file and from its bytes.
        for (bool fromBytes : {false, true}) {
            platform::WaveSound sound;
            const auto r = fromBytes ? platform::ReadWaveBytes(f.file, sound)
                                     : platform::ReadWaveFile(path, sound);
            EXPECT_EQ(r == platform::MMSYSERR_NOERROR, f.accepted)
                << "players, bytes " << fromBytes;
            if (r == platform::MMSYSERR_NOERROR && f.accepted) {
                EXPECT_EQ(sound.data, f.samples);
                EXPECT_EQ(sound.format.wFormatTag, platform::WAVE_FORMAT_PCM);
                EXPECT_EQ(sound.channelMask, 3u);
            }
        }

        // ventrel --render.
        RenderRequest request;
        request.strInput = path;
        request.strOutput = dir / "out.wav";
        request.strDataPath = DEMO_DATA_DIR;
        const auto error = RenderToFile(request);
        EXPECT_EQ(!error, f.accepted) << "render: " << error.value_or("");
    }
}

// The extensible form of a file renders exactly as its canonical twin.
TEST(WavReaders, ExtensiblePcmRendersAsItsCanonicalTwin) {
    TempDir dir;
    const auto fixtures = Fixtures();
    std::vector<Bytes> outputs;
    for (const char* name : {"canonical", "extensible_pcm"}) {
        const auto& f = *std::find_if(fixtures.begin(), fixtures.end(), [&](const Fixture& x) {
            return std::string(x.name) == name;
        });
        const std::string in = dir / (std::string(name) + ".wav");
        WriteFile(in, f.file);
        RenderRequest request;
        request.strInput = in;
        request.strOutput = dir / (std::string(name) + ".out.wav");
        request.strDataPath = DEMO_DATA_DIR;
        ASSERT_FALSE(RenderToFile(request));
        outputs.push_back(ReadFile(request.strOutput));
    }
    EXPECT_EQ(outputs[0].size(), 44u + 3000 * 4);
    EXPECT_EQ(outputs[0], outputs[1]);
}

} // namespace

// The resampler: its choice of factors, its polyphase evaluation against the
// plain definition (raise, filter, lower), and whole files with progress and
// cancelling.
#include "PcmWaveFile.h"
#include "Resampler.h"
#include "full_disk.h"
#include "platform/ui.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row of the factor table: the two rates, the expected up and down factors, and the block
// length in frames.
struct FactorCase {
    int sourceRate, targetRate;
    ResampleFactors expected;
    int blockFrames;
};

TEST(Resampler, FactorsAndBlockLengths) {
    // up/down only approximates target over source: 44100/48000 = 0.91875 gives 25/27 ≈ 0.926, and
    // 44100/8000 = 5.5125 gives 27/5 = 5.4. Each block length is the least multiple of lcm(up,
    // down) not below 2048: for 25/27 the lcm is 675, 3 × 675 = 2025 falls short, so the block is
    // 2700.
    const FactorCase cases[] = {
        {44100, 44100, {1, 1}, 2048},   {22050, 44100, {2, 1}, 2048},
        {48000, 44100, {25, 27}, 2700}, {11025, 44100, {4, 1}, 2048},
        {32000, 44100, {25, 18}, 2250}, {8000, 44100, {27, 5}, 2160},
        {96000, 44100, {9, 20}, 2160},  {44100, 48000, {27, 25}, 2700},
    };
    for (const FactorCase& c : cases) {
        SCOPED_TRACE(c.sourceRate);
        const ResampleFactors f = ChooseResampleFactors(double(c.targetRate) / c.sourceRate);
        EXPECT_EQ(f.up, c.expected.up);
        EXPECT_EQ(f.down, c.expected.down);
        EXPECT_EQ(ResampleBlockFrames(f), c.blockFrames);
    }
    // Out of the table's reach.
    for (double r : {0.0, -2.0}) {
        const ResampleFactors f = ChooseResampleFactors(r);
        EXPECT_EQ(f.up, 1);
        EXPECT_EQ(f.down, 30);
    }
    for (double r : {30.0, 200.0}) {
        const ResampleFactors f = ChooseResampleFactors(r);
        EXPECT_EQ(f.up, 30);
        EXPECT_EQ(f.down, 1);
    }
}

TEST(Resampler, KaiserLowPass) {
    // BesselI0 is the zeroth-order modified Bessel function of the first kind, checked against its
    // known values at 0, 1 and 5.
    EXPECT_DOUBLE_EQ(BesselI0(0.0), 1.0);
    EXPECT_NEAR(BesselI0(1.0), 1.2660658777520082, 1e-15);
    EXPECT_NEAR(BesselI0(5.0), 27.239871823604442, 1e-12);

    const std::vector<double> h = DesignResampleFilter({25, 27});
    ASSERT_EQ(h.size(), 271u); // 10 K + 1, K = 27
    // The centre tap is twice the cutoff of 0.5/27 cycles per raised sample, so 1/27; the taps are
    // symmetric, which makes the filter linear-phase.
    EXPECT_DOUBLE_EQ(h[135], 1.0 / 27);
    for (std::size_t i = 0; i < h.size(); ++i)
        ASSERT_DOUBLE_EQ(h[i], h[h.size() - 1 - i]);
    // The window runs over 2N + 1 on each side, so the end taps keep weight.
    const double window =
        BesselI0(5.0 * std::sqrt(1.0 - std::pow(135.0 / 271.0, 2))) / BesselI0(5.0);
    // The ideal low-pass tap sin(2π·fc·n)/(πn) at n = 135 from the centre, with fc = 0.5/27, times
    // the Kaiser window with β = 5.
    EXPECT_NEAR(h[0],
                std::sin(2 * std::numbers::pi * 135 * 0.5 / 27) / (std::numbers::pi * 135) * window,
                1e-15);
    // Pass band within the window's ripple of unity, stop band well down.
    auto gain = [&](double f) {
        // gain(f) is the magnitude of the filter's frequency response at f cycles per sample,
        // summed directly over the taps.
        double re = 0, im = 0;
        for (std::size_t n = 0; n < h.size(); ++n) {
            re += h[n] * std::cos(2 * std::numbers::pi * f * double(n));
            im += h[n] * std::sin(2 * std::numbers::pi * f * double(n));
        }
        return std::hypot(re, im);
    };
    EXPECT_NEAR(gain(0.0), 1.0, 0.03);
    EXPECT_NEAR(gain(0.2 / 27), 1.0, 0.03);
    // 1.5/27 is three times the cutoff, well into the stop band.
    EXPECT_LT(gain(1.5 / 27), 0.01);
}

// The definition: L − 1 zeros after every sample, the filter scaled by L,
// every M-th sample kept.
std::vector<double> Reference(const std::vector<float>& x, ResampleFactors f) {
    const std::vector<double> h = DesignResampleFilter(f);
    // Zero-stuffing: each input sample lands at every L-th place of a buffer L times as long.
    std::vector<double> raised(x.size() * std::size_t(f.up), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        raised[i * std::size_t(f.up)] = x[i];
    // The output length floors N·L/M; for example, 1500 frames at 25/27 give 37500 / 27 = 1388.
    const std::size_t outFrames = x.size() * std::size_t(f.up) / std::size_t(f.down);
    std::vector<double> y(outFrames);
    for (std::size_t m = 0; m < outFrames; ++m) {
        const std::size_t j = m * std::size_t(f.down);
        double sum = 0;
        // k ≤ j treats samples before the start as zero, so the output starts from silence and
        // lags by half the filter's length in raised samples.
        for (std::size_t k = 0; k < h.size() && k <= j; ++k)
            sum += h[k] * raised[j - k];
        // Zero-stuffing divides the signal's level by L; the factor L restores it.
        y[m] = sum * f.up;
    }
    return y;
}

TEST(Resampler, PolyphaseEqualsRaiseFilterLower) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-30000.0f, 30000.0f);
    const ResampleFactors factors[] = {{2, 1}, {25, 27}, {27, 5}, {1, 30}, {3, 2}};
    for (const ResampleFactors f : factors) {
        // A failure is labelled up × 100 + down, for example 2527 for 25/27.
        SCOPED_TRACE(f.up * 100 + f.down);
        // Interleaved stereo; the right channel is checked, through the stride.
        const std::size_t frames = 1500;
        std::vector<float> stereo(2 * frames), right(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            stereo[2 * i] = noise(rng);
            // The chained assignment gives the right channel and the reference input the same
            // noise.
            right[i] = stereo[2 * i + 1] = noise(rng);
        }
        const std::vector<double> expected = Reference(right, f);
        const auto outFrames = CPolyphaseResampler::OutputFrames(std::int64_t(frames), f);
        ASSERT_EQ(outFrames, std::int64_t(expected.size()));
        const CPolyphaseResampler resampler(f);
        // In two pieces, as the blocks of a file are.
        std::vector<float> got(static_cast<std::size_t>(outFrames));
        const std::int64_t half = outFrames / 2;
        // The source pointer starts at the right channel with a stride of 2. Output is asked for
        // as [0, half) and then [half, outFrames), so the second call has to pick up the filter
        // phase at an arbitrary output index.
        resampler.Process(stereo.data() + 1, std::int64_t(frames), 2, 0, half, got.data());
        resampler.Process(stereo.data() + 1, std::int64_t(frames), 2, half, outFrames - half,
                          got.data() + half);
        double worst = 0;
        for (std::size_t m = 0; m < got.size(); ++m)
            worst = std::max(worst, std::fabs(got[m] - expected[m]));
        // 0.05 against noise of ±30000 leaves room only for float rounding.
        EXPECT_LT(worst, 0.05);
    }
}

// A stereo 16-bit file of sines (frequency in Hz per channel).
void WriteTones(const std::string& path, int rate, int frames, double left, double right,
                double amplitude) {
    std::vector<std::int16_t> pcm(std::size_t(2 * frames));
    for (int i = 0; i < frames; ++i) {
        pcm[std::size_t(2 * i)] =
            std::int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * left * i / rate)));
        pcm[std::size_t(2 * i + 1)] = std::int16_t(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * right * i / rate)));
    }
    WriteFile(path, MakeWav({.channels = 2, .rate = std::uint32_t(rate)}, Pcm16(pcm)));
}

class RecordingProgress : public IResampleProgress {
public:
    // Continue answers true for the first blocksAllowed calls and false from then on, which
    // cancels the run.
    bool Continue() override { return ++asked <= blocksAllowed; }
    void SetPercent(int percent) override { percents.push_back(percent); }
    void End() override { ended = true; }
    int blocksAllowed = 1 << 30;
    int asked = 0;
    bool ended = false;
    std::vector<int> percents;
};

TEST(Resampler, StereoFileAtHalfTheRateBecomesTwiceAsLong) {
    TempDir dir;
    std::string name = dir / "tones.wav";
    WriteTones(name, 22050, 9000, 1000.0, 3000.0, 12000.0);
    RecordingProgress progress;
    // Resample renames through name, so afterwards name holds the path of the new file. The
    // percents below are truncated: 2048 × 100 / 9000 = 22.76 gives 22, and 8192 × 100 / 9000 =
    // 91.02 gives 91.
    ASSERT_TRUE(Resample(name, 22050, 2, 44100, 16, 2, &progress));
    EXPECT_EQ(name, dir / "tones_Resample.WAV");
    // Blocks of 2048 frames: five blocks, then the final 100.
    EXPECT_EQ(progress.percents, (std::vector<int>{22, 45, 68, 91, 100, 100}));
    EXPECT_TRUE(progress.ended);

    CPcmWaveFile out;
    ASSERT_EQ(out.Load(name, 2), 1);
    EXPECT_EQ(out.m_WaveFormat.nChannels, 2);
    EXPECT_EQ(out.m_WaveFormat.nSamplesPerSec, 44100u);
    EXPECT_EQ(out.m_WaveFormat.wBitsPerSample, 16);
    // 9000 frames at twice the rate give 18000.
    ASSERT_EQ(out.GetFrameCount(), 18000);
    // The same tones at the new rate, 10 samples late (the filter's delay),
    // away from the ends.
    for (int c = 0; c < 2; ++c) {
        const double hz = c == 0 ? 1000.0 : 3000.0;
        double worst = 0;
        // The first and last 200 frames are left out, where the filter runs over silence beyond
        // the file.
        for (int m = 200; m < 17800; ++m) {
            const double ideal = 12000.0 * std::sin(2 * std::numbers::pi * hz * (m - 10) / 44100);
            worst = std::max(worst, std::fabs(out.GetSample(c, m) - ideal));
        }
        // 2% of the amplitude is 240 steps.
        EXPECT_LT(worst, 12000.0 * 0.02) << "channel " << c;
    }
}

// Whole files of full-scale noise, several blocks long: every output sample is
// the definition above, clamped and truncated, to within one step.
TEST(Resampler, FileSamplesAreTheDefinitionWithinOneStep) {
    struct RateCase {
        int sourceRate, targetRate;
    };
    // The cases raise the rate, lower it by a fraction and drop it to a quarter, each over 5000
    // frames, so each run spans several blocks of at least 2048 frames.
    const RateCase cases[] = {{22050, 44100}, {48000, 44100}, {32000, 44100}, {44100, 11025}};
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> noise(-32767, 32767);
    for (const RateCase& rc : cases) {
        SCOPED_TRACE(rc.sourceRate);
        TempDir dir;
        std::string name = dir / "noise.wav";
        const int frames = 5000;
        std::vector<std::int16_t> pcm(std::size_t(2 * frames));
        std::vector<float> channel[2];
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c) {
                pcm[std::size_t(2 * i + c)] = std::int16_t(noise(rng));
                channel[c].push_back(pcm[std::size_t(2 * i + c)]);
            }
        WriteFile(name, MakeWav({.channels = 2, .rate = std::uint32_t(rc.sourceRate)}, Pcm16(pcm)));
        ASSERT_TRUE(Resample(name, rc.sourceRate, 2, rc.targetRate, 16, 2));
        CPcmWaveFile out;
        ASSERT_EQ(out.Load(name, 2), 1);
        const ResampleFactors f = ChooseResampleFactors(double(rc.targetRate) / rc.sourceRate);
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> y = Reference(channel[c], f);
            ASSERT_EQ(out.GetFrameCount(), int(y.size()));
            int worst = 0;
            for (std::size_t m = 0; m < y.size(); ++m) {
                // Each file sample is the filtered value clamped to ±32767 and truncated toward
                // zero by int(); one step of slack covers float against double rounding.
                const int expected = int(std::clamp(y[m], -32767.0, 32767.0));
                worst = std::max(worst, std::abs(out.GetSample(c, int(m)) - expected));
            }
            EXPECT_LE(worst, 1) << "channel " << c;
        }
    }
}

TEST(Resampler, MonoEightBitFileBecomesSixteenBitsAtTheTargetRate) {
    TempDir dir;
    std::string name = dir / "mono.wav";
    // 4800 unsigned 8-bit samples, 0.1 s at 48 kHz, centred on 128 with an amplitude of 100.
    Bytes pcm(4800);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = std::uint8_t(
            128 + std::lround(100 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000)));
    WriteFile(name, MakeWav({.channels = 1, .rate = 48000, .bits = 8}, pcm));
    ASSERT_TRUE(Resample(name, 48000, 1, 44100, 16, 2));
    CPcmWaveFile out;
    ASSERT_EQ(out.Load(name, 2), 1);
    EXPECT_EQ(out.m_WaveFormat.nChannels, 1);
    EXPECT_EQ(out.m_WaveFormat.wBitsPerSample, 16);
    EXPECT_EQ(out.m_WaveFormat.nSamplesPerSec, 44100u);
    // 4800 × 25 / 27 = 4444 frames after integer division.
    EXPECT_EQ(out.GetFrameCount(), 4800 * 25 / 27);
    int peak = 0;
    for (int m = 500; m < out.GetFrameCount() - 500; ++m)
        peak = std::max(peak, std::abs(out.GetSample(0, m)));
    // An 8-bit amplitude of 100 is 100 × 256 at 16 bits.
    EXPECT_NEAR(peak, 100 * 256, 100 * 256 * 0.05); // the filter's pass-band ripple
}

TEST(Resampler, FullScaleOvershootIsClampedSymmetrically) {
    TempDir dir;
    std::string name = dir / "square.wav";
    std::vector<std::int16_t> pcm(2 * 4000);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (i / 2 / 20) % 2 ? std::int16_t(-32768) : std::int16_t(32767);
    WriteFile(name, MakeWav({.channels = 2, .rate = 22050}, Pcm16(pcm)));
    ASSERT_TRUE(Resample(name, 22050, 2, 44100, 16, 2));
    CPcmWaveFile out;
    ASSERT_EQ(out.Load(name, 2), 1);
    int lo = 0, hi = 0;
    for (int m = 0; m < out.GetFrameCount(); ++m)
        for (int c = 0; c < 2; ++c) {
            lo = std::min(lo, out.GetSample(c, m));
            hi = std::max(hi, out.GetSample(c, m));
        }
    EXPECT_EQ(hi, 32767);
    EXPECT_EQ(lo, -32767);
}

TEST(Resampler, CancelledRunWritesWhatItMadeAndSilenceAfter) {
    TempDir dir;
    std::string name = dir / "long.wav";
    WriteTones(name, 22050, 9000, 500.0, 700.0, 8000.0);
    RecordingProgress progress;
    progress.blocksAllowed = 1;
    // A cancelled run still returns success and ends at 100 percent.
    ASSERT_TRUE(Resample(name, 22050, 2, 44100, 16, 2, &progress));
    EXPECT_EQ(progress.percents, (std::vector<int>{22, 100}));
    CPcmWaveFile out;
    ASSERT_EQ(out.Load(name, 2), 1);
    // The file keeps its full length of 18000 frames.
    ASSERT_EQ(out.GetFrameCount(), 18000);
    // Only the first block carries sound: 2048 source frames, so 4096 output frames. Everything
    // after it is zeros.
    int before = 0, after = 0;
    for (int m = 0; m < 18000; ++m)
        (m < 4096 ? before : after) =
            std::max(m < 4096 ? before : after, std::abs(out.GetSample(0, m)));
    EXPECT_GT(before, 7000);
    EXPECT_EQ(after, 0);
}

TEST(Resampler, NewFileNames) {
    // The part after the last dot is replaced only when that dot follows the last / or \; a name
    // without one simply gets _Resample.WAV added.
    const std::pair<std::string, std::string> cases[] = {
        {"voice.wav", "voice_Resample.WAV"},
        {"/home/me/voice.wav", "/home/me/voice_Resample.WAV"},
        {"/home/me/my.music/voice", "/home/me/my.music/voice_Resample.WAV"},
        {"C:\\snd.d\\take.2.wav", "C:\\snd.d\\take.2_Resample.WAV"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ResampledFileName(in), out);
}

TEST(Resampler, UnreadableSourceChangesNothing) {
    TempDir dir;
    platform::RecordingUi ui;
    platform::SetUi(&ui);
    std::string name = dir / "broken.wav";
    // A RIFF tag and size with nothing after them.
    WriteFile(name, Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0});
    EXPECT_FALSE(Resample(name, 22050, 2, 44100, 16, 2));
    EXPECT_EQ(name, dir / "broken.wav");
    EXPECT_FALSE(std::filesystem::exists(dir / "broken_Resample.WAV"));
    // SetUi(nullptr) takes the recording UI out again before it goes out of scope.
    platform::SetUi(nullptr);
}

// Samples the reader cannot take (float, A-law, wider PCM) are refused with a
// box that names them, where they used to resample into noise or silence.
TEST(Resampler, UnreadableSampleFormatsAreRefusedWithTheReason) {
    TempDir dir;
    const struct {
        WavSpec spec;
        const char* named;
    } cases[] = {
        {{.tag = 3, .bits = 32, .fmtSize = 18}, "32-bit floating point"},
        {{.tag = 6, .bits = 8, .fmtSize = 18}, "A-law"},
        {{.tag = 1, .bits = 24}, "24-bit PCM"},
        {{.tag = 1, .bits = 32}, "32-bit PCM"},
        {{.tag = 0x55, .bits = 0, .blockAlign = 1, .fmtSize = 18}, "format tag 0x0055"},
    };
    // Non-PCM tags get an 18-byte fmt chunk; each refusal must show exactly one box that names the
    // format.
    for (const auto& c : cases) {
        platform::RecordingUi ui;
        std::string name = dir / "in.wav";
        WriteFile(name, MakeWav(c.spec, Bytes(4800, 0x40)));
        EXPECT_FALSE(Resample(name, 44100, 2, 22050, 16, 2)) << c.named;
        EXPECT_EQ(name, dir / "in.wav");
        EXPECT_FALSE(std::filesystem::exists(dir / "in_Resample.WAV")) << c.named;
        ASSERT_EQ(ui.boxes.size(), 1u) << c.named;
        EXPECT_NE(ui.boxes[0].text.find(c.named), std::string::npos) << ui.boxes[0].text;
        EXPECT_NE(ui.boxes[0].text.find("only 8- and 16-bit PCM"), std::string::npos);
    }
}

// A resampled file that cannot be written (a read-only folder, a full disk)
// is not left behind in part, and the user is told why.
TEST(Resampler, UnwritableResultSaysWhyAndLeavesNoFile) {
    // A sorted listing of the folder's entries, compared before and after to show nothing was
    // left.
    const auto names = [](const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    // A full disk: a 64 KiB tmpfs where this process may mount one, and a
    // file-size limit in any case; the source (about 22 KB) fits, the result
    // (about 44 KB) does not, or not beside the source on the small disk.
    testing_disk::SmallDisk disk(64 * 1024);
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> runs; // folder, expected reason
    if (disk.Mounted()) runs.push_back({disk.Path().string(), "No space left on device"});
    // The file-size limit applies in the temp folder whether or not a small disk is mounted.
    runs.push_back({dir.path(), "File too large"});
    for (const auto& [folder, reason] : runs) {
        std::string name = folder + "/voice.wav";
        WriteSineWav(name, 1, 22050, 0.5);
        const auto before = names(folder);
        const bool limited = reason == "File too large";
        // The return codes are: 0 passed, 1 Resample succeeded, 2 not exactly one box, 3 the box
        // lacks the new file name, 4 it lacks the reason. The 30000-byte limit is above the
        // roughly 22 KB source and below the roughly 44 KB result; 1 << 30 leaves only the disk's
        // size to stop the write.
        const int code = testing_disk::RunWithFileSizeLimit(limited ? 30000 : 1 << 30, [&] {
            platform::RecordingUi ui;
            if (Resample(name, 22050, 1, 44100, 16, 2)) return 1;
            if (ui.boxes.size() != 1) return 2;
            if (ui.boxes[0].text.find("voice_Resample.WAV") == std::string::npos) return 3;
            return ui.boxes[0].text.find(reason) != std::string::npos ? 0 : 4;
        });
        EXPECT_EQ(code, 0) << reason;
        EXPECT_EQ(names(folder), before) << reason;
    }

    // A read-only folder: a tmpfs made read-only once the source is on it,
    // where this process may mount one; otherwise (not as root) a folder
    // without write permission.
    testing_disk::SmallDisk small(256 * 1024);
    const bool mounted = small.Mounted();
    // As root, missing permissions do not stop writing, so without a mount there is nothing to
    // check.
    if (!mounted && ::geteuid() == 0) return;
    const std::string folder = mounted ? small.Path().string() : dir / "locked";
    if (!mounted) std::filesystem::create_directory(folder);
    std::string name = folder + "/source.wav";
    WriteSineWav(name, 1, 22050, 0.1);
    // The folder becomes read-only only after the source has been written to it.
    if (mounted)
        ASSERT_TRUE(small.MakeReadOnly());
    else
        ::chmod(folder.c_str(), 0555);
    const auto before = names(folder);
    platform::RecordingUi ui;
    EXPECT_FALSE(Resample(name, 22050, 1, 44100, 16, 2));
    EXPECT_EQ(name, folder + "/source.wav");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find(mounted ? "Read-only file system" : "Permission denied"),
              std::string::npos)
        << ui.boxes[0].text;
    // No new entry may appear; the chmod that follows gives write permission back.
    EXPECT_EQ(names(folder), before);
    ::chmod(folder.c_str(), 0755);
}

} // namespace

/*
 * Tests the sound-image filter from position lookup to finished output. They cover how a position
 * maps to a record pair, angles and distance gain, and how block convolution matches direct
 * convolution. They also check that ApplyFilter picks channels, crossfades on switches, ramps
 * gain, clamps samples, follows trajectories and stays continuous across buffers of any size. Most
 * tests write a small synthetic database into a per-test temporary directory, where each record is
 * the spectrum of a few chosen taps, so its effect on the output can be predicted exactly.
 * Measured instead reads the database built from the measured set, and the parameter tests check
 * archive layout, damaged archives, copying and what the dialog receives.
 */
#include "brennor/audio_filter_image.h"
#include "brennor/audio_filter_image_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// Response of one database record as taps (delay, gain); all other taps zero.
using Taps = std::map<int, double>;

// Writes a database whose record r is the 1024-point DFT of tapsOf(r).
void WriteDatabase(const std::string& path, const std::function<Taps(int)>& tapsOf) {
    // Records go back to back with no header, kRecordCount of them, each as 1024 real floats
    // followed by 1024 imaginary floats.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<float> re(1024), im(1024);
    for (int r = 0; r < CAudioFilterImage::kRecordCount; ++r) {
        Taps taps = tapsOf(r);
        for (int k = 0; k < 1024; ++k) {
            std::complex<double> sum = 0;
            // Reducing k*n modulo 1024 keeps the angle within one turn without changing the phase,
            // so a single tap {d, g} becomes a delay of d samples scaled by g.
            for (auto [n, g] : taps)
                sum += g * std::polar(1.0, -2.0 * std::numbers::pi * double(k * n % 1024) / 1024);
            re[k] = float(sum.real());
            im[k] = float(sum.imag());
        }
        std::fwrite(re.data(), 4, 1024, f); // little-endian host
        std::fwrite(im.data(), 4, 1024, f);
    }
    std::fclose(f);
}

// Uniform integers in [-amplitude, amplitude]; within one build the same seed gives the same
// signal, so tests can rebuild expected outputs from it.
std::vector<std::int16_t> Noise(int n, unsigned seed, int amplitude = 8000) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    std::vector<std::int16_t> x(n);
    for (auto& s : x)
        s = static_cast<std::int16_t>(d(rng));
    return x;
}

// Interleaved 16-bit stereo with the source in the left channel and a
// constant in the right, which the filter must ignore.
std::vector<std::int16_t> Stereo(const std::vector<std::int16_t>& left, std::int16_t right = 1234) {
    std::vector<std::int16_t> b(2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        b[2 * i] = left[i];
        b[2 * i + 1] = right;
    }
    return b;
}

void Apply(CAudioFilterImage& f, std::vector<std::int16_t>& buf, int firstFrame = 0) {
    // ApplyFilter takes sizes and offsets in bytes: a 16-bit stereo frame is 4 bytes, so n
    // interleaved samples are 2n bytes and frame f starts at byte 4f.
    f.ApplyFilter(buf.data(), int(buf.size() * 2), firstFrame * 4);
}

double Rms(const std::vector<std::int16_t>& b, int channel) {
    double sum = 0;
    for (std::size_t i = channel; i < b.size(); i += 2)
        sum += double(b[i]) * b[i];
    // Divides by the frame count, since only every second sample belongs to the channel.
    return std::sqrt(sum / double(b.size() / 2));
}

POS3D AtAzimuth(double degrees, float distance = 1.0f) {
    double a = degrees * std::numbers::pi / 180.0;
    // Azimuth 0 points along +y (ahead) and 90 along +x, which the direction test shows is the
    // listener's right; elevation stays zero.
    return {float(distance * std::sin(a)), float(distance * std::cos(a)), 0.0f};
}

class BrennorImageFilter : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep concurrent runs and tests from sharing a directory;
        // TearDown deletes it together with the database.
        dir = std::filesystem::temp_directory_path() /
              ("brennor_image_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Prefix() const { return dir.string() + "/"; }
    void Database(const std::function<Taps(int)>& tapsOf) {
        WriteDatabase(Prefix() + "sefora.dat", tapsOf);
    }

    std::filesystem::path dir;
};

// Filter reading the database generated from the measured set at build time.
struct Measured : CAudioFilterImage {
    // The filter looks for its database file under m_strPath, here the build-time
    // BRENNOR_DATA_DIR.
    Measured() { m_strPath = BRENNOR_DATA_DIR; }
};

} // namespace

// The expected values trace the record layout. At elevation 0, record 132 is straight ahead and
// the index steps one record per ten degrees (141 at 90, 150 at 180, 159 at 270), with index B at
// the mirrored azimuth. Positions below -40 degrees or near the pole clamp to records 0 and 360.
TEST(BrennorImageLookup, RecordsAnglesAndGains) {
    const struct {
        POS3D pos;
        int a, b;
        float azimuth, elevation;
    } cases[] = {
        {{0, 1, 0}, 132, 132, 0, 0},    {{1, 0, 0}, 141, 159, 90, 0},
        {{-1, 0, 0}, 159, 141, 270, 0}, {{0, -1, 0}, 150, 150, 180, 0},
        {{0, 0, 5}, 360, 360, 0, 90},   {{0, 0, -5}, 0, 0, 0, -40},
        {{0, 0, 0}, 132, 132, 0, 0},    {{1, 1, 0}, 137, 164, 45, 0},
        {{0, 1, -1}, 0, 0, 0, -40},     {{0, 1, 20}, 360, 360, 0, 90},
        {{0, 1, 1}, 300, 300, 0, 45},   {AtAzimuth(356), 132, 132, 356, 0},
    };
    // For {1, 1, 0}, azimuth 45 gives 4.5 steps, rounded up to 5 (record 137); its mirror 315
    // gives 31.5, rounded up to 32 (record 164). The origin falls back to straight ahead.
    for (const auto& c : cases) {
        int a = -1, b = -1;
        float az = -1, el = -1;
        CAudioFilterImage::HRTFIndex(c.pos, a, b, az, el);
        SCOPED_TRACE(::testing::Message() << c.pos.x << "," << c.pos.y << "," << c.pos.z);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_NEAR(az, c.azimuth, 1e-3);
        EXPECT_NEAR(el, c.elevation, 1e-3);
    }
    const struct {
        float elevation, azimuth;
        int record;
    } index[] = {{0, 356, 132},     {0, 8, 133},   {0, 4.9f, 132}, {-40, 354, 0},
                 {50, 352.5f, 300}, {84, 90, 356}, {90, 123, 360}, {-10, 100, 106}};
    // Direct lookups by elevation and azimuth: 356 wraps to azimuth 0, 4.9 rounds down to record
    // 132 and 8 rounds up to 133.
    for (const auto& c : index)
        EXPECT_EQ(CAudioFilterImage::hrtf_index(c.elevation, c.azimuth), c.record)
            << c.elevation << "/" << c.azimuth;
    // Halves round toward positive infinity, as floor(x + 0.5) would: 2.5 gives 3 and -0.5 gives
    // 0.
    EXPECT_EQ(CAudioFilterImage::round(2.5f), 3);
    EXPECT_EQ(CAudioFilterImage::round(-0.5f), 0);
    EXPECT_EQ(CAudioFilterImage::round(-1.6f), -2);
    // NaN positions select a record instead of reading outside the table.
    int a, b;
    float az, el;
    CAudioFilterImage::HRTFIndex({std::nanf(""), 1, 0}, a, b, az, el);
    EXPECT_TRUE(a >= 0 && a < 361 && b >= 0 && b < 361);

    // The expected gains match min(1, 0.6 / distance): distances 0.3 and 0.6 cap at 1, 1.2 gives
    // 0.5, and the point at distance 1.0 gives 0.6.
    EXPECT_EQ(CAudioFilterImage::CalcGain({0.3f, 0, 0}), 1.0f);
    EXPECT_EQ(CAudioFilterImage::CalcGain({0, 0.6f, 0}), 1.0f);
    EXPECT_FLOAT_EQ(CAudioFilterImage::CalcGain({0, 0, 1.2f}), 0.5f);
    EXPECT_FLOAT_EQ(CAudioFilterImage::CalcGain({0.6f, 0.8f, 0}), 0.6f);
}

TEST_F(BrennorImageFilter, MissingDatabaseShowsMessageAndEndsTheProcessWithZero) {
    // The threadsafe style re-runs the test binary in the child, so the exit happens in a fresh
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CAudioFilterImage f;
    f.m_strPath = Prefix() + "nowhere/";
    std::vector<std::int16_t> buf = Stereo(Noise(100, 1));
    // The first ApplyFilter opens the database; when the file is absent, the process must end with
    // status 0 after writing the message to stderr.
    EXPECT_EXIT(Apply(f, buf), ::testing::ExitedWithCode(0), "HRTF DB not exist!");
}

TEST_F(BrennorImageFilter, BlockConvolutionEqualsDirectConvolution) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> d(-0.1, 0.1);
    Taps ha, hb;
    for (int j = 0; j <= 256; ++j) { // the longest response overlap-save with 256 samples keeps
        ha[j] = d(rng);
        hb[j] = d(rng);
    }
    Database([&](int r) { return r == 7 ? ha : r == 8 ? hb : Taps{}; });
    CAudioFilterImage f;
    f.m_strPath = Prefix();
    std::vector<COMPLEX> sa(1024), sb(1024);
    // LoadHRTF fills the 1024 complex bins of one record, here the spectra of ha and hb.
    f.LoadHRTF(sa.data(), 7);
    f.LoadHRTF(sb.data(), 8);

    std::vector<float> in(1024), out(1536);
    std::uniform_real_distribution<float> x(-1000, 1000);
    for (float& v : in)
        v = x(rng);
    // One block: 1024 inputs give 768 outputs per channel, interleaved A then B, because the first
    // 256 samples only prime the overlap.
    f.BlockConvolution(in.data(), sa.data(), sb.data(), out.data());
    for (int i = 0; i < 768; ++i) {
        double ya = 0, yb = 0;
        for (int j = 0; j <= 256; ++j) {
            // Output i lines up with input 256 + i, so every tap reads a real sample no earlier
            // than in[i].
            ya += ha[j] * in[256 + i - j];
            yb += hb[j] * in[256 + i - j];
        }
        // Sum of 257 products up to 100 each: float rounding stays far below 0.05.
        ASSERT_NEAR(out[2 * i], ya, 0.05) << i;
        ASSERT_NEAR(out[2 * i + 1], yb, 0.05) << i;
    }
}

TEST_F(BrennorImageFilter, SelectsRecordsChannelsAndGainEndToEnd) {
    // Record r delays by r % 50 samples, so each output channel shows its record.
    Database([](int r) { return Taps{{r % 50, 1.0}}; });
    const std::vector<std::int16_t> x = Noise(3000, 2);
    for (int channel : {0, 1}) {
        CAudioFilterImage f;
        f.m_strPath = Prefix();
        // m_nChannel picks the input channel holding the source; the other channel holds a
        // constant that must not reach the output.
        f.m_nChannel = channel;
        f.m_posSource = {2, 0, 0}; // azimuth 90: records 141 (A) and 159 (B); gain 0.3
        std::vector<std::int16_t> buf =
            channel == 0 ? Stereo(x) : Stereo(std::vector<std::int16_t>(3000, 77));
        if (channel == 1)
            for (int i = 0; i < 3000; ++i)
                buf[2 * i + 1] = x[i];
        Apply(f, buf);
        for (int i = 0; i < 3000; ++i) {
            // Record 141 delays by 41 samples and record 159 by 9, each scaled by the distance
            // gain 0.6 / 2 = 0.3. The expectation truncates and allows one step.
            const double a = i >= 41 ? 0.3 * x[i - 41] : 0.0;
            const double b = i >= 9 ? 0.3 * x[i - 9] : 0.0;
            // Whichever channel held the source, the left output carries record A and the right
            // carries record B.
            ASSERT_NEAR(buf[2 * i], std::trunc(a), 1.0) << "channel " << channel << " frame " << i;
            ASSERT_NEAR(buf[2 * i + 1], std::trunc(b), 1.0)
                << "channel " << channel << " frame " << i;
        }
    }
}

TEST(BrennorImageDirection, NoiseIsLouderAndEarlierAtTheNearEar) {
    const std::vector<std::int16_t> noise = Noise(44100, 3);
    std::vector<std::int16_t> click(2048, 0);
    click[100] = 20000;
    struct Result {
        double rmsLeft, rmsRight;
        int onsetLeft, onsetRight;
    };
    // Renders noise for levels and a single click at frame 100 for arrival times, each through a
    // fresh filter so the two runs share no state.
    auto render = [&](POS3D pos) {
        Result r{};
        Measured f;
        f.m_posSource = pos;
        std::vector<std::int16_t> buf = Stereo(noise);
        Apply(f, buf);
        r.rmsLeft = Rms(buf, 0);
        r.rmsRight = Rms(buf, 1);
        Measured g;
        g.m_posSource = pos;
        std::vector<std::int16_t> c = Stereo(click, 0);
        Apply(g, c);
        // Onset: first sample reaching a tenth of the channel's peak.
        for (int ch : {0, 1}) {
            int peak = 0;
            for (std::size_t i = ch; i < c.size(); i += 2)
                peak = std::max(peak, std::abs(int(c[i])));
            int onset = -1;
            for (std::size_t i = ch; i < c.size() && onset < 0; i += 2)
                if (std::abs(int(c[i])) * 10 >= peak) onset = int(i / 2);
            (ch == 0 ? r.onsetLeft : r.onsetRight) = onset;
        }
        return r;
    };
    Result right = render({1, 0, 0});
    // A source on the right must reach the right ear at least 6 dB louder and, by the onset
    // comparison, at least 10 samples sooner.
    EXPECT_GT(20 * std::log10(right.rmsRight / right.rmsLeft), 6.0);
    EXPECT_GE(right.onsetLeft - right.onsetRight, 10); // about 0.6 ms at 44.1 kHz
    Result left = render({-1, 0, 0});
    EXPECT_GT(20 * std::log10(left.rmsLeft / left.rmsRight), 6.0);
    EXPECT_GE(left.onsetRight - left.onsetLeft, 10);
    EXPECT_NEAR(left.rmsLeft, right.rmsRight, 0.05 * right.rmsRight); // mirrored set
    Result ahead = render({0, 1, 0});
    // Straight ahead, the two ears must match within 0.1 dB and start on the same sample.
    EXPECT_NEAR(20 * std::log10(ahead.rmsLeft / ahead.rmsRight), 0.0, 0.1);
    EXPECT_EQ(ahead.onsetLeft, ahead.onsetRight);
    EXPECT_GT(ahead.rmsLeft, 100.0); // not silent
}

// The sizes mix odd lengths such as 1, 5, 767 and 769 around the 768-frame block, so calls end
// mid-block. The byte offset carries the stream position, and a tolerance of 1 allows for
// rounding.
TEST(BrennorImageContinuity, BuffersOfAnySizeEqualOneBigBuffer) {
    const std::vector<std::int16_t> x = Noise(20000, 4);
    Measured whole;
    whole.m_posSource = {0.3f, 1.0f, 0.2f};
    std::vector<std::int16_t> expected = Stereo(x);
    Apply(whole, expected);

    Measured pieces;
    pieces.m_posSource = whole.m_posSource;
    std::vector<std::int16_t> got = Stereo(x);
    const int sizes[] = {1000, 768, 1, 2303, 4096, 5, 767, 769, 1536};
    int frame = 0;
    // The size list is cycled until 20000 frames are covered, with the last piece cut to what
    // remains.
    for (int i = 0; frame < 20000; ++i) {
        int n = std::min(sizes[i % std::size(sizes)], 20000 - frame);
        pieces.ApplyFilter(got.data() + 2 * frame, n * 4, frame * 4);
        frame += n;
    }
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 1) << "sample " << i;
}

// Offset 0 must reset all stored state: after two calls that moved the direction, the same input
// must render exactly as in a new filter, with the record pair for 30 degrees (132 + 3 = 135).
TEST(BrennorImageContinuity, OffsetZeroAfterLaterOffsetsRestartsCleanly) {
    const std::vector<std::int16_t> x = Noise(8192, 5);
    Measured fresh;
    fresh.m_posSource = AtAzimuth(30);
    std::vector<std::int16_t> first = Stereo(x);
    Apply(fresh, first);

    Measured f;
    f.m_posSource = AtAzimuth(30);
    std::vector<std::int16_t> a = Stereo(x), b = Stereo(Noise(8192, 6));
    Apply(f, a, 0);
    f.m_posSource = AtAzimuth(100); // the pair changes during the first pass
    Apply(f, b, 8192);
    f.m_posSource = AtAzimuth(30);
    std::vector<std::int16_t> again = Stereo(x);
    Apply(f, again, 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(f.GetCurrentDirection().nIndexA, 135);
}

TEST_F(BrennorImageFilter, SwitchCrossfadesOverTheWholeBuffer) {
    // Straight ahead passes the input; every other record halves it.
    Database([](int r) { return Taps{{0, r == 132 ? 1.0 : 0.5}}; });
    CAudioFilterImage f;
    f.m_strPath = Prefix();
    f.m_posSource = {0, 0.5f, 0}; // gain 1
    std::vector<std::int16_t> buf = Stereo(std::vector<std::int16_t>(4096, 10000));
    Apply(f, buf, 0);
    // Frame 2000 is well past the start, so the unit-gain record straight ahead passes 10000
    // unchanged.
    EXPECT_EQ(buf[2 * 2000], 10000);

    // Azimuth 90 selects records 141 and 159, both 0.5, and distance 0.5 still gives gain 1.
    f.m_posSource = {0.5f, 0, 0}; // azimuth 90: switch
    buf = Stereo(std::vector<std::int16_t>(4096, 10000));
    Apply(f, buf, 4096);
    // Linear crossfade from the old records to the new ones across all 4096 frames: at frame 2048,
    // t = 0.5 gives 7500.
    for (int i = 0; i < 4096; ++i) {
        const double t = i / 4096.0;
        ASSERT_NEAR(buf[2 * i], (1 - t) * 10000 + t * 5000, 1.0) << i;
        ASSERT_NEAR(buf[2 * i + 1], (1 - t) * 10000 + t * 5000, 1.0) << i;
    }
    buf = Stereo(std::vector<std::int16_t>(4096, 10000));
    // After the switch the new records hold, so the next buffer is 5000 throughout; index 8191 is
    // the right channel of the last frame.
    Apply(f, buf, 8192);
    EXPECT_EQ(buf[0], 5000);
    EXPECT_EQ(buf[8191], 5000);
}

TEST_F(BrennorImageFilter, DistanceGainRampsOverTheBuffer) {
    Database([](int) { return Taps{{0, 1.0}}; });
    CAudioFilterImage f;
    f.m_strPath = Prefix();
    f.m_posSource = {0, 0.6f, 0}; // gain 1
    std::vector<std::int16_t> buf = Stereo(std::vector<std::int16_t>(1000, 8000));
    Apply(f, buf, 0);
    f.m_posSource = {0, 2.4f, 0}; // same direction, gain 0.25: no switch, a gain ramp
    buf = Stereo(std::vector<std::int16_t>(1000, 8000));
    Apply(f, buf, 1000);
    // The gain falls linearly from 1 to 0.25 over the buffer: frame 500 expects 8000 * (1 - 0.375)
    // = 5000.
    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR(buf[2 * i], 8000 * (1 - 0.75 * i / 1000.0), 1.5) << i;
}

TEST(BrennorImageContinuity, SmallMovesAccumulateAndASwitchHasNoStep) {
    // 2 kHz tone. Crossfades must not step further from one sample to the next
    // than the steady output does before and after them.
    std::vector<std::int16_t> tone(4096 * 5);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(12000 * std::sin(2 * std::numbers::pi * 2000 * double(i) / 44100));
    Measured f;
    std::vector<std::int16_t> out;
    // Each block continues the tone at its own frame offset, so the filter sees one stream while
    // the position changes between calls.
    auto block = [&](int k, POS3D pos) {
        f.m_posSource = pos;
        std::vector<std::int16_t> part(tone.begin() + 4096 * k, tone.begin() + 4096 * (k + 1));
        std::vector<std::int16_t> buf = Stereo(part);
        Apply(f, buf, 4096 * k);
        out.insert(out.end(), buf.begin(), buf.end());
    };
    block(0, AtAzimuth(0));
    block(1, AtAzimuth(8)); // index A becomes 133, but 8 degrees is no switch
    EXPECT_EQ(f.GetCurrentDirection().nIndexA, 132);
    block(2, AtAzimuth(12)); // 12 degrees from the remembered 0: switch
    EXPECT_EQ(f.GetCurrentDirection().nIndexA, 133);
    EXPECT_NEAR(f.GetCurrentDirection().fAzimuth, 12.0f, 1e-3);
    block(3, AtAzimuth(60)); // a large jump
    EXPECT_EQ(f.GetCurrentDirection().nIndexA, 138);
    block(4, AtAzimuth(60));

    auto maxStep = [&](int from, int to, int ch) {
        int m = 0;
        for (int i = from + 1; i < to; ++i)
            m = std::max(m, std::abs(out[2 * i + ch] - out[2 * (i - 1) + ch]));
        return m;
    };
    for (int ch : {0, 1}) {
        // The steady step comes from the first block after frame 1024 and from the last block,
        // both away from any change. The checked window, from 4090 to just past the fourth block,
        // covers every move and switch, with 2 percent plus two steps of slack.
        const int steady = std::max(maxStep(1024, 4096, ch), maxStep(4 * 4096, 5 * 4096, ch));
        EXPECT_GT(steady, 100);
        EXPECT_LE(maxStep(4090, 4 * 4096 + 10, ch), steady * 1.02 + 2) << "channel " << ch;
    }
}

TEST_F(BrennorImageFilter, OutputNeverHoldsTheMostNegativeValue) {
    // Every record scales by 4, so most samples overflow and must clamp to the positive or
    // negative limit, never to the type minimum.
    Database([](int) { return Taps{{0, 4.0}}; });
    {
        CAudioFilterImage f;
        f.m_strPath = Prefix();
        // Five frames: -32768 * 4 must clamp to -32767, and -1 * 4 gives -4 at frame 4. The right
        // input is the type minimum too but is ignored.
        std::vector<std::int16_t> buf = Stereo({-32768, 32767, -9000, 9000, -1}, -32768);
        Apply(f, buf);
        for (std::int16_t s : buf)
            EXPECT_NE(s, -32768);
        EXPECT_EQ(buf[0], -32767);
        EXPECT_EQ(buf[2], 32767);
        EXPECT_NEAR(buf[8], -4, 1);
    }
    {
        CAudioFilterImage f;
        f.m_strPath = Prefix();
        f.m_nResolution = 1;
        // With resolution 1 the buffer is 8-bit stereo: 10 bytes make five frames, and both output
        // channels of the first frame must come out as -127.
        std::vector<std::int8_t> buf = {-128, -128, 127, 0, -20, 0, 20, 0, -1, 5};
        f.ApplyFilter(buf.data(), int(buf.size()), 0);
        for (std::int8_t s : buf)
            EXPECT_NE(s, -128);
        EXPECT_EQ(buf[0], -127);
        EXPECT_EQ(buf[1], -127);
        EXPECT_EQ(buf[2], 127);
        EXPECT_NEAR(buf[8], -4, 1);
    }
}

TEST_F(BrennorImageFilter, MovingSourceFollowsTheTrajectoryByFramePosition) {
    Database([](int) { return Taps{{0, 1.0}}; });
    // Three points form two segments; with m_nMethod 1, ApplyFilter places the source on the
    // trajectory by the block's frame position.
    const std::vector<POS3D> points = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}};
    // With 1000 frames each segment covers 500, so frame 750 is halfway along the second segment
    // and frame 250 halfway along the first.
    const struct {
        int resolution;
        int sampleCount;
        int frame;
        POS3D expected;
    } cases[] = {
        {2, 1000, 750, {0.5f, -0.5f, 0}}, // segments of 500 frames: halfway along the second
        {1, 1000, 750, {0.5f, -0.5f, 0}}, // 8-bit blocks count two bytes per frame
        {2, 1000, 250, {0.5f, 0.5f, 0}},
        {2, 1001, 1000, {0, -1, 0}}, // past the last whole segment: the last point
        {2, 1, 0, {0, 1, 0}},        // fewer frames than segments: the first point
    };
    for (const auto& c : cases) {
        CAudioFilterImage f;
        f.m_strPath = Prefix();
        f.m_nResolution = c.resolution;
        f.m_nSampleCount = c.sampleCount;
        f.m_nMethod = 1;
        f.SetTrajectory(points);
        std::vector<std::uint8_t> buf(64, 0);
        // The offset in bytes is frame * 2 * resolution, so frame 750 starts at byte 1500 in 8-bit
        // data and at byte 3000 in 16-bit data.
        f.ApplyFilter(buf.data(), int(buf.size()), c.frame * 2 * c.resolution);
        SCOPED_TRACE(::testing::Message() << c.sampleCount << " frames, block at " << c.frame);
        EXPECT_NEAR(f.m_posSource.x, c.expected.x, 1e-6);
        EXPECT_NEAR(f.m_posSource.y, c.expected.y, 1e-6);
        EXPECT_NEAR(f.m_posSource.z, c.expected.z, 1e-6);
    }
}

TEST(BrennorImageParameters, DefaultsArchiveRoundTripAndCopy) {
    CAudioFilterImage f;
    EXPECT_EQ(f.m_strName, "Sound Image");
    EXPECT_EQ(f.m_nPointCount, 1);
    EXPECT_EQ(f.m_posSource.x, 0.0f);
    EXPECT_EQ(f.m_posSource.y, 0.0f);
    // The dialog keeps a pointer back to its filter.
    EXPECT_EQ(f.GetDialog().m_pFilter, &f);

    f.m_nMethod = 1;
    f.m_nOutChannel = 2;
    f.SetTrajectory(std::vector<POS3D>{{1, 2, 3}, {-4, 5.5f, -6}});
    f.m_posSource = {0.25f, -1, 2};
    f.m_nPathType = 2;
    f.m_ptPosition = {10, 20};
    f.m_ptLineStart = {-1, -2};
    f.m_ptLineEnd = {300, 400};
    f.m_listDrawPoint = {{1, 1}, {2, 3}, {5, 8}};

    std::vector<std::uint8_t> bytes;
    platform::Archive out(bytes, platform::Archive::Mode::Store);
    f.Serialize(out);
    // 3 ints, 2 points, source, path type, 3 markers, count, 3 drawn points.
    ASSERT_EQ(bytes.size(), 12u + 24 + 12 + 4 + 24 + 4 + 24);
    // Little-endian ints in order: method, output channel, point count; the first point's x
    // follows at byte 12.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes[8], 2);
    float firstX;
    std::memcpy(&firstX, &bytes[12], 4);
    EXPECT_EQ(firstX, 1.0f);

    auto obj = platform::CreateObject("CAudioFilterImage");
    auto* g = dynamic_cast<CAudioFilterImage*>(obj.get());
    ASSERT_NE(g, nullptr);
    // A drawn point set before loading must be replaced, not appended to.
    g->m_listDrawPoint = {{9, 9}};
    platform::Archive in(bytes, platform::Archive::Mode::Load);
    g->Serialize(in);
    EXPECT_FALSE(in.Failed());
    // Loading must consume the whole archive.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(g->m_nMethod, 1);
    EXPECT_EQ(g->m_nOutChannel, 2);
    ASSERT_EQ(g->m_nPointCount, 2);
    EXPECT_EQ(g->m_pPoints[1].y, 5.5f);
    EXPECT_EQ(g->m_posSource.z, 2.0f);
    EXPECT_EQ(g->m_nPathType, 2);
    EXPECT_EQ(g->m_ptLineEnd, (POINT{300, 400}));
    EXPECT_EQ(g->m_listDrawPoint, f.m_listDrawPoint);

    CAudioFilterImage c;
    // CopyFilter copies every field checked here except the method.
    c.CopyFilter(&f);
    EXPECT_EQ(c.m_nMethod, 0); // not copied
    EXPECT_EQ(c.m_nOutChannel, 2);
    ASSERT_EQ(c.m_pPoints.size(), 2u);
    EXPECT_EQ(c.m_pPoints[0].z, 3.0f);
    EXPECT_EQ(c.m_posSource.x, 0.25f);
    EXPECT_EQ(c.m_ptPosition, (POINT{10, 20}));
    EXPECT_EQ(c.m_listDrawPoint, f.m_listDrawPoint);
}

TEST(BrennorImageParameters, DamagedArchivesFailWithoutHugeAllocations) {
    CAudioFilterImage f;
    f.SetTrajectory(std::vector<POS3D>{{1, 2, 3}, {4, 5, 6}});
    f.m_listDrawPoint = {{1, 1}};
    std::vector<std::uint8_t> bytes;
    platform::Archive out(bytes, platform::Archive::Mode::Store);
    f.Serialize(out);

    // Three damages: a cut after 30 bytes, in the middle of the second point; a point count of
    // 0x7FFFFFFF; and a drawn-point count raised in its top byte. That count sits 12 bytes from
    // the end, just before the single 8-byte drawn point.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 30);
    std::vector<std::uint8_t> hugePoints = bytes;
    hugePoints[8] = hugePoints[9] = hugePoints[10] = 0xFF;
    hugePoints[11] = 0x7F;
    std::vector<std::uint8_t> hugeDrawn = bytes;
    const std::size_t drawnCount = bytes.size() - 12;
    hugeDrawn[drawnCount + 3] = 0x7F;
    for (auto* damaged : {&cut, &hugePoints, &hugeDrawn}) {
        CAudioFilterImage g;
        platform::Archive in(*damaged, platform::Archive::Mode::Load);
        g.Serialize(in);
        EXPECT_TRUE(in.Failed());
        // Never more than the archive could hold.
        EXPECT_LE(g.m_pPoints.size(), bytes.size() / 12);
        EXPECT_LE(g.m_listDrawPoint.size(), bytes.size() / 8);
        // Even after a failure, the stored count must agree with the vector's size.
        EXPECT_EQ(std::size_t(g.m_nPointCount), g.m_pPoints.size());
    }
}

TEST(BrennorImageParameters, ApplyPropertyHandsTheViewToTheDialog) {
    CAudioFilterImage f;
    f.m_nMethod = 1;
    f.m_nOutChannel = 1;
    f.m_nViewX = 3;
    f.m_nZoom = 20;
    f.SetTrajectory(std::vector<POS3D>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    f.m_nViewPointCount = 2;
    CAudioFilterImageDlg& dlg = f.GetDialog();
    // A stale entry must be replaced, leaving exactly m_nViewPointCount points.
    dlg.m_arrayPoint.push_back({});
    // ApplyProperty(0) returns 1 here and leaves m_bLoadLast at 0.
    EXPECT_EQ(f.ApplyProperty(0), 1);
    EXPECT_EQ(f.m_bLoadLast, 0);
    EXPECT_EQ(dlg.m_nMethod, 1);
    EXPECT_EQ(dlg.m_nOutChannel, 1);
    EXPECT_EQ(dlg.m_nX, 3);
    EXPECT_EQ(dlg.m_nZoom, 20);
    ASSERT_EQ(dlg.m_arrayPoint.size(), 2u);
    ASSERT_EQ(dlg.m_arrayTrail.size(), 2u);
    const VIEWPOINT& v = dlg.m_arrayPoint[1];
    // Point (4, 5, 6) is expected as (-34 * x, 34 * z, 34 * y) with w = 1: x negated, y and z
    // swapped, all scaled alike.
    EXPECT_FLOAT_EQ(v.x, -34 * 4.0f);
    EXPECT_FLOAT_EQ(v.y, 34 * 6.0f);
    EXPECT_FLOAT_EQ(v.z, 34 * 5.0f);
    EXPECT_EQ(v.w, 1.0f);
    f.m_nViewPointCount = 10; // more than the trajectory holds
    f.ApplyProperty(1);
    // A count beyond the trajectory is capped at its three points.
    EXPECT_EQ(dlg.m_arrayPoint.size(), 3u);
}

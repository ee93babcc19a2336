#include "Render.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

RenderRequest Request(const std::string& in, const std::string& out) {
    RenderRequest r;
    r.strInput = in;
    r.strOutput = out;
    r.strDataPath = DEMO_DATA_DIR;
    return r;
}

// RMS of each channel over a span of frames of a 16-bit stereo data block.
std::pair<double, double> Levels(const Bytes& data, std::size_t from, std::size_t to) {
    double l = 0, r = 0;
    for (std::size_t f = from; f < to; ++f) {
        const double a = std::int16_t(data[4 * f] | data[4 * f + 1] << 8);
        const double b = std::int16_t(data[4 * f + 2] | data[4 * f + 3] << 8);
        l += a * a;
        r += b * b;
    }
    return {std::sqrt(l / double(to - from)), std::sqrt(r / double(to - from))};
}

} // namespace

TEST(VentrelRender, LevelsFollowAPathFromLeftToRight) {
    TempDir dir;
    {
        std::ofstream trj(dir / "ltr.trj");
        for (int i = 0; i <= 20; ++i)
            trj << (-1.0 + 0.1 * i) << " 0.3 0\n";
    }
    RenderRequest r = Request(std::string(DEMO_DATA_DIR) + "demo.wav", dir / "out.wav");
    r.strTrajectory = dir / "ltr.trj";
    ASSERT_EQ(RenderToFile(r), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "out.wav.part"));
    const Bytes wav = ReadFile(dir / "out.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(LE16(wav, 22), 2) << "binaural output";
    EXPECT_EQ(LE32(wav, 24), 44100u);
    const Bytes data(wav.begin() + 44, wav.end());
    const std::size_t frames = data.size() / 4;
    // Balance in dB (right over left) in five spans along the path.
    std::vector<double> balance;
    for (int part = 0; part < 5; ++part) {
        const auto [l, rr] = Levels(data, frames * part / 5, frames * (part + 1) / 5);
        balance.push_back(20 * std::log10((rr + 1) / (l + 1)));
        std::printf("span %d: right - left = %+.1f dB\n", part, balance.back());
    }
    EXPECT_LT(balance.front(), -6.0);
    EXPECT_GT(balance.back(), 6.0);
    for (std::size_t i = 1; i < balance.size(); ++i)
        EXPECT_GT(balance[i], balance[i - 1] - 1.0) << "the balance moves left to right";
}

TEST(VentrelRender, FixedPositionOnTheRight) {
    TempDir dir;
    RenderRequest r = Request(std::string(DEMO_DATA_DIR) + "demo.wav", dir / "right.wav");
    r.position = POS3D{1.0f, 0.0f, 0.0f};
    ASSERT_EQ(RenderToFile(r), std::nullopt);
    const Bytes wav = ReadFile(dir / "right.wav");
    const Bytes data(wav.begin() + 44, wav.end());
    const auto [l, rr] = Levels(data, 0, data.size() / 4);
    EXPECT_GT(rr, 2 * l);
}

TEST(VentrelRender, BadInputNamesTheProblemAndLeavesNoFile) {
    TempDir dir;
    WriteFile(dir / "text.wav", Bytes{'h', 'e', 'l', 'l', 'o'});
    WriteFile(dir / "22k.wav", MakeWav({.channels = 1, .rate = 22050}, Bytes(2000)));
    WriteFile(dir / "ok.wav", MakeWav({.channels = 1}, Bytes(20000)));
    struct Case {
        std::string input, trajectory, expected;
    } cases[] = {
        {dir / "missing.wav", "", "no such file"},
        {dir / "text.wav", "", "is not a PCM WAV file"},
        {dir / "22k.wav", "", "sampled at 22050 Hz; only 44100 Hz"},
        {dir / "ok.wav", dir / "missing.trj", "cannot read the trajectory"},
        {dir / "ok.wav", dir / "text.wav", "holds no x y z points"},
    };
    for (const Case& c : cases) {
        RenderRequest r = Request(c.input, dir / "out.wav");
        if (!c.trajectory.empty()) r.strTrajectory = c.trajectory;
        const auto error = RenderToFile(r);
        ASSERT_TRUE(error.has_value()) << c.input;
        EXPECT_NE(error->find(c.expected), std::string::npos) << *error;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
        EXPECT_FALSE(fs::exists(dir / "out.wav.part"));
    }
}

// 8-bit sound reaches the filter widened to 16 bits, as every sound does, so
// it renders as loud as its 16-bit twin (sox makes both).
TEST(VentrelRender, EightBitSoundIsAsLoudAsItsSixteenBitTwin) {
    TempDir dir;
    for (int channels : {1, 2}) {
        const std::string name = std::to_string(channels) + "ch";
        const std::string eight = dir / (name + "8.wav"), sixteen = dir / (name + "16.wav");
        RunCommand("sox -n -r 44100 -c " + std::to_string(channels) + " -b 8 -e unsigned '" +
                   eight + "' synth 1 whitenoise vol 0.5");
        RunCommand("sox '" + eight + "' -b 16 -e signed '" + sixteen + "'");
        std::pair<double, double> level[2];
        for (int i = 0; i < 2; ++i) {
            const std::string out = dir / (name + "out" + std::to_string(i) + ".wav");
            RenderRequest r = Request(i == 0 ? eight : sixteen, out);
            r.position = POS3D{1.0f, 0.0f, 0.0f};
            ASSERT_EQ(RenderToFile(r), std::nullopt);
            const Bytes wav = ReadFile(out);
            const Bytes data(wav.begin() + 44, wav.end());
            level[i] = Levels(data, 0, 44100);
        }
        const auto dB = [](double a, double b) { return 20 * std::log10(a / b); };
        std::printf("%d channel(s): 8-bit %.0f/%.0f, 16-bit %.0f/%.0f RMS (left/right)\n", channels,
                    level[0].first, level[0].second, level[1].first, level[1].second);
        ASSERT_GT(level[1].second, 1000.0) << "the 16-bit twin is heard";
        EXPECT_NEAR(dB(level[0].first, level[1].first), 0.0, 1.0) << name;
        EXPECT_NEAR(dB(level[0].second, level[1].second), 0.0, 1.0) << name;
    }
}

#include "PcmWaveFile.h"
#include "SweetSpot.h"
#include "TransFilter.h"
#include "brennor/head_data.h"
#include "crosstalk_sim.h"
#include "sofa_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <unistd.h>

namespace {

std::vector<std::int16_t> Noise(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-12000, 12000);
    std::vector<std::int16_t> s(std::size_t(frames) * 2);
    for (auto& v : s)
        v = std::int16_t(d(rng));
    return s;
}

} // namespace

TEST(TransFilter, RecordNumbersCoverTheGrid) {
    EXPECT_EQ(CTransFilter::RecordNumber(-90, -80), 1);
    EXPECT_EQ(CTransFilter::RecordNumber(-90, 90), 18);
    EXPECT_EQ(CTransFilter::RecordNumber(-80, -70), 19);
    EXPECT_EQ(CTransFilter::RecordNumber(-30, 30), 99);
    EXPECT_EQ(CTransFilter::RecordNumber(80, 90), 171);
    EXPECT_EQ(CTransFilter::RecordNumber(30, 30), 0);
    EXPECT_EQ(CTransFilter::RecordNumber(30, -30), 0);
    EXPECT_EQ(CTransFilter::RecordNumber(-100, 30), 0);
}

TEST(TransFilter, BandWeightsOfTheDefaultBand) {
    const std::vector<float> w = CTransFilter::BandWeights(700, 6000);
    // f1 = 16, f2 = 139, m = 77, a = 6, b = 26, c = 129, d = 149.
    EXPECT_EQ(w[5], 0.0f);
    EXPECT_EQ(w[6], 0.0f);
    EXPECT_FLOAT_EQ(w[16], 0.5f);
    EXPECT_EQ(w[26], 1.0f);
    EXPECT_EQ(w[129], 1.0f);
    EXPECT_FLOAT_EQ(w[139], 0.5f);
    EXPECT_EQ(w[149], 0.0f);
    EXPECT_EQ(w[512], 0.0f);
    EXPECT_FLOAT_EQ(w[1024 - 16], 0.5f);
    EXPECT_EQ(w[1024 - 100], 1.0f);
}

TEST(TransFilter, EmptyBandDelaysBy128AndScalesByTheGain) {
    CTransFilter filter;
    filter.m_strPath = PLAYER_DATA_DIR;
    // A band above the Nyquist frequency has no weight anywhere.
    filter.Set(0.5f, 30000, 30000, 1.5f, 1.5f, -30, 30, 0);
    ASSERT_FALSE(filter.IsPassThrough());
    const std::vector<std::int16_t> in = Noise(4096 + 1000, 1);
    std::vector<std::int16_t> out = in;
    // Two calls, one not a multiple of 768 frames, continue without a seam.
    filter.Process(reinterpret_cast<char*>(out.data()), 4096 * 4);
    filter.Process(reinterpret_cast<char*>(out.data() + 2 * 4096), 1000 * 4);
    for (std::size_t i = 2 * 128; i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.5 * in[i - 2 * 128], 1.0) << "sample " << i;
    for (std::size_t i = 0; i < 2 * 128; ++i)
        ASSERT_NEAR(out[i], 0, 1.0) << "history starts silent";
}

TEST(TransFilter, MissingDatabasePassesThrough) {
    CTransFilter filter;
    filter.m_strPath = "/nonexistent/";
    filter.Set(1.0f, 700, 6000, 1.5f, 1.5f, -30, 30, 0);
    EXPECT_TRUE(filter.IsPassThrough());
    std::vector<std::int16_t> in = Noise(1000, 2), out = in;
    filter.Process(reinterpret_cast<char*>(out.data()), 4000);
    EXPECT_EQ(out, in);
    EXPECT_EQ(filter.Get().nAngleRight, 30);
}

TEST(TransFilter, OutputIsClampedNotWrapped) {
    CTransFilter filter;
    filter.m_strPath = PLAYER_DATA_DIR;
    filter.Set(4.0f, 30000, 30000, 1.5f, 1.5f, -30, 30, 0);
    std::vector<std::int16_t> buf(2 * 2048, 30000);
    filter.Process(reinterpret_cast<char*>(buf.data()), int(buf.size() * 2));
    EXPECT_EQ(buf.back(), 32767);
}

// Two speakers in front of a simulated KEMAR head (the measured responses
// the databases come from, travel time and 1/r), the filter in between: the
// in-band separation at the ears for the geometries the wizard offers (page
// 4's defaults, the grid, and angles and distances typed on page 6).
class TransFilterKemar : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_room = std::make_unique<ctsim::KemarHead>(SOFA_FILE); }
    static void TearDownTestSuite() { s_room.reset(); }
    static std::unique_ptr<ctsim::KemarHead> s_room;
};
std::unique_ptr<ctsim::KemarHead> TransFilterKemar::s_room;

// The filter gives up depth at the seat for robustness off it (the seats
// around it are checked below): asymmetric pairs keep the least, and where
// plain stereo already separates well (+-60 degrees: 12.8 dB) it keeps 15 dB
// and holds back for the seats beside it.
TEST_F(TransFilterKemar, CancelsForTheWizardsGeometries) {
    const ctsim::Geometry table[] = {
        {"grid, +-30 deg, 1.5 m", 1.5f, 1.5f, -30, 30},
        {"page 4 separate speakers", 0.68f, 0.68f, -19, 19},
        {"page 4 monitor speakers", 0.74f, 0.74f, -28, 28},
        {"between grid angles, +-25 deg", 1.0f, 1.0f, -25, 25},
        {"narrow, +-12 deg", 1.0f, 1.0f, -12, 12},
        {"wide, +-60 deg", 1.0f, 1.0f, -60, 60},
        {"asymmetric -19/+25 deg", 0.68f, 0.68f, -19, 25},
        {"asymmetric -45/+15 deg", 1.2f, 1.2f, -45, 15},
        {"unequal 1.2/1.5 m", 1.2f, 1.5f, -30, 30},
        {"unequal 0.90/0.74 m", 0.90f, 0.74f, -28, 28},
        // 2 m farther: 257 samples, longer than the filters.
        {"unequal 3.0/1.0 m", 3.0f, 1.0f, -30, 30},
        {"both, -40/+22 deg, 1.6/1.1 m", 1.6f, 1.1f, -40, 22},
    };
    CTransFilter filter;
    filter.m_strPath = PLAYER_DATA_DIR;
    for (const auto& g : table) {
        const ctsim::Separation s = ctsim::Measure(*s_room, filter, g);
        EXPECT_TRUE(filter.IsExactDesign()) << g.name;
        EXPECT_GE(s.filtered, 11.0) << g.name << " (plain stereo " << s.plain << " dB)";
        EXPECT_GE(s.filtered, std::min(s.plain + 6.0, 15.0)) << g.name;
    }
}

// A database of the grid records alone (any file of the layout works): the
// nearest grid angles are used, and the nearer speaker waits for the farther.
TEST_F(TransFilterKemar, GridRecordsAloneTakeTheNearestAnglesAndDelayTheNearerSpeaker) {
    const std::string dir = ::testing::TempDir() + "grid_only/";
    std::filesystem::create_directories(dir);
    {
        std::ifstream in(std::string(PLAYER_DATA_DIR) + "q0db22.dat", std::ios::binary);
        std::vector<char> bytes(std::size_t(CTransFilter::kGridRecords) * 4096);
        ASSERT_TRUE(in.read(bytes.data(), std::streamsize(bytes.size())));
        std::ofstream(dir + "q0db22.dat", std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }
    struct Case {
        ctsim::Geometry g;
        double least; // dB
    } cases[] = {
        // On the grid: the exact design (15.3 dB).
        {{"+-30 deg, 1.5 m", 1.5f, 1.5f, -30, 30}, 15.0},
        // +-19 truncates to the +-10 record (1.7 dB); the nearest is +-20.
        {{"+-19 deg, 0.68 m", 0.68f, 0.68f, -19, 19}, 12.0},
        // 0.3 m farther on the right: 39 samples later.
        {{"+-30 deg, 1.2/1.5 m", 1.2f, 1.5f, -30, 30}, 14.5},
        {{"+-30 deg, 1.5/1.2 m", 1.5f, 1.2f, -30, 30}, 14.5},
    };
    CTransFilter filter;
    filter.m_strPath = dir;
    for (const auto& c : cases) {
        const ctsim::Separation s = ctsim::Measure(*s_room, filter, c.g);
        EXPECT_FALSE(filter.IsExactDesign()) << c.g.name;
        EXPECT_GE(s.filtered, c.least) << c.g.name;
    }
    EXPECT_EQ(CTransFilter::GridAngle(19), 20);
    EXPECT_EQ(CTransFilter::GridAngle(-19), -20);
    EXPECT_EQ(CTransFilter::GridAngle(14), 10);
    EXPECT_EQ(CTransFilter::GridAngle(-15), -20);
    std::filesystem::remove_all(dir);
}

namespace {

// The first pass of resource 149 (5 s from the left, through the front, to
// the right) as interleaved 16-bit stereo.
std::vector<std::int16_t> MovingSoundPass(const std::string& path) {
    CPcmWaveFile wave;
    if (!wave.Load(path, 2) || !wave.m_pData) return {};
    const std::size_t samples =
        std::min<std::size_t>(std::size_t(wave.GetDataSize()) / 2, 2 * 5 * 44100);
    std::vector<std::int16_t> out(samples);
    std::memcpy(out.data(), wave.m_pData, samples * 2);
    return out;
}

// ITD and ILD of ten half-second stretches of two ear signals.
std::vector<ctsim::Cues> Segments(const std::vector<double> (&ears)[2], const char* what) {
    std::vector<ctsim::Cues> cues;
    const std::size_t length = ears[0].size() / 10;
    std::printf("%-34s", what);
    for (int s = 0; s < 10; ++s) {
        cues.push_back(ctsim::InterauralCues(ears[0].data() + s * length,
                                             ears[1].data() + s * length, length));
        std::printf(" %+.2f/%+.0f", cues.back().itd, cues.back().ild);
    }
    std::printf("  (ITD ms / ILD dB per 0.5 s, 700..6000 Hz)\n");
    return cues;
}

} // namespace

// Resource 149 is rendered with the HRTF filter along a path from the left to
// the right: its interaural time and level differences move with it.
TEST(MovingTestSound, TimeAndLevelDifferencesMoveFromLeftToRight) {
    const std::vector<std::int16_t> pass = MovingSoundPass(MOVING_SOUND);
    ASSERT_EQ(pass.size(), std::size_t(2 * 5 * 44100));
    std::vector<double> ears[2];
    for (int e = 0; e < 2; ++e)
        for (std::size_t i = 0; i < pass.size() / 2; ++i)
            ears[e].push_back(pass[2 * i + std::size_t(e)]);
    const std::vector<ctsim::Cues> cues = Segments(ears, "resource 149 at the ears");
    EXPECT_GT(cues.front().itd, 0.4);
    EXPECT_GT(cues.front().ild, 8.0);
    EXPECT_LT(cues.back().itd, -0.4);
    EXPECT_LT(cues.back().ild, -8.0);
    for (std::size_t s = 1; s < cues.size(); ++s)
        EXPECT_LE(cues[s].itd, cues[s - 1].itd + 0.05) << "segment " << s;
}

// Over two speakers the page plays it through the crosstalk filter of the
// geometry: at the ears of the simulated head the cues span much more than
// with the binaural sound played on the speakers as it is.
TEST_F(TransFilterKemar, MovingTestSoundKeepsItsCuesOverSpeakers) {
    const std::vector<std::int16_t> pass = MovingSoundPass(MOVING_SOUND);
    ASSERT_FALSE(pass.empty());
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + "moving_pass.wav", out = dir + "moving_pass_ctc.wav";
    {
        CPcmWaveFile wave;
        ASSERT_TRUE(wave.SetFormat(2, 16, 44100, int(pass.size() / 2)));
        std::memcpy(wave.m_pData, pass.data(), pass.size() * 2);
        ASSERT_TRUE(wave.Save(in));
    }
    const ctsim::Geometry geometries[] = {
        {"page 4 separate speakers", 0.68f, 0.68f, -19, 19},
        {"page 4 monitor speakers", 0.74f, 0.74f, -28, 28},
    };
    for (const auto& g : geometries) {
        CTransFilter settings;
        settings.m_strPath = PLAYER_DATA_DIR;
        settings.Set(1.0f, 700, 6000, g.d1, g.d2, g.left, g.right, 1);
        ASSERT_TRUE(RenderThroughCrosstalk(settings, in, out));
        const std::vector<std::int16_t> feeds = MovingSoundPass(out);
        ASSERT_EQ(feeds.size(), pass.size());
        std::vector<double> plain[2], filtered[2];
        ctsim::EarSignals(*s_room, g, pass, plain);
        ctsim::EarSignals(*s_room, g, feeds, filtered);
        const std::vector<ctsim::Cues> a =
            Segments(plain, (std::string(g.name) + ", plain").c_str());
        const std::vector<ctsim::Cues> b =
            Segments(filtered, (std::string(g.name) + ", filter").c_str());
        // The ITD of a half second swings with the sound's content: the
        // largest of the first three and the smallest of the last three.
        double first = -1, last = 1;
        for (std::size_t s = 0; s < 3; ++s) {
            first = std::max(first, b[s].itd);
            last = std::min(last, b[b.size() - 1 - s].itd);
        }
        EXPECT_GT(first, 0.5) << g.name;
        EXPECT_LT(last, -0.4) << g.name;
        EXPECT_GT(b.front().ild - b.back().ild, a.front().ild - a.back().ild + 6.0) << g.name;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
}

// The filter heard around the seat it was set for, by KEMAR and by a rigid
// sphere (a head that is not the one the filter was designed with): it keeps
// its separation at the seat, and where the listener drifts (2.5 cm aside,
// turned 10 degrees, 10 cm forward or back) it separates at least as well
// as plain stereo on KEMAR.
TEST_F(TransFilterKemar, SeparationAroundTheSeatOnTwoHeads) {
    const ctsim::SphereHead sphere;
    const ctsim::Geometry geometries[] = {
        {"+-19 deg, 0.68 m", 0.68f, 0.68f, -19, 19},
        {"+-28 deg, 0.74 m", 0.74f, 0.74f, -28, 28},
        {"+-30 deg, 1.5 m", 1.5f, 1.5f, -30, 30},
    };
    struct Expect {
        const char* seat;
        const ctsim::Head* head;
        double least;     // dB, at least
        double overPlain; // dB above plain stereo, at least
    };
    const Expect table[] = {
        {"design seat", s_room.get(), 15.0, 7.0},
        {"design seat", &sphere, 10.0, 3.0},
        // Held at plain stereo's separation by the design (+0.3 dB at +-30
        // degrees, 1.5 m).
        {"2.5 cm left", s_room.get(), 0.0, 0.0},
        {"2.5 cm right", s_room.get(), 0.0, 0.0},
        {"turned 10 deg left", s_room.get(), 0.0, 3.0},
        {"turned 10 deg right", s_room.get(), 0.0, 3.0},
        {"turned 10 deg left", &sphere, 0.0, 3.0},
        {"10 cm forward", s_room.get(), 0.0, 3.0},
        {"10 cm back", s_room.get(), 0.0, 3.0},
        {"10 cm back", &sphere, 0.0, 3.0},
    };
    const std::vector<ctsim::Seat> seats = ctsim::DriftSeats();
    CTransFilter filter;
    filter.m_strPath = PLAYER_DATA_DIR;
    for (const auto& g : geometries) {
        filter.Set(1.0f, 700, 6000, g.d1, g.d2, g.left, g.right, 1);
        const ctsim::Feeds feeds = ctsim::MeasureFeeds(filter);
        for (const auto& e : table) {
            const auto seat = std::find_if(seats.begin(), seats.end(), [&](const ctsim::Seat& s) {
                return std::string(s.name) == e.seat;
            });
            ASSERT_NE(seat, seats.end()) << e.seat;
            const ctsim::Separation s = ctsim::HearFeeds(*e.head, g, feeds, seat->pose);
            const char* head = e.head == &sphere ? "sphere" : "KEMAR";
            EXPECT_GE(s.filtered, e.least) << g.name << ", " << head << ", " << e.seat;
            EXPECT_GE(s.filtered, s.plain + e.overPlain)
                << g.name << ", " << head << ", " << e.seat << " (plain " << s.plain << " dB)";
        }
    }
}

// Told where the head is, the filter is designed for that seat while it
// plays: 5 cm aside (and turned) keeps what the design seat has.
TEST_F(TransFilterKemar, FollowsTheHead) {
    const struct {
        ctsim::Geometry g;
        HeadPose pose;
    } cases[] = {
        {{"+-19 deg, 0.68 m, 5 cm right", 0.68f, 0.68f, -19, 19}, {0, 0, 0, 0.05f, 0, 0}},
        {{"+-30 deg, 1.5 m, 5 cm left, turned", 1.5f, 1.5f, -30, 30}, {10, 0, 0, -0.05f, 0, 0}},
        {{"+-28 deg, 0.74 m, 5 cm back", 0.74f, 0.74f, -28, 28}, {0, 0, 0, 0, -0.05f, 0}},
    };
    for (const auto& c : cases) {
        CTransFilter filter;
        filter.m_strPath = PLAYER_DATA_DIR;
        filter.Set(1.0f, 700, 6000, c.g.d1, c.g.d2, c.g.left, c.g.right, 1);
        const double still =
            ctsim::HearFeeds(*s_room, c.g, ctsim::MeasureFeeds(filter), c.pose).filtered;
        filter.SetListenerPose(c.pose);
        ASSERT_TRUE(filter.WaitForRedesign(5000));
        const ctsim::Separation s =
            ctsim::HearFeeds(*s_room, c.g, ctsim::MeasureFeeds(filter), c.pose);
        EXPECT_GE(s.filtered, 15.0) << c.g.name << " (not following: " << still << " dB)";
    }
}

// Redesigns while a tone plays: each one fades in over a block, without a
// step in the output, and the filter does change.
TEST(TransFilter, RedesignFadesWithoutAClick) {
    CTransFilter filter;
    filter.m_strPath = PLAYER_DATA_DIR;
    filter.Set(1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 1);
    constexpr double kOmega = 2 * std::numbers::pi * 700 / 44100;
    constexpr int kFrames = 4096;
    std::vector<std::int16_t> out;
    for (int buffer = 0; buffer < 12; ++buffer) {
        if (buffer >= 3 && buffer % 2 == 1) {
            // The head swings 4 cm and 10 degrees from one side to the other.
            const float side = buffer % 4 == 1 ? 1.0f : -1.0f;
            filter.SetListenerPose({10 * side, 0, 0, 0.04f * side, 0, 0});
            ASSERT_TRUE(filter.WaitForRedesign(5000));
        }
        std::vector<std::int16_t> block(2 * kFrames);
        for (int i = 0; i < kFrames; ++i) {
            const double t = double(buffer * kFrames + i);
            block[2 * std::size_t(i)] = std::int16_t(8000 * std::sin(kOmega * t));
            block[2 * std::size_t(i) + 1] = std::int16_t(8000 * std::sin(1.3 * kOmega * t + 1));
        }
        filter.Process(reinterpret_cast<char*>(block.data()), int(block.size() * 2));
        out.insert(out.end(), block.begin(), block.end());
    }
    // A tone of amplitude A moves by at most A w^2 in a second difference;
    // switching filters at once steps by the difference of their outputs.
    double amplitude = 0, steady = 0, worst = 0, moved = 0;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 2 * 2048 + c; i < out.size(); i += 2)
            amplitude = std::max(amplitude, std::fabs(double(out[i])));
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 2 * 2048 + 2 + c; i + 2 < out.size(); i += 2) {
            const double d2 = std::fabs(double(out[i + 2]) - 2 * out[i] + out[i - 2]);
            worst = std::max(worst, d2);
            if (i < 2 * 3 * std::size_t(kFrames)) steady = std::max(steady, d2);
        }
    // The pages set the same geometry again: the redesign stays in use.
    std::vector<std::int16_t> settle(2 * kFrames);
    for (std::size_t i = 0; i < settle.size(); ++i) // 1378 Hz, 128 whole periods
        settle[i] = std::int16_t(
            6000 * std::sin(2 * std::numbers::pi * double(i / 2) / 32 + double(i % 2)));
    std::vector<std::int16_t> before = settle, after = settle;
    filter.Process(reinterpret_cast<char*>(settle.data()), int(settle.size() * 2));
    filter.Process(reinterpret_cast<char*>(before.data()), int(before.size() * 2));
    filter.Set(1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 1);
    filter.Process(reinterpret_cast<char*>(after.data()), int(after.size() * 2));
    EXPECT_EQ(before, after);
    // The same tone before the first move and after the last: the filters differ.
    for (std::size_t i = 2 * 2 * kFrames; i < 2 * 3 * std::size_t(kFrames); ++i)
        moved = std::max(moved, std::fabs(double(out[i + 2 * 8 * kFrames]) - out[i]));
    const double bound = amplitude * kOmega * kOmega * 1.3 * 1.3 + 3;
    EXPECT_LE(steady, bound);
    EXPECT_LE(worst, bound) << "a step where the filters change";
    EXPECT_GT(moved, 200.0) << "the redesign changed nothing";
}

// Loud program material (noise at -13 dBFS RMS with peaks near -1 dBFS on
// both inputs, and a full-scale square wave) does not clip at any distance
// and angle the wizard accepts: the filter's largest gain is bounded and the
// distance is left to the volume control.
TEST(TransFilter, LoudSoundDoesNotClipAtAnyDistance) {
    const struct {
        float d1, d2;
        int left, right;
    } geometries[] = {
        {0.1f, 0.1f, -30, 30},  {0.68f, 0.68f, -19, 19}, {1.5f, 1.5f, -30, 30},
        {3.0f, 3.0f, -30, 30},  {5.0f, 5.0f, -5, 5},     {15.0f, 15.0f, -30, 30},
        {15.0f, 0.5f, -90, 90}, {2.0f, 9.0f, -60, -40},
    };
    CTransFilter filter;
    filter.m_strPath = PLAYER_DATA_DIR;
    for (const auto& g : geometries) {
        filter.Set(1.0f, 700, 6000, g.d1, g.d2, g.left, g.right, 1);
        const ctsim::Clipping noise = ctsim::LoudNoiseClipping(filter, 1.0);
        EXPECT_EQ(noise.plain, 0);
        EXPECT_EQ(noise.filtered, 0) << g.d1 << "/" << g.d2 << " m, " << g.left << "/" << g.right;
        std::vector<std::int16_t> square(2 * 44100);
        for (std::size_t i = 0; i < square.size(); ++i)
            square[i] = std::int16_t(((i / 2) / (i % 2 ? 37 : 50)) % 2 ? 32000 : -32000);
        ctsim::Filter(filter, square);
        EXPECT_EQ(ctsim::Clipped(square), 0) << g.d1 << "/" << g.d2 << " m, square wave";
    }
}

namespace {

// A rigid sphere written as a SOFA set (the simulation's analytic head,
// measured at 1.5 m): 5 degrees apart around the horizontal plane, 15 degrees
// above and below it.
SofaSet SphereSet(const ctsim::SphereHead& sphere) {
    constexpr int kTaps = 256, kDelay = 48; // the ear nearest a source leads by 17 samples
    constexpr double kDistance = 1.5;
    SofaSet set;
    set.taps = kTaps;
    auto direction = [](double azimuth, double elevation) {
        const double a = azimuth * std::numbers::pi / 180, e = elevation * std::numbers::pi / 180;
        return std::array<double, 3>{std::sin(a) * std::cos(e), std::cos(a) * std::cos(e),
                                     std::sin(e)};
    };
    for (int el : {-45, 0, 45, 90})
        for (int az = 0; az < 360; az += el == 90 ? 360 : el == 0 ? 5 : 15) {
            set.positions.push_back({double(az), double(el), kDistance});
            // SOFA's azimuth counts to the left, ours to the right.
            const std::array<double, 3> source = direction(-az, el);
            for (int ear : {0, 1}) {
                const std::array<double, 3> e = direction(ear == 0 ? -100 : 100, 0);
                const double cosine = source[0] * e[0] + source[1] * e[1] + source[2] * e[2];
                const double incidence =
                    std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / std::numbers::pi;
                std::vector<ctsim::cd> h(kTaps);
                for (int k = 0; k <= kTaps / 2; ++k) {
                    const double f = k * ctsim::kRate / kTaps;
                    h[std::size_t(k)] = sphere.Ratio(f, incidence, kDistance) *
                                        std::polar(1.0, -2 * std::numbers::pi * k * kDelay / kTaps);
                    if (k > 0 && k < kTaps / 2)
                        h[std::size_t(kTaps - k)] = std::conj(h[std::size_t(k)]);
                }
                h[kTaps / 2] = h[kTaps / 2].real();
                // The inverse transform through the forward one of the conjugates.
                for (auto& v : h)
                    v = std::conj(v);
                ctsim::Fft(h);
                for (const auto& v : h)
                    set.ir.push_back(float(v.real() / kTaps));
            }
        }
    return set;
}

// The crosstalk filter's four spectra as they are.
std::vector<COMPLEX> Spectra(const CTransFilter& filter) {
    std::vector<COMPLEX> all;
    for (int f = 0; f < 4; ++f)
        all.insert(all.end(), filter.Spectrum(f).begin(), filter.Spectrum(f).end());
    return all;
}

double LargestDifference(const std::vector<COMPLEX>& a, const std::vector<COMPLEX>& b) {
    double d = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::max(d, double(std::hypot(a[i].re - b[i].re, a[i].im - b[i].im)));
    return d;
}

} // namespace

// A head chosen for the process (the sound-image dialog's "Head data"): the
// crosstalk filter is designed from its responses. SOFA sets are written to a
// folder that is also the cache home; the default head again at the end.
class TransFilterChosenHead : public TransFilterKemar {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("trans_head_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        if (const char* old = std::getenv("XDG_CACHE_HOME")) oldCache = old;
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    }
    void TearDown() override {
        brennor::UseHeadData("");
        if (oldCache.empty())
            ::unsetenv("XDG_CACHE_HOME");
        else
            ::setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
    std::string Write(const std::string& name, const SofaSet& set) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(WriteSofa(path, set)) << path;
        return path;
    }
    std::string Sphere() { return Write("sphere.sofa", SphereSet(ctsim::SphereHead())); }
    std::string Swapped() { return Write("swapped.sofa", SwapEars(LoadSofaSet(SOFA_FILE))); }

    std::filesystem::path dir;
    std::string oldCache;
};

// The filter designed from the chosen head separates on that head about as
// well as the default design does on KEMAR, and better than the default
// design does on it; the default head again gives today's filters exactly.
// The default set chosen as a file gives the built-in design.
TEST_F(TransFilterChosenHead, DesignsFromTheChosenHead) {
    const ctsim::SphereHead sphere;
    const std::string swappedPath = Swapped();
    const ctsim::KemarHead swapped(swappedPath);
    const struct {
        const char* name;
        std::string sofa;
        const ctsim::Head* head;
    } heads[] = {
        {"the default set as a file", SOFA_FILE, s_room.get()},
        {"rigid sphere", Sphere(), &sphere},
        {"KEMAR with its ears swapped", swappedPath, &swapped},
    };
    const ctsim::Geometry geometries[] = {
        {"+-19 deg, 0.68 m", 0.68f, 0.68f, -19, 19},
        {"+-28 deg, 0.74 m", 0.74f, 0.74f, -28, 28},
        {"+-30 deg, 1.5 m", 1.5f, 1.5f, -30, 30},
    };
    CTransFilter filter;
    filter.m_strPath = PLAYER_DATA_DIR;
    for (const auto& g : geometries) {
        filter.Set(1.0f, 700, 6000, g.d1, g.d2, g.left, g.right, 1);
        const std::vector<COMPLEX> builtIn = Spectra(filter);
        const ctsim::Feeds kemarFeeds = ctsim::MeasureFeeds(filter);
        const double kemar = ctsim::HearFeeds(*s_room, g, kemarFeeds).filtered;
        for (const auto& h : heads) {
            ASSERT_NO_THROW(brennor::UseHeadData(h.sofa)) << h.name;
            filter.Set(1.0f, 700, 6000, g.d1, g.d2, g.left, g.right, 1);
            EXPECT_TRUE(filter.IsExactDesign());
            const double change = LargestDifference(Spectra(filter), builtIn);
            const ctsim::Separation own = ctsim::HearFeeds(*h.head, g, ctsim::MeasureFeeds(filter));
            const ctsim::Separation other = ctsim::HearFeeds(*h.head, g, kemarFeeds);
            std::printf("%s, %s: %.2f dB (plain %.2f, default design %.2f, KEMAR's %.2f), "
                        "change %.3g\n",
                        g.name, h.name, own.filtered, own.plain, other.filtered, kemar, change);
            if (h.head == s_room.get()) {
                EXPECT_LT(change, 1e-3) << g.name;
            } else {
                // Measured: 1.05 dB below at most (+-19 deg, ears swapped).
                EXPECT_GE(own.filtered, kemar - 1.5) << g.name << ", " << h.name;
                EXPECT_GE(own.filtered, other.filtered + 3.0) << g.name << ", " << h.name;
            }
            brennor::UseHeadData("");
            filter.Set(1.0f, 700, 6000, g.d1, g.d2, g.left, g.right, 1);
            EXPECT_EQ(LargestDifference(Spectra(filter), builtIn), 0.0) << g.name << ", " << h.name;
        }
    }
}

// A file that is no head leaves the head in use, and its message names it.
TEST_F(TransFilterChosenHead, ABadFileKeepsTheHeadInUse) {
    CTransFilter filter;
    filter.m_strPath = PLAYER_DATA_DIR;
    ASSERT_NO_THROW(brennor::UseHeadData(Sphere()));
    filter.Set(1.0f, 700, 6000, 0.74f, 0.74f, -28, 28, 1);
    const std::vector<COMPLEX> sphere = Spectra(filter);
    const std::string text = (dir / "notes.sofa").string();
    std::ofstream(text) << "not a head\n";
    for (const std::string& bad : {text, (dir / "missing.sofa").string(), dir.string()}) {
        try {
            brennor::UseHeadData(bad);
            ADD_FAILURE() << bad << " was taken";
        } catch (const brennor::HeadDataError& e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
        filter.Set(1.0f, 700, 6000, 0.74f, 0.74f, -28, 29, 1);
        filter.Set(1.0f, 700, 6000, 0.74f, 0.74f, -28, 28, 1);
        EXPECT_EQ(LargestDifference(Spectra(filter), sphere), 0.0) << bad;
    }
}

// A head chosen while the filter plays is faded in (the player asks before
// each buffer), the head-following redesign and the sweet-spot prediction use
// it too.
TEST_F(TransFilterChosenHead, PlayingFilterAndSweetSpotFollowTheChosenHead) {
    const ctsim::SphereHead sphere;
    const ctsim::Geometry g{"+-28 deg, 0.74 m", 0.74f, 0.74f, -28, 28};
    CTransFilter filter;
    filter.m_strPath = PLAYER_DATA_DIR;
    EXPECT_FALSE(filter.FollowChosenHead()) << "not set yet";
    filter.Set(1.0f, 700, 6000, g.d1, g.d2, g.left, g.right, 1);
    EXPECT_FALSE(filter.FollowChosenHead());
    PredictedSeparation kemarPrediction{};
    ASSERT_TRUE(PredictSeparation(filter, 0, 0, 0, kemarPrediction));
    const double before = ctsim::HearFeeds(sphere, g, ctsim::MeasureFeeds(filter)).filtered;

    ASSERT_NO_THROW(brennor::UseHeadData(Sphere()));
    EXPECT_TRUE(filter.FollowChosenHead());
    EXPECT_FALSE(filter.FollowChosenHead()) << "asked once per choice";
    ASSERT_TRUE(filter.WaitForRedesign(5000));
    const double after = ctsim::HearFeeds(sphere, g, ctsim::MeasureFeeds(filter)).filtered;
    EXPECT_GE(after, before + 3.0) << "before " << before;

    // Told the head is 5 cm to the right: designed from the sphere there.
    const HeadPose aside{0, 0, 0, 0.05f, 0, 0};
    const double still = ctsim::HearFeeds(sphere, g, ctsim::MeasureFeeds(filter), aside).filtered;
    filter.SetListenerPose(aside);
    ASSERT_TRUE(filter.WaitForRedesign(5000));
    const double tracked = ctsim::HearFeeds(sphere, g, ctsim::MeasureFeeds(filter), aside).filtered;
    EXPECT_GE(tracked, 14.0) << "not following: " << still;

    // The map of a filter set now: the sphere's design, heard by the sphere.
    CTransFilter fresh;
    fresh.m_strPath = PLAYER_DATA_DIR;
    fresh.Set(1.0f, 700, 6000, g.d1, g.d2, g.left, g.right, 1);
    PredictedSeparation predicted{};
    ASSERT_TRUE(PredictSeparation(fresh, 0, 0, 0, predicted));
    const ctsim::Separation simulated = ctsim::HearFeeds(sphere, g, ctsim::MeasureFeeds(fresh));
    std::printf(
        "sphere: %.2f -> %.2f dB chosen while playing, 5 cm aside %.2f -> %.2f tracked; "
        "predicted %.2f (plain %.2f), simulated %.2f, KEMAR's prediction %.2f (plain %.2f)\n",
        before, after, still, tracked, predicted.filtered, predicted.plain, simulated.filtered,
        kemarPrediction.filtered, kemarPrediction.plain);
    // The model takes the set's far-field responses: 0.6 dB under the
    // sphere at 0.74 m, for plain stereo and the filter alike.
    EXPECT_NEAR(predicted.filtered - predicted.plain, simulated.filtered - simulated.plain, 1.0);
    EXPECT_GT(std::fabs(predicted.plain - kemarPrediction.plain), 0.5)
        << "the sphere's plain stereo";
}

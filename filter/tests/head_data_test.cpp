#include "brennor/audio_filter_image.h"
#include "brennor/head_data.h"
#include "sofa_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char kDefaultSofa[] = "/usr/share/libmysofa/default.sofa";

// A temporary folder that is also the cache home; the default head again at the end.
class HeadData : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("brennor_head_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        if (const char* old = std::getenv("XDG_CACHE_HOME")) oldCache = old;
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    }
    void TearDown() override {
        brennor::UseHeadData("");
        if (oldCache.empty())
            ::unsetenv("XDG_CACHE_HOME");
        else
            ::setenv("XDG_CACHE_HOME", oldCache.c_str(), 1);
        fs::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // The default set with its ears swapped, written once per test.
    std::string Swapped() {
        const std::string path = Path("swapped.sofa");
        if (!fs::exists(path)) {
            static const SofaSet swapped = SwapEars(LoadSofaSet(kDefaultSofa));
            EXPECT_FALSE(swapped.positions.empty());
            EXPECT_TRUE(WriteSofa(path, swapped));
        }
        return path;
    }

    fs::path dir;
    std::string oldCache;
};

std::vector<std::int16_t> Noise(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-8000, 8000);
    std::vector<std::int16_t> b(2 * std::size_t(frames));
    for (int i = 0; i < frames; ++i)
        b[2 * std::size_t(i)] = std::int16_t(d(rng));
    return b;
}

// Level of the right channel over the left, in dB.
double RightOverLeft(const std::vector<std::int16_t>& b, std::size_t fromFrame = 0) {
    double l = 0, r = 0;
    for (std::size_t i = 2 * fromFrame; i + 1 < b.size(); i += 2) {
        l += double(b[i]) * b[i];
        r += double(b[i + 1]) * b[i + 1];
    }
    return 10 * std::log10((r + 1) / (l + 1));
}

// A filter on the database made at build time, with the source at pos.
struct Placed : CAudioFilterImage {
    explicit Placed(POS3D pos) {
        m_strPath = BRENNOR_DATA_DIR;
        m_posSource = pos;
    }
    std::vector<std::int16_t> Block(int index, unsigned seed = 7) {
        std::vector<std::int16_t> b = Noise(4096, seed + unsigned(index));
        ApplyFilter(b.data(), int(b.size() * 2), index * 4096 * 4);
        return b;
    }
};

// Record r of a database as a time response (inverse DFT), 1024 taps.
std::vector<double> Response(const std::vector<std::uint8_t>& db, int r) {
    const float* f = reinterpret_cast<const float*>(db.data()) + std::size_t(r) * 2048;
    std::vector<double> out(1024);
    for (int n = 0; n < 1024; ++n) {
        std::complex<double> sum = 0;
        for (int k = 0; k < 1024; ++k)
            sum += std::complex<double>(f[k], f[1024 + k]) *
                   std::polar(1.0, 2 * std::numbers::pi * double(k * n % 1024) / 1024);
        out[std::size_t(n)] = sum.real() / 1024;
    }
    return out;
}

int PeakAt(const std::vector<double>& ir, double* peak = nullptr) {
    int at = 0;
    for (std::size_t i = 1; i < ir.size(); ++i)
        if (std::fabs(ir[i]) > std::fabs(ir[std::size_t(at)])) at = int(i);
    if (peak) *peak = std::fabs(ir[std::size_t(at)]);
    return at;
}

// A head of single clicks on a coarse grid at 48 kHz and 2 m: SOFA azimuth
// t (90 = left) reaches the left ear after 20 + 10 (1 - sin t) samples with
// gain 0.75 + 0.5 sin t, the right ear mirrored.
SofaSet ClickHead() {
    SofaSet set;
    set.rate = 48000;
    set.taps = 128;
    for (int el : {-45, 0, 45, 90})
        for (int az = 0; az < 360; az += el == 90 ? 360 : 30) {
            set.positions.push_back({double(az), double(el), 2.0});
            for (int ear : {0, 1}) {
                const double s = (ear == 0 ? 1 : -1) * std::sin(az * std::numbers::pi / 180) *
                                 std::cos(el * std::numbers::pi / 180);
                std::vector<float> ir(128, 0.0f);
                ir[std::size_t(std::lround(20 + 10 * (1 - s)))] = float(0.75 + 0.5 * s);
                set.ir.insert(set.ir.end(), ir.begin(), ir.end());
            }
        }
    return set;
}

} // namespace

TEST_F(HeadData, SwappedEarsPutASourceOnTheRightAtTheLeftEar) {
    Placed f({1, 0, 0});
    EXPECT_GT(RightOverLeft(f.Block(0)), 6.0) << "the default head";
    ASSERT_NO_THROW(brennor::UseHeadData(Swapped()));
    EXPECT_EQ(brennor::HeadDataInUse(), Swapped());
    // The playing filter crossfades to the new head over one block.
    f.Block(1);
    EXPECT_LT(RightOverLeft(f.Block(2)), -6.0) << "the swapped head";
    Placed fresh({1, 0, 0});
    const double swapped = RightOverLeft(fresh.Block(0));
    EXPECT_LT(swapped, -6.0);
    brennor::UseHeadData("");
    f.Block(3);
    EXPECT_NEAR(RightOverLeft(f.Block(4)), -swapped, 1.5) << "the default head again";
}

// A personal head is not symmetric: each ear is heard from its own
// measurements. The test heads are the default set with one ear 6 dB down.
TEST_F(HeadData, EachEarOfAChosenHeadIsItsOwn) {
    const SofaSet kemar = LoadSofaSet(kDefaultSofa);
    ASSERT_FALSE(kemar.positions.empty());
    const float down = std::pow(10.0f, -6.0f / 20);
    ASSERT_TRUE(WriteSofa(Path("quiet-left.sofa"), ScaleEar(kemar, 0, down)));
    ASSERT_TRUE(WriteSofa(Path("quiet-right.sofa"), ScaleEar(kemar, 1, down)));
    const struct {
        std::string head;
        POS3D source;
        bool tracked;  // blended pairs, as while following a head
        double lo, hi; // right over left, dB
    } cases[] = {
        {"", {0, 1, 0}, false, -0.01, 0.01}, // the default: ahead is alike at both ears
        {"quiet-right.sofa", {0, 1, 0}, false, -6.3, -5.7},
        {"quiet-left.sofa", {0, 1, 0}, false, 5.7, 6.3},
        {"quiet-right.sofa", {0, 1, 0}, true, -6.3, -5.7},
        {"quiet-left.sofa", {0, 1, 0}, true, 5.7, 6.3},
        // To the side: the default's +11.9 dB, less the right ear's 6 dB.
        {"quiet-right.sofa", {1, 0, 0}, false, 5.5, 6.3},
        {"quiet-right.sofa", {-1, 0, 0}, true, -18.2, -17.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "'" << c.head << "' at " << c.source.x << ","
                                          << c.source.y << (c.tracked ? " tracked" : ""));
        brennor::UseHeadData(c.head.empty() ? "" : Path(c.head));
        Placed f(c.source);
        if (c.tracked) f.SetHeadTurn(0, 0, 0);
        std::vector<std::int16_t> all;
        for (int k = 0; k < 4; ++k) {
            std::vector<std::int16_t> b = f.Block(k);
            if (k > 0) all.insert(all.end(), b.begin(), b.end());
        }
        const double balance = RightOverLeft(all);
        EXPECT_GE(balance, c.lo);
        EXPECT_LE(balance, c.hi);
    }
}

TEST_F(HeadData, AnyRateAndGridIsConvertedTo44100HzOnTheFilterGrid) {
    ASSERT_TRUE(WriteSofa(Path("click.sofa"), ClickHead()));
    const brennor::HeadDatabaseBuild build = brennor::ConvertSofaFile(Path("click.sofa"));
    ASSERT_EQ(build.bytes.size(), 361u * 8192);
    EXPECT_EQ(build.sampleRate, 48000);
    EXPECT_NEAR(build.radius, 2.0, 1e-4);
    EXPECT_EQ(build.directions, 12 * 3 + 1);
    EXPECT_NEAR(build.frontGainDb, -6.0, 0.01);
    // Left ear, source on our right (record 141, 90 degrees) and on our left
    // (record 159, 270 degrees): the clicks at 40 and 20 samples of 48 kHz,
    // that is 36.75 and 18.4 samples of 44.1 kHz, and 0.25 against 1.25.
    double far = 0, near = 0;
    const int farAt = PeakAt(Response(build.bytes, 141), &far);
    const int nearAt = PeakAt(Response(build.bytes, 159), &near);
    EXPECT_NEAR(farAt - nearAt, 18.4, 1.0);
    EXPECT_NEAR(20 * std::log10(near / far), 20 * std::log10(1.25 / 0.25), 1.5);
    // Between measured directions (azimuth 20, elevation 20) the response
    // lies between its neighbours': interpolated, not snapped.
    double between = 0, ahead = 0;
    PeakAt(Response(build.bytes, 204 + 34), &between); // elevation 20, our azimuth 340
    PeakAt(Response(build.bytes, 132), &ahead);
    EXPECT_GT(between, 0.2 * ahead);
}

TEST_F(HeadData, UnusableFilesNameTheProblemAndKeepTheHeadInUse) {
    { std::ofstream(Path("text.sofa")) << "not a SOFA file\n"; }
    SofaSet silent = ClickHead();
    std::fill(silent.ir.begin(), silent.ir.end(), 0.0f);
    ASSERT_TRUE(WriteSofa(Path("silent.sofa"), silent));
    SofaSet nan = ClickHead();
    nan.ir[5] = std::nanf("");
    ASSERT_TRUE(WriteSofa(Path("nan.sofa"), nan));
    fs::create_directory(Path("folder.sofa"));

    ASSERT_NO_THROW(brennor::UseHeadData(Swapped()));
    const struct {
        std::string file, expected;
    } cases[] = {
        {Path("missing.sofa"), "no such file"},
        {Path("folder.sofa"), "it is a folder"},
        {Path("text.sofa"), "not a SOFA file"},
        {Path("silent.sofa"), "holds no usable directions"},
        {Path("nan.sofa"), "values that are not numbers"},
    };
    for (const auto& c : cases) {
        try {
            brennor::UseHeadData(c.file);
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const brennor::HeadDataError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.expected), std::string::npos) << text;
            EXPECT_NE(text.find(c.file), std::string::npos) << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        }
        EXPECT_EQ(brennor::HeadDataInUse(), Swapped()) << "after " << c.file;
    }
    Placed f({1, 0, 0});
    EXPECT_LT(RightOverLeft(f.Block(0)), -6.0) << "the swapped head still plays";
    EXPECT_FALSE(fs::exists(dir / "cache" / "audio-bundle" / "hrtf" / "missing.dat"));
}

TEST_F(HeadData, TheCacheIsKeyedByContentsAndRebuiltWhenDamaged) {
    const auto first = brennor::HeadDatabaseForSofa(Swapped());
    EXPECT_TRUE(first.built);
    EXPECT_EQ(first.path.rfind((dir / "cache" / "audio-bundle" / "hrtf").string(), 0), 0u)
        << first.path;
    // The same contents under another name: the same database, not converted again.
    fs::copy_file(Swapped(), Path("copy.sofa"));
    const auto again = brennor::HeadDatabaseForSofa(Path("copy.sofa"));
    EXPECT_FALSE(again.built);
    EXPECT_EQ(again.path, first.path);
    EXPECT_EQ(again.rightPath, first.rightPath);
    EXPECT_NE(first.rightPath, first.path);
    const brennor::HeadDatabaseBuild build = brennor::ConvertSofaFile(Swapped());
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), {}};
    };
    EXPECT_EQ(contents(first.path), build.bytes);
    EXPECT_EQ(contents(first.rightPath), build.rightBytes);
    // Other contents (the default set itself): another key.
    const auto other = brennor::HeadDatabaseForSofa(kDefaultSofa);
    EXPECT_NE(other.path, first.path);
    // A cut-off or missing cache file is made again.
    for (const std::string& damaged : {first.path, first.rightPath}) {
        fs::resize_file(damaged, 8192);
        const auto repaired = brennor::HeadDatabaseForSofa(Swapped());
        EXPECT_TRUE(repaired.built) << damaged;
        EXPECT_EQ(fs::file_size(damaged), 361u * 8192);
    }
    fs::remove(first.rightPath);
    EXPECT_TRUE(brennor::HeadDatabaseForSofa(Swapped()).built);
    EXPECT_EQ(contents(first.rightPath), build.rightBytes);
}

TEST(HeadTurn, SourcesKeepTheirPlaceInTheRoom) {
    const struct {
        float yaw, pitch, roll;
        POS3D room, heard;
    } cases[] = {
        {90, 0, 0, {0, 1, 0}, {1, 0, 0}},    // turned left: what was ahead is on the right
        {-90, 0, 0, {0, 1, 0}, {-1, 0, 0}},  // turned right: on the left
        {180, 0, 0, {1, 0, 0}, {-1, 0, 0}},  // turned round
        {0, 90, 0, {0, 0, 1}, {0, 1, 0}},    // looking up: overhead is ahead
        {0, 0, 90, {1, 0, 0}, {0, 0, 1}},    // head on the right shoulder: the right is above
        {90, 90, 0, {-1, 0, 0}, {0, 0, -1}}, // turned left, then up: the left is below
        {0, 0, 0, {0.3f, 2, -1}, {0.3f, 2, -1}},
    };
    for (const auto& c : cases) {
        CAudioFilterImage f;
        f.SetHeadTurn(c.yaw, c.pitch, c.roll);
        const POS3D h = f.HeadRelative(c.room);
        SCOPED_TRACE(::testing::Message() << c.yaw << "/" << c.pitch << "/" << c.roll);
        EXPECT_NEAR(h.x, c.heard.x, 1e-5);
        EXPECT_NEAR(h.y, c.heard.y, 1e-5);
        EXPECT_NEAR(h.z, c.heard.z, 1e-5);
    }
    // Rendering: a source ahead reaches one ear after a quarter turn.
    for (float yaw : {90.0f, -90.0f}) {
        Placed f({0, 1, 0});
        f.SetHeadTurn(yaw, 0, 0);
        const double balance = RightOverLeft(f.Block(0));
        EXPECT_GT(yaw > 0 ? balance : -balance, 6.0) << "yaw " << yaw;
        EXPECT_NEAR(f.GetCurrentDirection().fAzimuth, yaw > 0 ? 90 : 270, 1e-3);
    }
}

TEST(HeadTurn, TurningAtAHundredUpdatesASecondHasNoStep) {
    // A 1 kHz tone ahead while the head turns 180 degrees at 90 degrees a
    // second, updated every 10 ms (441 frames) and handed to the filter
    // before each of the player's blocks of 4096 frames. No sample may step
    // further from the last than the steady output does.
    constexpr int kBlock = 4096, kBlocks = 24;
    std::vector<std::int16_t> tone(std::size_t(kBlock) * kBlocks);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(10000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 44100));
    Placed f({0, 1, 0});
    std::vector<std::int16_t> out;
    float yaw = 0;
    for (int k = 0; k < kBlocks; ++k) {
        // The updates that arrived during the block before; the last one counts.
        for (int frame = k * kBlock; frame < (k + 1) * kBlock; frame += 441)
            if (k >= 2 && k < 2 + 21) yaw = std::min(180.0f, yaw + 0.9f);
        f.SetHeadTurn(yaw, 0, 0);
        std::vector<std::int16_t> b(2 * kBlock);
        for (int i = 0; i < kBlock; ++i)
            b[2 * std::size_t(i)] = tone[std::size_t(k * kBlock + i)];
        f.ApplyFilter(b.data(), int(b.size() * 2), k * kBlock * 4);
        out.insert(out.end(), b.begin(), b.end());
    }
    EXPECT_NEAR(f.GetCurrentDirection().fAzimuth, 180, 1e-3);
    auto maxStep = [&](int from, int to, int ch) {
        int m = 0;
        for (int i = from + 1; i < to; ++i)
            m = std::max(m,
                         std::abs(out[2 * std::size_t(i) + ch] - out[2 * std::size_t(i - 1) + ch]));
        return m;
    };
    for (int ch : {0, 1}) {
        const int steady = std::max(maxStep(1024, 2 * kBlock, ch),
                                    maxStep((kBlocks - 1) * kBlock, kBlocks * kBlock, ch));
        EXPECT_GT(steady, 100);
        // Each switch in between sits between two steady directions; allow the
        // loudest of them (the side the head passes through) as the bound.
        int loudest = steady;
        for (int k = 2; k < kBlocks; ++k)
            loudest = std::max(loudest, maxStep(k * kBlock + 1024, (k + 1) * kBlock, ch));
        EXPECT_LE(maxStep(2 * kBlock - 10, kBlocks * kBlock, ch), loudest * 1.02 + 2)
            << "channel " << ch;
    }
}

TEST(HeadTurn, BlendsTheRecordsAroundADirection) {
    const struct {
        float azimuth, elevation;
        int record[4];
        float weight[4];
    } cases[] = {
        {0, 0, {132, 133, 168, 169}, {1, 0, 0, 0}},              // on the grid: the record alone
        {5, 0, {132, 133, 168, 169}, {0.5f, 0.5f, 0, 0}},        // between two azimuths
        {355, 0, {167, 132, 203, 168}, {0.5f, 0.5f, 0, 0}},      // across azimuth 0
        {10, 5, {133, 134, 169, 170}, {0.5f, 0, 0.5f, 0}},       // between two rows
        {90, 85, {355, 356, 360, 360}, {0.25f, 0.25f, 0.5f, 0}}, // up to the top
        {0, 90, {354, 355, 360, 360}, {0, 0, 1, 0}},             // the top
        {270, -40, {22, 23, 52, 53}, {0.5f, 0.5f, 0, 0}},        // the lowest row, step 12
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.azimuth << "/" << c.elevation);
        const CAudioFilterImage::Blend b = CAudioFilterImage::Neighbours(c.azimuth, c.elevation);
        float sum = 0;
        for (int j = 0; j < 4; ++j) {
            sum += b.fWeight[j];
            EXPECT_NEAR(b.fWeight[j], c.weight[j], 1e-5) << j;
            if (c.weight[j] > 0) {
                EXPECT_EQ(b.nRecord[j], c.record[j]) << j;
            }
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5);
    }
}

// A source ahead heard while the head turns by less than the grid's step.
TEST(HeadTurn, SmallTurnsAreHeardInSmallSteps) {
    // Steady noise: the balance grows with every degree of the turn.
    std::vector<double> balance;
    for (float yaw : {0.0f, 2.0f, 4.0f, 6.0f, 8.0f}) {
        Placed f({0, 1, 0});
        f.SetHeadTurn(yaw, 0, 0);
        std::vector<std::int16_t> all;
        for (int k = 0; k < 6; ++k) {
            std::vector<std::int16_t> b = f.Block(k);
            if (k > 0) all.insert(all.end(), b.begin(), b.end());
        }
        balance.push_back(RightOverLeft(all));
    }
    EXPECT_NEAR(balance[0], 0.0, 0.05);
    for (std::size_t i = 1; i < balance.size(); ++i)
        EXPECT_GT(balance[i], balance[i - 1] + 0.1) << "yaw " << 2 * i;
}

TEST(HeadTurn, ATurnAtAHundredUpdatesASecondMovesSmoothly) {
    // A tone ahead (6 periods a block, about 1 kHz, so that a steady block
    // always holds the same level) while the head turns 30 degrees at 60 degrees a
    // second (0.6 degrees every 10 ms), handed to the filter before each of
    // the tracked player's blocks of 256 frames. The level of each ear moves
    // evenly from block to block instead of in a few steps, and no sample
    // steps further from the last than the steady output does.
    constexpr int kBlock = 256, kBlocks = 260, kTurnFrom = 40;
    constexpr double kUpdate = 441; // frames between tracker updates
    Placed f({0, 1, 0});
    std::vector<std::int16_t> out;
    for (int k = 0; k < kBlocks; ++k) {
        const double updates = std::floor((k - kTurnFrom) * kBlock / kUpdate);
        f.SetHeadTurn(float(std::clamp(0.6 * updates, 0.0, 30.0)), 0, 0);
        std::vector<std::int16_t> b(2 * kBlock);
        for (int i = 0; i < kBlock; ++i)
            b[2 * std::size_t(i)] = std::int16_t(
                10000 * std::sin(2 * std::numbers::pi * 6 * double(k * kBlock + i) / kBlock));
        f.ApplyFilter(b.data(), int(b.size() * 2), k * kBlock * 4);
        out.insert(out.end(), b.begin(), b.end());
    }
    EXPECT_NEAR(f.GetCurrentDirection().fAzimuth, 30, 1e-3);
    auto level = [&](int block, int ch) {
        double e = 1;
        for (int i = block * kBlock; i < (block + 1) * kBlock; ++i)
            e += double(out[2 * std::size_t(i) + ch]) * out[2 * std::size_t(i) + ch];
        return 10 * std::log10(e);
    };
    auto maxStep = [&](int from, int to, int ch) {
        int m = 0;
        for (int i = from + 1; i < to; ++i)
            m = std::max(m,
                         std::abs(out[2 * std::size_t(i) + ch] - out[2 * std::size_t(i - 1) + ch]));
        return m;
    };
    const int turnEnd = kTurnFrom + int(std::ceil(50 * kUpdate / kBlock)) + 1;
    for (int ch : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "channel " << ch);
        const double total = std::fabs(level(turnEnd + 4, ch) - level(kTurnFrom - 1, ch));
        EXPECT_GT(total, 1.0);
        double largest = 0;
        for (int k = kTurnFrom; k <= turnEnd; ++k)
            largest = std::max(largest, std::fabs(level(k, ch) - level(k - 1, ch)));
        // Evenly spread, a block moves total / (turnEnd - kTurnFrom) dB; a
        // switch every 10 degrees would put a third of the turn in one block.
        EXPECT_LT(largest, 3 * total / (turnEnd - kTurnFrom)) << "total " << total;
        const int steady = std::max(maxStep(4 * kBlock, kTurnFrom * kBlock, ch),
                                    maxStep((turnEnd + 2) * kBlock, kBlocks * kBlock, ch));
        EXPECT_GT(steady, 100);
        EXPECT_LE(maxStep(kTurnFrom * kBlock - 10, kBlocks * kBlock, ch), steady * 1.02 + 2);
    }
}

// The responses a crosstalk design takes from a chosen head: with the ears
// swapped, each speaker reaches the left ear as it reached the right one.
TEST_F(HeadData, SpeakerResponsesOfAChosenHead) {
    std::vector<double> normal[2][2], swapped[2][2];
    brennor::SpeakerResponses(kDefaultSofa, -30, 30, normal);
    brennor::SpeakerResponses(Swapped(), -30, 30, swapped);
    double energy[2][2] = {};
    for (int speaker : {0, 1})
        for (int ear : {0, 1}) {
            ASSERT_EQ(normal[speaker][ear].size(), 256u);
            for (std::size_t i = 0; i < 256; ++i) {
                EXPECT_NEAR(swapped[speaker][ear][i], normal[speaker][1 - ear][i], 1e-4);
                energy[speaker][ear] += normal[speaker][ear][i] * normal[speaker][ear][i];
            }
        }
    // The near ear hears each speaker louder than the far ear does.
    EXPECT_GT(energy[0][0], 2 * energy[0][1]);
    EXPECT_GT(energy[1][1], 2 * energy[1][0]);
    EXPECT_THROW(brennor::SpeakerResponses(Path("missing.sofa"), -30, 30, normal),
                 brennor::HeadDataError);
}

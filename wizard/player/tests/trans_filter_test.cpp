/*
 * Tests the crosstalk filter: its static numbering of speaker-angle records, its band weights, and
 * Process, which filters interleaved 16-bit stereo bytes in place. Set loads from m_strPath, so
 * each filter test sets that path first, and a missing database leaves samples unchanged. With a
 * band beyond the spectrum, the output is the input delayed 128 frames and scaled by the gain,
 * clamped at the 16-bit limits. The last test reads the generated coefficients from q0db22.dat
 * and, with head responses read from a SOFA file through libmysofa, measures crosstalk against the
 * direct path one DFT bin at a time.
 */
#include "TransFilter.h"

#include <gtest/gtest.h>
#include <mysofa.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <random>

namespace {

// Interleaved stereo noise from a fixed seed, so runs repeat; the ±12000 range leaves headroom.
std::vector<std::int16_t> Noise(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-12000, 12000);
    std::vector<std::int16_t> s(std::size_t(frames) * 2);
    for (auto& v : s)
        v = std::int16_t(d(rng));
    return s;
}

using cd = std::complex<double>;

// DFT of a real sequence at one bin.
cd Bin(const std::vector<float>& x, int k, int n) {
    // Direct DFT at bin k of an n-point transform, with the sequence treated as zero-padded to n.
    cd sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        sum += double(x[i]) * std::polar(1.0, -2 * M_PI * k * double(i) / n);
    return sum;
}

} // namespace

// The expectations fit a numbering of each left<right pair in 10-degree steps, row by row. Row −90
// has 18 entries and row −80 has 17, so (−30, 30) is 18+17+16+15+14+13+6 = 99 and (80, 90) is the
// last, 171. Pairs that are not left<right, or are out of range, give 0.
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
    // Each ramp runs 10 bins either side of an edge (a = 16 − 10, b = 16 + 10) and is 0.5 at the
    // edge itself.
    EXPECT_FLOAT_EQ(w[16], 0.5f);
    EXPECT_EQ(w[26], 1.0f);
    EXPECT_EQ(w[129], 1.0f);
    EXPECT_FLOAT_EQ(w[139], 0.5f);
    EXPECT_EQ(w[149], 0.0f);
    EXPECT_EQ(w[512], 0.0f);
    // Bins above 512 mirror those below.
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
    // Past the first 2 × 128 interleaved samples, each sample is the input from 128 frames earlier
    // times 0.5, within 1 for rounding.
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
    // A gain of 4 on a constant 30000 gives 120000, far past 32767.
    filter.Set(4.0f, 30000, 30000, 1.5f, 1.5f, -30, 30, 0);
    std::vector<std::int16_t> buf(2 * 2048, 30000);
    filter.Process(reinterpret_cast<char*>(buf.data()), int(buf.size() * 2));
    EXPECT_EQ(buf.back(), 32767);
}

// The generated canceller against the measured responses it inverts: at
// speakers of -30 and +30 degrees and 1.5 m, the crosstalk path arrives at
// least 15 dB below the direct path across 700..6000 Hz.
TEST(TransFilter, GeneratedCancellerSuppressesCrosstalk) {
    std::ifstream db(std::string(PLAYER_DATA_DIR) + "q0db22.dat", std::ios::binary);
    ASSERT_TRUE(db) << "the build makes q0db22.dat";
    // Records are 4096 bytes each, counted from 1, so record 99 starts at 98 × 4096 = 401408
    // bytes; each record holds four 256-float filters.
    db.seekg((CTransFilter::RecordNumber(-30, 30) - 1) * 4096);
    std::vector<float> a[4];
    for (auto& f : a) {
        f.resize(256);
        db.read(reinterpret_cast<char*>(f.data()), 1024);
        for (float& v : f)
            v *= 98301.0f; // the filter's scale at 1.5 m
    }
    int err = 0, length = 0;
    MYSOFA_EASY* sofa = mysofa_open_no_norm(SOFA_FILE, 44100, &length, &err);
    ASSERT_NE(sofa, nullptr);
    auto ears = [&](float azimuth, std::vector<float>& l, std::vector<float>& r) {
        // The coordinates are spherical azimuth, elevation and distance; 360 − azimuth maps −30 to
        // 30 and 30 to 330 before conversion to Cartesian.
        float c[3] = {std::fmod(360.0f - azimuth, 360.0f), 0.0f, 1.4f};
        mysofa_s2c(c);
        l.resize(std::size_t(length));
        r.resize(std::size_t(length));
        float dl, dr;
        mysofa_getfilter_float(sofa, c[0], c[1], c[2], l.data(), r.data(), &dl, &dr);
    };
    std::vector<float> lL, lR, rL, rR;
    ears(-30, lL, lR);
    ears(30, rL, rR);
    mysofa_close(sofa);

    const int n = 2048;
    double worst = -1e9, sum = 0;
    int bins = 0;
    // With n = 2048 at 44100 Hz, this covers bins 33 to 278.
    for (int k = 700 * n / 44100 + 1; k <= 6000 * n / 44100; ++k) {
        // h11 and h21 are the left speaker's paths to the left and right ears; h12 and h22 are the
        // right speaker's.
        const cd h11 = Bin(lL, k, n), h12 = Bin(rL, k, n), h21 = Bin(lR, k, n), h22 = Bin(rR, k, n);
        const cd c0 = Bin(a[0], k, n), c1 = Bin(a[1], k, n), c2 = Bin(a[2], k, n),
                 c3 = Bin(a[3], k, n);
        // Ears = H C; left input: direct to the left ear, crosstalk to the right.
        const cd direct = h11 * c0 + h12 * c2;
        const cd cross = h21 * c0 + h22 * c2;
        // Crosstalk relative to the direct path in dB; 0 dB would mean no cancellation.
        const double db = 20 * std::log10(std::abs(cross) / std::abs(direct));
        worst = std::max(worst, db);
        sum += db;
        ++bins;
        // The direct path has about unit gain.
        EXPECT_NEAR(std::abs(direct), 1.0, 0.3) << "bin " << k;
        (void)c1;
        (void)c3;
    }
    std::printf("crosstalk relative to direct, 700..6000 Hz: mean %.1f dB, worst %.1f dB\n",
                sum / bins, worst);
    EXPECT_LE(worst, -15.0);
}

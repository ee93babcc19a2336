/*
 * Checks Fft against a direct double-precision DFT on random complex input, for several sizes
 * fetched through Fft::ForSize. Each size runs both in place on interleaved COMPLEX data and on
 * split real and imaginary arrays loaded in bit-reversed order. Further tests check that Inverse
 * after Forward returns the input times n, and that each size shares one object.
 */
#include "brennor/audio_filter_image.h"
#include "brennor/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using brennor::Fft;

namespace {

// Reduces k*j mod n before scaling so the angle stays within one turn; n=4, k=j=3 gives 9 % 4 = 1.
std::vector<std::complex<double>> DirectDft(const std::vector<COMPLEX>& x) {
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            out[k] += std::complex<double>(x[j].re, x[j].im) *
                      std::polar(1.0, -2.0 * std::numbers::pi * double(k * j % n) / double(n));
    return out;
}

std::vector<COMPLEX> Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<COMPLEX> x(n);
    for (auto& c : x)
        c = {d(rng), d(rng)};
    return x;
}

} // namespace

TEST(BrennorFft, ForwardAndBitReversedFormMatchDirectDftForEverySize) {
    for (int m : {1, 2, 3, 4, 5, 9, 10}) {
        const Fft& fft = Fft::ForSize(m);
        // ForSize takes log2 of the length, so m = 10 gives 1024 points.
        ASSERT_EQ(fft.Size(), 1 << m);
        // Seeding with m makes each size's input repeatable.
        std::vector<COMPLEX> x = Random(fft.Size(), m);
        auto expected = DirectDft(x);

        std::vector<COMPLEX> y = x;
        fft.Forward(y.data());
        std::vector<float> re(fft.Size()), im(fft.Size());
        for (int i = 0; i < fft.Size(); ++i) {
            // ForwardFromBitReversed needs its input already permuted, so sample i goes to
            // BitReverse()[i].
            re[fft.BitReverse()[i]] = x[i].re;
            im[fft.BitReverse()[i]] = x[i].im;
        }
        fft.ForwardFromBitReversed(re.data(), im.data());

        // Rounding grows with log2(n); the values are sums of up to n terms of size 1.
        const double tol = 1e-5 * fft.Size();
        for (int k = 0; k < fft.Size(); ++k) {
            EXPECT_NEAR(y[k].re, expected[k].real(), tol) << "n=" << fft.Size() << " k=" << k;
            EXPECT_NEAR(y[k].im, expected[k].imag(), tol) << "n=" << fft.Size() << " k=" << k;
            EXPECT_NEAR(re[k], expected[k].real(), tol) << "split n=" << fft.Size() << " k=" << k;
            EXPECT_NEAR(im[k], expected[k].imag(), tol) << "split n=" << fft.Size() << " k=" << k;
        }
    }
}

TEST(BrennorFft, InverseIsUnscaled) {
    const Fft& fft = Fft::ForSize(10);
    std::vector<COMPLEX> x = Random(1024, 7);
    std::vector<COMPLEX> y = x;
    fft.Forward(y.data());
    fft.Inverse(y.data());
    for (int i = 0; i < 1024; ++i) {
        // Inverse does not divide by n, so the round trip scales by 1024.
        EXPECT_NEAR(y[i].re, 1024.0f * x[i].re, 2e-3f);
        EXPECT_NEAR(y[i].im, 1024.0f * x[i].im, 2e-3f);
    }
}

TEST(BrennorFft, TablesAreSharedPerSize) {
    // Equal sizes must give one address, so tables are built once per size.
    EXPECT_EQ(&Fft::ForSize(10), &Fft::ForSize(10));
    EXPECT_NE(&Fft::ForSize(9), &Fft::ForSize(10));
}

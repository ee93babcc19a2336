/*
 * Builds one FFT plan per power-of-two size and caches it for the life of the process. Each plan
 * holds a bit-reversal permutation and a table of twiddle factors, and is not changed after
 * construction. ForSize builds a plan once under a mutex and afterwards hands it out through an
 * atomic pointer without locking. Forward takes interleaved COMPLEX data in natural order, while
 * ForwardFromBitReversed takes split real and imaginary arrays already in bit-reversed order.
 * Inverse reuses Forward.
 */
#include "brennor/fft.h"

#include "brennor/audio_filter_image.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>

namespace brennor {

namespace {
constexpr int kMaxLog2 = 20;
// There is one slot for each log2n from 0 to kMaxLog2, but slot 0 is never filled because ForSize
// rejects log2n below 1.
std::array<std::atomic<const Fft*>, kMaxLog2 + 1> g_plans{};
std::mutex g_plansMutex;
} // namespace

const Fft& Fft::ForSize(int log2n) {
    if (log2n < 1 || log2n > kMaxLog2) std::abort();
    // This is the path without the lock. The acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the finished tables.
    if (const Fft* plan = g_plans[log2n].load(std::memory_order_acquire)) return *plan;
    std::lock_guard lock(g_plansMutex);
    // The slot is checked again under the lock, so two threads asking for the same size build only
    // one plan.
    if (const Fft* plan = g_plans[log2n].load(std::memory_order_acquire)) return *plan;
    // Plans live until the process ends; a table that cannot be allocated ends it with code 1.
    const Fft* plan = new (std::nothrow) Fft(log2n);
    if (!plan) std::exit(1);
    g_plans[log2n].store(plan, std::memory_order_release);
    return *plan;
}

Fft::Fft(int log2n) : m_n(1 << log2n) {
    try {
        m_bitrev.resize(m_n);
        m_twr.resize(m_n);
        m_twi.resize(m_n);
    } catch (const std::bad_alloc&) {
        std::exit(1);
    }
    // m_bitrev[i] is i with its low log2n bits reversed. For log2n 3, i = 1 (001) maps to 4 (100)
    // and i = 3 (011) maps to 6 (110).
    for (int i = 0; i < m_n; ++i) {
        std::uint32_t r = 0;
        for (int b = 0; b < log2n; ++b)
            r |= ((static_cast<std::uint32_t>(i) >> b) & 1u) << (log2n - 1 - b);
        m_bitrev[i] = r;
    }
    // The twiddles of a stage with half-span h sit at indices h to 2h-1, where entry h+j is
    // exp(-i*pi*j/h). For n 8 that is index 1 for h 1, indices 2..3 for h 2 and indices 4..7 for h
    // 4. Index 0 is never used, and each stage finds its table at data() + h.
    for (int h = 1; h < m_n; h *= 2)
        for (int j = 0; j < h; ++j) {
            // Computed in double so the rounding of each entry is its own.
            double a = -std::numbers::pi * j / h;
            m_twr[h + j] = static_cast<float>(std::cos(a));
            m_twi[h + j] = static_cast<float>(std::sin(a));
        }
}

void Fft::ForwardFromBitReversed(float* re, float* im) const noexcept {
    const int n = m_n;
    // A plan from ForSize has n of at least 2, so the single butterfly of n 2 is the only case
    // left below 4.
    if (n < 4) {
        if (n == 2) {
            float r0 = re[0], i0 = im[0];
            re[0] = r0 + re[1];
            im[0] = i0 + im[1];
            re[1] = r0 - re[1];
            im[1] = i0 - im[1];
        }
        return;
    }
    // The first two stages together: their twiddles are 1 and -i.
    for (int k = 0; k < n; k += 4) {
        float b0r = re[k] + re[k + 1], b0i = im[k] + im[k + 1];
        float b1r = re[k] - re[k + 1], b1i = im[k] - im[k + 1];
        float b2r = re[k + 2] + re[k + 3], b2i = im[k + 2] + im[k + 3];
        float b3r = re[k + 2] - re[k + 3], b3i = im[k + 2] - im[k + 3];
        re[k] = b0r + b2r;
        im[k] = b0i + b2i;
        re[k + 2] = b0r - b2r;
        im[k + 2] = b0i - b2i;
        // b3 * (-i) = (b3i, -b3r)
        re[k + 1] = b1r + b3i;
        im[k + 1] = b1i - b3r;
        re[k + 3] = b1r - b3i;
        im[k + 3] = b1i + b3r;
    }
    // Remaining stages two at a time (radix-4 passes over the data), which
    // halves the loads and stores of the radix-2 stages they stand for.
    int h = 4;
    // Each pass merges stage h with stage 2h, whose twiddles are split at 2h and 3h into the
    // halves for j and j+h. For n 1024 the passes run at h 4, 16, 64 and 256, which leaves h at
    // 1024. For n 512 they stop at h 256, and the radix-2 loop below finishes the transform.
    for (; 4 * h <= n; h *= 4) {
        const float* w1r = m_twr.data() + h; // stage h
        const float* w1i = m_twi.data() + h;
        const float* w2r = m_twr.data() + 2 * h; // stage 2h, first half
        const float* w2i = m_twi.data() + 2 * h;
        const float* w3r = m_twr.data() + 3 * h; // stage 2h, second half
        const float* w3i = m_twi.data() + 3 * h;
        for (int k = 0; k < n; k += 4 * h) {
            float* __restrict r0 = re + k;
            float* __restrict i0 = im + k;
            float* __restrict r1 = r0 + h;
            float* __restrict i1 = i0 + h;
            float* __restrict r2 = r0 + 2 * h;
            float* __restrict i2 = i0 + 2 * h;
            float* __restrict r3 = r0 + 3 * h;
            float* __restrict i3 = i0 + 3 * h;
#pragma GCC ivdep
            for (int j = 0; j < h; ++j) {
                // Stage h: pairs (0,1) and (2,3) with twiddle w1.
                float t1r = r1[j] * w1r[j] - i1[j] * w1i[j];
                float t1i = r1[j] * w1i[j] + i1[j] * w1r[j];
                float t3r = r3[j] * w1r[j] - i3[j] * w1i[j];
                float t3i = r3[j] * w1i[j] + i3[j] * w1r[j];
                float a0r = r0[j] + t1r, a0i = i0[j] + t1i;
                float a1r = r0[j] - t1r, a1i = i0[j] - t1i;
                float a2r = r2[j] + t3r, a2i = i2[j] + t3i;
                float a3r = r2[j] - t3r, a3i = i2[j] - t3i;
                // Stage 2h: pairs (0,2) with w2 and (1,3) with w3.
                float u2r = a2r * w2r[j] - a2i * w2i[j];
                float u2i = a2r * w2i[j] + a2i * w2r[j];
                float u3r = a3r * w3r[j] - a3i * w3i[j];
                float u3i = a3r * w3i[j] + a3i * w3r[j];
                r0[j] = a0r + u2r;
                i0[j] = a0i + u2i;
                r2[j] = a0r - u2r;
                i2[j] = a0i - u2i;
                r1[j] = a1r + u3r;
                i1[j] = a1i + u3i;
                r3[j] = a1r - u3r;
                i3[j] = a1i - u3i;
            }
        }
    }
    // A last radix-2 stage when the stage count after the first two is odd.
    for (; h < n; h *= 2) {
        const float* wr = m_twr.data() + h;
        const float* wi = m_twi.data() + h;
        for (int k = 0; k < n; k += 2 * h) {
            float* __restrict ar = re + k;
            float* __restrict ai = im + k;
            float* __restrict br = ar + h;
            float* __restrict bi = ai + h;
#pragma GCC ivdep
            for (int j = 0; j < h; ++j) {
                float tr = br[j] * wr[j] - bi[j] * wi[j];
                float ti = br[j] * wi[j] + bi[j] * wr[j];
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
    }
}

// The data is swapped into bit-reversed order in place, and swapping only when r > i exchanges
// each pair once. Every radix-2 stage then runs, and the result is not scaled.
void Fft::Forward(COMPLEX* data) const noexcept {
    const int n = m_n;
    for (int i = 0; i < n; ++i) {
        int r = static_cast<int>(m_bitrev[i]);
        if (r > i) std::swap(data[i], data[r]);
    }
    for (int h = 1; h < n; h *= 2) {
        const float* wr = m_twr.data() + h;
        const float* wi = m_twi.data() + h;
        for (int k = 0; k < n; k += 2 * h)
            for (int j = 0; j < h; ++j) {
                COMPLEX& a = data[k + j];
                COMPLEX& b = data[k + j + h];
                float tr = b.re * wr[j] - b.im * wi[j];
                float ti = b.re * wi[j] + b.im * wr[j];
                b.re = a.re - tr;
                b.im = a.im - ti;
                a.re += tr;
                a.im += ti;
            }
    }
}

// Swapping the real and imaginary parts turns x into i times its conjugate. So swap, forward
// transform, swap gives the inverse transform multiplied by n, and no division by n is done here.
void Fft::Inverse(COMPLEX* data) const noexcept {
    for (int i = 0; i < m_n; ++i)
        std::swap(data[i].re, data[i].im);
    Forward(data);
    for (int i = 0; i < m_n; ++i)
        std::swap(data[i].re, data[i].im);
}

} // namespace brennor

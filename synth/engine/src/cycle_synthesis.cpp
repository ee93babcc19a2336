#include "cycle_synthesis.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace quillon {
namespace {

using Complex = std::complex<double>;

bool isPowerOfTwo(std::size_t n) {
    return n && (n & (n - 1)) == 0;
}

// Plain complex product, without the library's infinity and NaN recovery.
inline Complex mul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// e^{iπ m²/n}: m² is reduced modulo 2n first, so the angle stays small and exact.
Complex chirp(std::int64_t m, std::int64_t n) {
    const std::int64_t r = (m * m) % (2 * n);
    return std::polar(1.0, std::numbers::pi * double(r) / double(n));
}

void conjugate(std::vector<Complex>& a) {
    for (Complex& v : a)
        v = std::conj(v);
}

} // namespace

const std::vector<Complex>& CCycleSynthesiser::twiddles(std::size_t n) {
    std::vector<Complex>& w = m_twiddles[n];
    if (w.empty()) {
        // Each computed directly rather than by repeated multiplication, so
        // they stay exact to rounding.
        w.resize(n / 2);
        for (std::size_t k = 0; k < n / 2; ++k)
            w[k] = std::polar(1.0, 2.0 * std::numbers::pi * double(k) / double(n));
    }
    return w;
}

void CCycleSynthesiser::transform(std::vector<Complex>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    const std::vector<Complex>& w = twiddles(n);
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t half = len / 2, stride = n / len;
        for (std::size_t start = 0; start < n; start += len) {
            Complex* lo = &a[start];
            Complex* hi = lo + half;
            for (std::size_t k = 0; k < half; ++k) {
                const Complex v = mul(hi[k], w[k * stride]);
                hi[k] = lo[k] - v;
                lo[k] += v;
            }
        }
    }
}

void CCycleSynthesiser::addPartials(std::vector<double>& x, const std::vector<Partial>& partials) {
    const std::size_t n = x.size();
    if (n == 0 || partials.empty()) return;
    // a·sin(hθ + φ) = Re(c·e^{ihθ}) with c = a·(sin φ − i cos φ).
    std::vector<Complex>& c = m_spectrum;
    c.assign(n, Complex());
    for (const Partial& p : partials)
        c[std::size_t(p.h) % n] +=
            Complex(p.amplitude * std::sin(p.phase), -p.amplitude * std::cos(p.phase));

    if (isPowerOfTwo(n)) {
        transform(c);
        for (std::size_t i = 0; i < n; ++i)
            x[i] += c[i].real();
        return;
    }
    // Bluestein: since hk = (h² + k² − (k − h)²) / 2,
    //   y_k = e^{iπk²/n} · Σ_h (c_h e^{iπh²/n}) · e^{−iπ(k−h)²/n},
    // a convolution, done with transforms of a power-of-two size.
    std::size_t m = 1;
    while (m < 2 * n - 1)
        m <<= 1;
    const auto ni = std::int64_t(n);
    m_a.assign(m, Complex());
    for (std::size_t h = 0; h < n; ++h)
        m_a[h] = mul(c[h], chirp(std::int64_t(h), ni));
    // Forward transforms (conjugate kernel) of both, their product, then back.
    conjugate(m_a);
    transform(m_a);
    if (m_nChirpLength != n) {
        m_b.assign(m, Complex());
        m_b[0] = 1.0;
        for (std::size_t d = 1; d < n; ++d)
            m_b[d] = m_b[m - d] = std::conj(chirp(std::int64_t(d), ni));
        conjugate(m_b);
        transform(m_b);
        m_nChirpLength = n;
    }
    for (std::size_t i = 0; i < m; ++i)
        m_a[i] = mul(std::conj(m_a[i]), std::conj(m_b[i]));
    transform(m_a);
    const double scale = 1.0 / double(m);
    for (std::size_t k = 0; k < n; ++k)
        x[k] += mul(m_a[k], chirp(std::int64_t(k), ni)).real() * scale;
}

} // namespace quillon

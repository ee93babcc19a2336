#pragma once
// Radix-2 FFT, unscaled, forward kernel exp(-2*pi*i*k*n/N). Tables (bit
// reversal and twiddles) are built once per size and shared by the whole
// process; transforms allocate nothing and compute no trigonometry.
#include <cstdint>
#include <vector>

struct COMPLEX;

namespace brennor {

class Fft {
public:
    // The process-wide transform of size 2^log2n (1 <= log2n <= 20). The first
    // request for a size builds its tables; later requests only look them up.
    static const Fft& ForSize(int log2n);

    int Size() const { return m_n; }

    // In-place transforms of interleaved complex data.
    void Forward(COMPLEX* data) const noexcept;
    // Unscaled inverse: real and imaginary parts swapped before and after a
    // forward transform.
    void Inverse(COMPLEX* data) const noexcept;

    // Split-array forward transform whose input is already in bit-reversed
    // order (element n stored at BitReverse()[n]); output in natural order.
    void ForwardFromBitReversed(float* re, float* im) const noexcept;
    const std::uint32_t* BitReverse() const { return m_bitrev.data(); }
    // exp(-2*pi*i*j/Size()) for j = 0 .. Size()/2 - 1.
    const float* CosTable() const { return m_twr.data() + m_n / 2; }
    const float* SinTable() const { return m_twi.data() + m_n / 2; }

    explicit Fft(int log2n);

private:
    int m_n;
    std::vector<std::uint32_t> m_bitrev;
    // Stage tables: for the stage with half-length h, entries h .. 2h-1 hold
    // exp(-2*pi*i*j/(2h)), j = 0 .. h-1 (cosines in m_twr, sines in m_twi).
    std::vector<float> m_twr;
    std::vector<float> m_twi;
};

} // namespace brennor

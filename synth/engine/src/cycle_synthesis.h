#pragma once
// One cycle of a periodic wave from its partials, by an inverse DFT of the
// cycle's length: radix-2 for power-of-two lengths, Bluestein's chirp form
// (three power-of-two transforms) for any other.
#include <complex>
#include <map>
#include <vector>

namespace quillon {

// a·sin(hθ + φ) over one cycle θ = 2πi/n.
struct Partial {
    int h;
    double amplitude;
    double phase;
};

// Keeps the twiddle factors of the transform sizes it has met, so a run of
// cycles computes its trigonometry once per size.
class CCycleSynthesiser {
public:
    // Adds the partials into x, one cycle of x.size() samples. A partial whose
    // number is the cycle length or more wraps round (h mod n), as a table of
    // n samples must.
    void addPartials(std::vector<double>& x, const std::vector<Partial>& partials);

private:
    using Complex = std::complex<double>;
    // e^{+2πik/n} for k < n/2.
    const std::vector<Complex>& twiddles(std::size_t n);
    // In place, with the kernel e^{+2πijk/n}; the conjugate kernel by
    // conjugating before and after.
    void transform(std::vector<Complex>& a);

    std::map<std::size_t, std::vector<Complex>> m_twiddles;
    std::vector<Complex> m_spectrum, m_a;
    // The transformed chirp of the last cycle length, reused while the length repeats.
    std::size_t m_nChirpLength = 0;
    std::vector<Complex> m_b;
};

} // namespace quillon

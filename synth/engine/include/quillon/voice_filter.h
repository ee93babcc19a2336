#pragma once
// The voice's multimode resonant filter (one or two biquad stages with optional drive) and the
// band-pass that colours the noise source.
#include <cmath>

namespace quillon {

// Filter type codes of the "Type" selector.
enum FilterType : int {
    kLpf24 = 1,
    kHpf24 = 2,
    kLpf12 = 3,
    kHpf12 = 4,
    kBpf12 = 5,
    kLpf24HiQ = 6,
};

struct CBiquadState {
    float m_fX1 = 0, m_fX2 = 0, m_fY1 = 0, m_fY2 = 0;
};

class CVoiceFilter {
public:
    // Recomputes the coefficients when the cutoff fc (Hz), the resonance values or the type
    // differ from the last computation; with a tolerance, a cutoff that moved by no more than
    // that fraction of its value keeps the last coefficients. q1 scales with the cutoff for types
    // 1..5; type 6 uses q2 directly and divides its input by q2 so its peak stays in range.
    void update(float fc, float q1, float q2, int type, float sampleRate,
                float tolerance = 0.0f) noexcept {
        if (q1 == m_fLastQ1 && q2 == m_fLastQ2 && type == m_nType &&
            std::fabs(fc - m_fLastCutoff) <= tolerance * fc)
            return;
        m_fLastCutoff = fc;
        m_fLastQ1 = q1;
        m_fLastQ2 = q2;
        m_nType = type;
        float q;
        if (type == kLpf24HiQ) {
            q = q2;
        } else {
            const float r = std::fmax(fc / 20000.0f, 0.32f);
            q = r * q1 >= 0.5f ? r * q1 : 0.5f;
        }
        const float w = 6.2831853f * fc / sampleRate;
        float s, k;
        const float delta = w - m_fAnchorW;
        if (std::fabs(delta) <= 0.01f) {
            // Near the angle of the last full computation (a moving cutoff), sine and cosine
            // follow from it by the angle-sum rule with short series for the small difference
            // (error below 2e-11, under float resolution).
            const float d2 = delta * delta;
            const float sd = delta - delta * d2 * (1.0f / 6.0f);
            const float cd = 1.0f - d2 * (0.5f - d2 * (1.0f / 24.0f));
            s = m_fAnchorSin * cd + m_fAnchorCos * sd;
            k = m_fAnchorCos * cd - m_fAnchorSin * sd;
        } else {
            s = std::sin(w);
            k = std::cos(w);
            m_fAnchorW = w;
            m_fAnchorSin = s;
            m_fAnchorCos = k;
        }
        const float alpha = s / (2.0f * q);
        const float n = 1.0f / (1.0f + alpha);
        m_fA1 = -2.0f * k * n;
        m_fA2 = (1.0f - alpha) * n;
        switch (type) {
        case kHpf24:
        case kHpf12:
            m_fB1 = -(1.0f + k) * n;
            m_fB0 = m_fB2 = (1.0f + k) * n / 2.0f;
            break;
        case kBpf12:
            m_fB0 = 2.0f * alpha * n;
            m_fB1 = 0.0f;
            m_fB2 = -m_fB0;
            break;
        default: // low pass: 1, 3, 6
            m_fB1 = (1.0f - k) * n;
            m_fB0 = m_fB2 = m_fB1 / 2.0f;
            break;
        }
        m_fInputScale = type == kLpf24HiQ ? 1.0f / q2 : 1.0f;
    }

    // Forgets the last coefficients, so the next update recomputes them (after a rate change,
    // and for a voice that starts from silence).
    void invalidate() noexcept { m_fLastQ1 = -1.0f; }
    void clear() noexcept { m_stage[0] = m_stage[1] = CBiquadState{}; }

    // One sample: the stage(s) of the current type, drive (atan(20·y)) when on, output gain 2.
    float process(float x, bool drive) noexcept {
        x *= m_fInputScale;
        float y = tick(m_stage[0], x);
        if (m_nType == kLpf24 || m_nType == kHpf24 || m_nType == kLpf24HiQ) y = tick(m_stage[1], y);
        if (drive) y = std::atan(20.0f * y);
        return 2.0f * y;
    }

    // n samples of x at the cutoffs fc, as n calls of update and process would make them, into
    // y. A sample that comes out non-finite (a state pushed past the float range) clears both
    // stages and gives 0. Returns whether that happened. Runs on a local copy, so the states
    // stay in registers through the loop.
    bool processBlock(const float* x, const float* fc, float* y, int n, float q1, float q2,
                      int type, float sampleRate, float tolerance, bool drive) noexcept {
        CVoiceFilter f = *this;
        bool cleared = false;
        for (int i = 0; i < n; ++i) {
            f.update(fc[i], q1, q2, type, sampleRate, tolerance);
            float v = f.process(x[i], drive);
            if (!std::isfinite(v)) {
                f.clear();
                v = 0.0f;
                cleared = true;
            }
            y[i] = v;
        }
        *this = f;
        return cleared;
    }

    float b0() const noexcept { return m_fB0; }
    float b1() const noexcept { return m_fB1; }
    float b2() const noexcept { return m_fB2; }
    float a1() const noexcept { return m_fA1; }
    float a2() const noexcept { return m_fA2; }

private:
    float tick(CBiquadState& st, float x) noexcept {
        float y =
            m_fB0 * x + m_fB1 * st.m_fX1 + m_fB2 * st.m_fX2 - m_fA1 * st.m_fY1 - m_fA2 * st.m_fY2;
        if (std::fabs(y) < 1e-20f) y = 0.0f; // keep the recursion out of denormals
        st.m_fX2 = st.m_fX1;
        st.m_fX1 = x;
        st.m_fY2 = st.m_fY1;
        st.m_fY1 = y;
        return y;
    }

    float m_fB0 = 0, m_fB1 = 0, m_fB2 = 0, m_fA1 = 0, m_fA2 = 0;
    float m_fInputScale = 1.0f;
    float m_fLastCutoff = -1.0f, m_fLastQ1 = -1.0f, m_fLastQ2 = -1.0f;
    float m_fAnchorW = -1.0f, m_fAnchorSin = 0.0f, m_fAnchorCos = 1.0f; // last full sin and cos
    int m_nType = kLpf24;
    CBiquadState m_stage[2];
};

// Band-pass with Q = 1.5 (α = sin(w)/3) centred on the noise colour frequency.
class CNoiseBandPass {
public:
    void update(float centre, float sampleRate) noexcept {
        if (centre == m_fCentre && sampleRate == m_fSampleRate) return;
        m_fCentre = centre;
        m_fSampleRate = sampleRate;
        const float w = 6.2831853f * centre / sampleRate;
        const float alpha = std::sin(w) / 3.0f;
        const float a0 = 1.0f + alpha;
        m_fB0 = alpha / a0;
        m_fB2 = -alpha / a0;
        m_fA1 = -2.0f * std::cos(w) / a0;
        m_fA2 = (1.0f - alpha) / a0;
    }
    void clear() noexcept { m_state = CBiquadState{}; }
    float process(float x) noexcept {
        float y = m_fB0 * x + m_fB2 * m_state.m_fX2 - m_fA1 * m_state.m_fY1 - m_fA2 * m_state.m_fY2;
        if (std::fabs(y) < 1e-20f) y = 0.0f;
        m_state.m_fX2 = m_state.m_fX1;
        m_state.m_fX1 = x;
        m_state.m_fY2 = m_state.m_fY1;
        m_state.m_fY1 = y;
        return y;
    }

private:
    float m_fCentre = -1.0f, m_fSampleRate = -1.0f;
    float m_fB0 = 0, m_fB2 = 0, m_fA1 = 0, m_fA2 = 0;
    CBiquadState m_state;
};

} // namespace quillon

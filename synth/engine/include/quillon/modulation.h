#pragma once
// Modulation sources of the voice: the sine LFOs and the pitch, filter and amplitude envelopes.
// Each advances by one sample per call; all are allocation-free and noexcept.
#include <cmath>

namespace quillon {

// Values below this are flushed to zero in decaying recursions so they never become denormal.
inline constexpr float kDenormalFloor = 1e-20f;

// Sine LFO reading the shared 65,536-entry table of 0.7·sin; output −0.7..+0.7.
class CLfo {
public:
    static constexpr float kTableSize = 65536.0f;
    void setStep(float step) noexcept { m_fStep = step; } // table units per sample
    void reset() noexcept { m_fPhase = 0.0f; }
    float advance(const float* sine) noexcept {
        m_fPhase += m_fStep;
        if (m_fPhase >= kTableSize) m_fPhase -= kTableSize;
        if (!(m_fPhase >= 0.0f && m_fPhase < kTableSize)) m_fPhase = 0.0f; // huge or NaN step
        return sine[static_cast<int>(m_fPhase)];
    }
    float phase() const noexcept { return m_fPhase; }

private:
    float m_fPhase = 0.0f;
    float m_fStep = 0.0f;
};

// Linear pitch envelope: start level, attack to the attack level, decay toward 0, and after the
// gate closes a ramp from 0 to the release level. Levels are −1..+1 (octave units of the amount).
class CPitchEnvelope {
public:
    struct Settings {
        float m_fStartLevel = 0;
        float m_fAttackStep = 0;
        float m_fAttackLevel = 0;
        float m_fDecayStep = 0;
        float m_fReleaseStep = 0;
        float m_fReleaseLevel = 0;
    };

    void start(const Settings& s) noexcept {
        m_fAttack = s.m_fStartLevel;
        m_fDecay = 1.0f;
        m_bAttacking = true;
    }
    void release() noexcept { m_fRelease = 0.0f; }
    void reset() noexcept { *this = CPitchEnvelope(); }

    // One sample while the gate is open; returns the envelope value P.
    float gateOpen(const Settings& s) noexcept {
        if (m_bAttacking) {
            bool arrived;
            if (m_fAttack < s.m_fAttackLevel) {
                m_fAttack += s.m_fAttackStep;
                arrived = m_fAttack >= s.m_fAttackLevel;
            } else {
                m_fAttack -= s.m_fAttackStep;
                arrived = m_fAttack <= s.m_fAttackLevel;
            }
            if (!arrived) return m_fAttack * m_fDecay;
            m_fAttack = s.m_fAttackLevel;
            m_bAttacking = false;
            m_fDecay = s.m_fAttackLevel;
            return m_fDecay;
        }
        if (m_fDecay > 0.0f) {
            m_fDecay -= s.m_fDecayStep;
            if (m_fDecay < 0.0f) m_fDecay = 0.0f;
        } else if (m_fDecay < 0.0f) {
            m_fDecay += s.m_fDecayStep;
            if (m_fDecay > 0.0f) m_fDecay = 0.0f;
        }
        return m_fDecay;
    }

    // One sample while the gate is closed; returns the release value r.
    float gateClosed(const Settings& s) noexcept {
        if (s.m_fReleaseLevel >= 0.0f) {
            m_fRelease += s.m_fReleaseStep;
            if (m_fRelease >= s.m_fReleaseLevel) m_fRelease = s.m_fReleaseLevel;
        } else {
            m_fRelease -= s.m_fReleaseStep;
            if (m_fRelease <= s.m_fReleaseLevel) m_fRelease = s.m_fReleaseLevel;
        }
        return m_fRelease;
    }
    float releaseValue() const noexcept { return m_fRelease; }

private:
    float m_fAttack = 0.0f;
    float m_fDecay = 1.0f;
    float m_fRelease = 0.0f;
    bool m_bAttacking = false;
};

// Filter envelope, output F in 0..1: linear attack ramp a, exponential decay factor g down to the
// sustain level, exponential release q.
class CFilterEnvelope {
public:
    struct Settings {
        float m_fDecayMul = 0;   // per-sample decay multiplier
        float m_fSustain = 0;    // 0..1
        float m_fReleaseMul = 0; // per-sample release multiplier
    };

    // Restarts the attack from the current output so a retrigger does not jump.
    void start(float attackStep) noexcept {
        m_fRamp = m_fOutput;
        m_fDecay = 1.0f;
        m_fAttackStep = attackStep;
    }
    void release() noexcept { m_fRelease = m_fOutput; }
    void silence() noexcept { m_fOutput = 0.0f; }
    void reset() noexcept { *this = CFilterEnvelope(); }

    float gateOpen(const Settings& s) noexcept {
        if (m_fRamp < 1.0f) {
            m_fRamp += m_fAttackStep;
            if (m_fRamp >= 1.0f) m_fRamp = 1.0f;
        } else {
            m_fDecay *= s.m_fDecayMul;
            if (m_fDecay <= s.m_fSustain || m_fDecay < kDenormalFloor) m_fDecay = s.m_fSustain;
        }
        m_fOutput = m_fDecay * m_fRamp;
        return m_fOutput;
    }
    float gateClosed(const Settings& s) noexcept {
        m_fRelease *= s.m_fReleaseMul;
        if (m_fRelease < 0.001f) m_fRelease = 0.0f;
        m_fOutput = m_fRelease;
        return m_fOutput;
    }
    float output() const noexcept { return m_fOutput; }

private:
    float m_fRamp = 0.0f;
    float m_fDecay = 1.0f;
    float m_fRelease = 0.0f;
    float m_fOutput = 0.0f;
    float m_fAttackStep = 1.0f;
};

// Amplitude envelope, level L: attack to the peak (1.4·V for short attacks), an overshoot return
// of 0.999 per sample to V, exponential decay to V·sustain, hold, and an exponential release that
// ends at exactly 0.
class CAmpEnvelope {
public:
    enum Stage : int { kAttack = 0, kOvershoot = 1, kDecay = 2, kSustain = 3 };
    struct Settings {
        float m_fAttackWeight = 1.4f; // 1.4 − min("A", 0.4)
        float m_fDecayMul = 0;
        float m_fSustain = 0;
        float m_fReleaseMul = 0.99f;
    };

    // Starts the attack from the current level toward the peak of velocity target v.
    void start(float target, float attackStep, const Settings& s) noexcept {
        m_fTarget = target;
        m_fAttackStep = attackStep;
        m_nStage = kAttack;
        // Runs downward only from above the peak; from between V and the peak it climbs to the
        // peak instead of jumping there.
        m_bDown = m_fLevel > s.m_fAttackWeight * target;
    }
    void reset() noexcept { *this = CAmpEnvelope(); }

    float gateOpen(const Settings& s) noexcept {
        switch (m_nStage) {
        case kAttack: {
            const float peak = s.m_fAttackWeight * m_fTarget;
            if (m_bDown) {
                m_fLevel -= m_fAttackStep;
                if (m_fLevel < peak) m_fLevel = peak, m_nStage = kOvershoot;
            } else {
                m_fLevel += m_fAttackStep;
                if (m_fLevel > peak) m_fLevel = peak, m_nStage = kOvershoot;
            }
            break;
        }
        case kOvershoot:
            m_fLevel *= 0.999f;
            if (m_fLevel <= m_fTarget) m_fLevel = m_fTarget, m_nStage = kDecay;
            break;
        case kDecay: {
            const float sustain = m_fTarget * s.m_fSustain;
            m_fLevel *= s.m_fDecayMul;
            if (m_fLevel <= sustain || m_fLevel < kDenormalFloor)
                m_fLevel = sustain, m_nStage = kSustain;
            break;
        }
        default:
            break;
        }
        return m_fLevel;
    }

    // Release; returns true on the sample the level reaches exactly 0.
    bool gateClosed(const Settings& s) noexcept {
        if (m_fLevel <= 0.0f) return m_fLevel == 0.0f;
        m_fLevel *= s.m_fReleaseMul;
        if (m_fLevel < 0.01f) m_fLevel -= 1e-7f; // ends the tail in finite time
        if (m_fLevel < 0.0f) m_fLevel = 0.0f;
        return m_fLevel == 0.0f;
    }

    float level() const noexcept { return m_fLevel; }
    int stage() const noexcept { return m_nStage; }
    float target() const noexcept { return m_fTarget; }

private:
    float m_fLevel = 0.0f;
    float m_fTarget = 1.0f;
    float m_fAttackStep = 1.0f;
    int m_nStage = kSustain;
    bool m_bDown = false;
};

} // namespace quillon

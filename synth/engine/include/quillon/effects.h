#pragma once
// The fixed effect chain after the voice: low-shelf equaliser, chorus, delay, reverb and stereo
// spread. Each stage is its own class with set-up calls (which may allocate) and a noexcept
// per-sample process that never allocates, locks or does I/O. The engine owns one of each, fills
// CEffectParams from setParameter and skips a stage that is switched off (the equaliser fades).
//
// Every recursive state is flushed to zero below 1e-20 so that silence never leaves denormal
// numbers behind, which would slow the per-sample paths down by orders of magnitude.
// visitState(f) calls f(double) with every state value of a stage, so checks can inspect them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillon {

struct CStereoSample {
    float m_fLeft = 0.0f;
    float m_fRight = 0.0f;
};

// Effect settings derived in setParameter, read by the stages every sample. Raw values are the
// normalised parameter values; the others carry their units.
struct CEffectParams {
    // Low-shelf equaliser ("EqOn/Off", "EqLoGain", "EqLoFreq").
    bool m_bEqOn = false;
    float m_fEqShelfA = 1.0f;     // shelf factor A = 10^(1.2v − 0.6); low-frequency gain A²
    float m_fEqFrequency = 90.0f; // Hz, 200v + 30
    // Chorus ("ChorusOn", "ChorusEG"); its own knobs are passed to CChorus directly.
    bool m_bChorusOn = false;
    bool m_bChorusEnvelope = false;
    // Delay.
    bool m_bDelayOn = false;
    bool m_bDelayPingPong = false; // "DelayMode"
    float m_fDelayWet = 0.2f;      // raw
    float m_fDelayFeedback = 0.2f; // raw
    int m_nDelayLeft = 22150;      // samples, trunc(v·fs + 100)
    int m_nDelayRight = 22150;
    int m_nDelaySyncIndex = 0;           // 0..24, 0 = free times
    std::int64_t m_nDelaySyncLength = 0; // samples-per-minute units; divide by the tempo
    bool m_bDelayTempoSync = false;      // "DelayOn/Off" and "DelaySync" both non-zero
    // Reverb.
    bool m_bVerbOn = false;
    float m_fVerbDry = 0.85f; // 1 − 0.3v
    float m_fVerbWet = 0.05f; // 0.1v
    // Stereo spread of the right channel, samples (0..10 ms).
    int m_nSpreadSamples = 0;
};

// Low-shelf biquad (slope 1, low-frequency gain A²) with a fade: the mix of shelf and dry signal
// follows the on/off switch by 0.008 per sample, and the stage deactivates once faded out (about
// 860 samples). Coefficients and history are double: at a 30 Hz corner the poles lie within 0.5%
// of z = 1, where single precision would move the shelf noticeably.
class CLowShelfEq {
public:
    void setSampleRate(float sampleRate) noexcept { m_fSampleRate = sampleRate; }
    // A non-zero "EqOn/Off" activates the stage; switching off lets it fade out.
    void activate() noexcept { m_bActive = true; }
    bool isActive() const noexcept { return m_bActive; }
    // "EqLoFreq" changed: recompute the coefficients on the next sample.
    void invalidate() noexcept { m_bDirty = true; }
    // Inactive, faded out, history cleared.
    void reset() noexcept;
    float process(float x, const CEffectParams& params) noexcept;
    // n calls of process in place (each while the stage is active, as the engine makes them).
    void processBlock(float* x, int n, const CEffectParams& params) noexcept;
    float fade() const noexcept { return m_fFade; } // 0..1

    template <typename Visit> void visitState(Visit&& visit) const {
        for (double v : {m_fX1, m_fX2, m_fY1, m_fY2})
            visit(v);
        visit(double(m_fFade));
    }

private:
    void computeCoefficients(double a, double frequency) noexcept;

    float m_fSampleRate = 44100.0f;
    bool m_bActive = false;
    bool m_bDirty = true;
    float m_fFade = 0.0f;
    float m_fLastRate = 0.0f; // rate and shelf factor of the last coefficient computation
    float m_fLastA = 0.0f;
    double m_fB0 = 1.0, m_fB1 = 0.0, m_fB2 = 0.0, m_fA1 = 0.0, m_fA2 = 0.0;
    double m_fX1 = 0.0, m_fX2 = 0.0, m_fY1 = 0.0, m_fY2 = 0.0;
};

// Three-tap modulated chorus, mono in, stereo out, on a 100 ms ring. Tap 1 feeds back into the
// ring; the taps are modulated by three phase-shifted sines of one LFO (5·speed² Hz). Mode 1
// inverts the wet part on the right. Without "ChorusOn" the engine skips it and both sides carry
// the input.
class CChorus {
public:
    static constexpr int kTableSize = 65536; // LFO table period; the tables hold one guard entry

    CChorus();
    // Rebuilds the ring for a new rate and recomputes the rate-dependent targets (allocates;
    // never called from the render path). The smoothed values start at their targets.
    void setSampleRate(float sampleRate);
    void setWet(float v) noexcept { m_fWetRaw = v; }
    void setDepth(float v) noexcept; // up to 3 ms of sweep
    void setSpeed(float v) noexcept; // LFO 5·v² Hz
    void setDelay(float v) noexcept; // 1 sample + up to 30 ms
    void setFeedback(float v) noexcept { m_fFeedback = v; }
    void setMode(bool inverted) noexcept { m_bInverted = inverted; }
    // Clears the ring, restarts the LFO and sets the smoothed values to their targets.
    void reset() noexcept;
    // filterEnvelope is the voice's filter-envelope output (0..1), which scales the wet level
    // while "ChorusEG" is on.
    CStereoSample process(float x, float filterEnvelope, const CEffectParams& params) noexcept;
    // n calls of process at once: x and the filter envelope per sample in, left and right out.
    void processBlock(const float* x, const float* filterEnvelope, float* left, float* right, int n,
                      const CEffectParams& params) noexcept;

    int ringLength() const noexcept { return static_cast<int>(m_ring.size()); }
    float targetDelay() const noexcept { return m_fDelayTarget; } // samples
    float targetDepth() const noexcept { return m_fDepthTarget; } // samples

    template <typename Visit> void visitState(Visit&& visit) const {
        for (float v : m_ring)
            visit(double(v));
        for (float v : {m_fWet, m_fDelay, m_fDepth})
            visit(double(v));
    }

private:
    // The values that move every sample. processBlock keeps them in a local copy: the compiler
    // would otherwise reload them after every store into the ring.
    struct CMoving {
        float m_fWet, m_fDelay, m_fDepth, m_fPhase;
        int m_nWrite;
    };
    CMoving moving() const noexcept { return {m_fWet, m_fDelay, m_fDepth, m_fPhase, m_nWrite}; }
    void keep(const CMoving& v) noexcept {
        m_fWet = v.m_fWet, m_fDelay = v.m_fDelay, m_fDepth = v.m_fDepth, m_fPhase = v.m_fPhase;
        m_nWrite = v.m_nWrite;
    }
    // settled: the smoothed values stand still (their next steps change nothing).
    CStereoSample step(CMoving& v, float* ring, int length, float x, float filterEnvelope,
                       const CEffectParams& params, bool settled = false) const noexcept;
    bool settled(const CEffectParams& params) const noexcept;

    const float* m_pTables = nullptr; // T1, T2, T3, kTableSize + 1 entries each
    std::vector<float> m_ring;
    int m_nWrite = 0;
    float m_fSampleRate = 44100.0f;
    float m_fPhase = 0.0f; // 0..65536
    float m_fPhaseStep = 0.0f;
    // Raw knob values, kept so a rate change can recompute the targets.
    float m_fWetRaw = 0.6f, m_fDepthRaw = 0.6f, m_fSpeedRaw = 0.3f, m_fDelayRaw = 0.2f;
    float m_fFeedback = 0.2f;
    bool m_bInverted = false;
    float m_fDelayTarget = 1.0f, m_fDepthTarget = 0.0f; // samples
    float m_fWet = 0.0f, m_fDelay = 1.0f, m_fDepth = 0.0f;
};

// Stereo delay on two 192,000-sample rings, free or tempo-synced, normal or ping-pong. The read
// distances glide toward their targets by 0.0001 per sample, so a time change bends the pitch of
// the repeats instead of clicking.
class CTempoDelay {
public:
    static constexpr int kRingLength = 192000;
    static constexpr int kMaxDistance = 191000; // samples

    CTempoDelay();
    // Free delay times from "DelayTimeL" and "DelayTimeR", in samples (held to 1..191,000).
    void setLeftDistance(int samples) noexcept { m_nTargetLeft = limitDistance(samples); }
    void setRightDistance(int samples) noexcept { m_nTargetRight = limitDistance(samples); }
    // Once per block with the host tempo in beats per minute (0 when the host reports none). A
    // new tempo with a synced length set moves both targets to that length.
    void beginBlock(double tempo, const CEffectParams& params) noexcept;
    // "DelaySync" or the rate changed: forget the remembered tempo so the next block re-applies it.
    void clearTempo() noexcept { m_fLastTempo = 0.0; }
    // Clears the rings and the tempo; the smoothed values start at their targets.
    void reset() noexcept;
    CStereoSample process(CStereoSample in, const CEffectParams& params) noexcept;
    // n calls of process at once, in place.
    void processBlock(float* left, float* right, int n, const CEffectParams& params) noexcept;

    int targetLeft() const noexcept { return m_nTargetLeft; }
    int targetRight() const noexcept { return m_nTargetRight; }

    template <typename Visit> void visitState(Visit&& visit) const {
        for (float v : m_left)
            visit(double(v));
        for (float v : m_right)
            visit(double(v));
        for (double v : {m_fDistanceLeft, m_fDistanceRight, double(m_fWet)})
            visit(v);
    }

private:
    static int limitDistance(int samples) noexcept {
        return samples < 1 ? 1 : samples > kMaxDistance ? kMaxDistance : samples;
    }

    std::vector<float> m_left, m_right;
    int m_nWrite = 0;
    int m_nTargetLeft = 22150, m_nTargetRight = 22150;
    double m_fDistanceLeft = 22150.0, m_fDistanceRight = 22150.0; // smoothed, samples
    float m_fWet = 0.0f;
    bool m_bSnap = true; // the next sample takes the smoothed values from their targets
    double m_fLastTempo = 0.0;
};

// Parallel comb reverb: 8 ("Draft") or 15 ("Final/Render") feedback delay lines per side of
// 18.1 to 24.7 ms, a one-pole low pass (damping) on each side's sum, and smoothed dry/wet gains.
class CCombReverb {
public:
    static constexpr int kMaxLines = 15;           // per side, for order 14
    static constexpr int kMaxLineLength = 5000;    // samples
    static constexpr float kRebuiltDamping = 0.2f; // until "VerbDamp" is applied again

    CCombReverb();
    // The lines point into the storage: copies would share it.
    CCombReverb(const CCombReverb&) = delete;
    CCombReverb& operator=(const CCombReverb&) = delete;
    // Clears every line and recomputes the lengths for the rate (allocates).
    void setSampleRate(float sampleRate);
    void setRoomSize(float g) noexcept { m_fFeedback = g; } // 0.29·"VerbSize" + 0.7
    void setDamp(float d) noexcept { m_fDamp = 0.4f * d; }  // d = 0.995·"VerbDamp"
    void setOrder(int order) noexcept;                      // 7 or 14: 8 or 15 lines per side
    // Clears the lines and the damping memories; dry and wet start at their targets.
    void reset() noexcept;
    CStereoSample process(CStereoSample in, const CEffectParams& params) noexcept;
    // The same for n samples at once, in place, n at most maxBlock(): no line then reads a
    // sample written in the same call, so each line runs through the block on its own (a loop
    // the compiler vectorises). The result is that of n calls of process.
    static constexpr int kMaxBlock = 256;
    void processBlock(float* left, float* right, int n, const CEffectParams& params) noexcept;
    int maxBlock() const noexcept {
        const int shortest = std::min(m_lines[0].m_nLength, m_lines[kMaxLines].m_nLength);
        return std::min(shortest, kMaxBlock);
    }

    int activeLines() const noexcept { return m_nOrder + 1; }
    int lineLength(int side, int k) const noexcept {
        return m_lines[static_cast<std::size_t>(side * kMaxLines + k)].m_nLength;
    }
    float damping() const noexcept { return m_fDamp; }

    template <typename Visit> void visitState(Visit&& visit) const {
        for (float v : m_storage)
            visit(double(v));
        for (float v : {m_fLowLeft, m_fLowRight, m_fDry, m_fWet})
            visit(double(v));
    }

private:
    struct CLine {
        int m_nOffset = 0; // first sample in m_storage
        int m_nLength = 1;
        // The line's samples in m_storage and the one read and written next.
        float* m_pBegin = nullptr;
        float* m_pEnd = nullptr;
        float* m_pCell = nullptr;
    };
    void runLines(float inLeft, float inRight, float& sumLeft, float& sumRight) noexcept;
    CStereoSample mix(CStereoSample in, float sumLeft, float sumRight,
                      const CEffectParams& params) noexcept;

    std::vector<float> m_storage; // all lines back to back
    CLine m_lines[2 * kMaxLines]; // left lines 0..14, then right lines
    int m_nOrder = 7;
    float m_fFeedback = 0.874f; // g, 0.7..0.99
    float m_fDamp = 0.0f;       // d = 0.4 × 0.995·"VerbDamp"
    float m_fLowLeft = 0.0f, m_fLowRight = 0.0f;
    float m_fDry = 1.0f, m_fWet = 0.0f;
    bool m_bSnap = true;
};

// Delays the right channel by "StereoSpread" samples through a 4000-sample ring.
class CStereoSpread {
public:
    static constexpr int kRingLength = 4000;

    CStereoSpread() : m_ring(kRingLength, 0.0f) {}
    void reset() noexcept;
    float processRight(float right, const CEffectParams& params) noexcept;

private:
    std::vector<float> m_ring;
    int m_nWrite = 0;
};

// The chorus, inline in the engine's loops.

// One sample. A tap reads `delay` samples behind the write position, c samples nearer,
// interpolating linearly toward the next (newer) sample.
[[gnu::always_inline]] inline CStereoSample CChorus::step(CMoving& v, float* ring, int length,
                                                          float x, float filterEnvelope,
                                                          const CEffectParams& params,
                                                          bool settled) const noexcept {
    if (!settled) {
        const float wetTarget = params.m_bChorusEnvelope ? m_fWetRaw * filterEnvelope : m_fWetRaw;
        v.m_fWet += (wetTarget - v.m_fWet) * 0.001f;
        v.m_fDelay += (m_fDelayTarget - v.m_fDelay) * 0.001f;
        v.m_fDepth += (m_fDepthTarget - v.m_fDepth) * 0.004f;
    }

    const int delay = std::clamp(static_cast<int>(v.m_fDelay), 1, length);
    // A sweep wider than half the delay is cut for this sample (to nothing at the shortest
    // delays), and no tap may read ahead of the newest sample in the ring.
    float depth = v.m_fDepth;
    if (depth > float(delay / 2 + 1)) depth = float(delay / 2);
    const float latest = float(delay - 1);

    v.m_fPhase += m_fPhaseStep;
    if (v.m_fPhase >= float(kTableSize)) v.m_fPhase -= float(kTableSize);
    if (!(v.m_fPhase >= 0.0f && v.m_fPhase < float(kTableSize))) v.m_fPhase = 0.0f; // huge or NaN
    const auto i = static_cast<std::size_t>(v.m_fPhase);
    const float* t1 = m_pTables;
    const float* t2 = m_pTables + (kTableSize + 1);
    const float* t3 = m_pTables + 2 * (kTableSize + 1);

    const auto tap = [&](float c) {
        const int whole = static_cast<int>(c);
        int r = v.m_nWrite + whole - delay;
        if (r < 0) r += length;
        const int next = r + 1 == length ? 0 : r + 1;
        return ring[r] + (c - static_cast<float>(whole)) * (ring[next] - ring[r]);
    };
    const float g1 = tap(std::min(depth * t1[i], latest));
    const float into = x + m_fFeedback * g1; // flushed as the other recursive states
    ring[v.m_nWrite] = std::fabs(into) < 1e-20f ? 0.0f : into;
    if (++v.m_nWrite == length) v.m_nWrite = 0;
    const float g2 = tap(std::min(depth * t3[i], latest));
    const float g3 = tap(std::min(depth * t2[i], latest));

    const float wet = v.m_fWet * (g1 - g2 - g3);
    return {x + wet, m_bInverted ? x - wet : x + wet};
}

inline CStereoSample CChorus::process(float x, float filterEnvelope,
                                      const CEffectParams& params) noexcept {
    CMoving v = moving();
    const CStereoSample out =
        step(v, m_ring.data(), static_cast<int>(m_ring.size()), x, filterEnvelope, params);
    keep(v);
    return out;
}

inline void CChorus::processBlock(const float* x, const float* filterEnvelope, float* left,
                                  float* right, int n, const CEffectParams& params) noexcept {
    CMoving v = moving();
    float* ring = m_ring.data();
    const int length = static_cast<int>(m_ring.size());
    if (settled(params)) {
        for (int k = 0; k < n; ++k) {
            const CStereoSample out = step(v, ring, length, x[k], 0.0f, params, true);
            left[k] = out.m_fLeft;
            right[k] = out.m_fRight;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            const CStereoSample out = step(v, ring, length, x[k], filterEnvelope[k], params);
            left[k] = out.m_fLeft;
            right[k] = out.m_fRight;
        }
    }
    keep(v);
}

// Without "ChorusEG" the targets hold through a chunk; once every smoothed value's next step
// changes nothing, none moves again until a target does.
inline bool CChorus::settled(const CEffectParams& params) const noexcept {
    return !params.m_bChorusEnvelope && m_fWet + (m_fWetRaw - m_fWet) * 0.001f == m_fWet &&
           m_fDelay + (m_fDelayTarget - m_fDelay) * 0.001f == m_fDelay &&
           m_fDepth + (m_fDepthTarget - m_fDepth) * 0.004f == m_fDepth;
}

} // namespace quillon

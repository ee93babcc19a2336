#pragma once
// The fixed effect chain after the voice: low-shelf equaliser, chorus, delay, reverb and stereo
// spread. Each stage is its own class with set-up calls (which may allocate) and a noexcept
// per-sample process. The engine owns one of each and fills CEffectParams from setParameter.
//
// TODO(issue 8): the stages below pass the signal through unchanged; the effects issue fills in
// their processing behind these same interfaces.
#include <cstdint>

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

// Low-shelf equaliser with fade in and out.
class CLowShelfEq {
public:
    void setSampleRate(float sampleRate) noexcept { m_fSampleRate = sampleRate; }
    // A non-zero "EqOn/Off" activates the stage; switching off lets it fade out.
    void activate() noexcept { m_bActive = true; }
    bool isActive() const noexcept { return m_bActive; }
    // "EqLoFreq" changed: recompute the coefficients on the next sample.
    void invalidate() noexcept { m_bDirty = true; }
    void reset() noexcept { m_bActive = false; }
    float process(float x, const CEffectParams&) noexcept {
        return x; // TODO(issue 8): fade, shelf coefficients, biquad
    }

private:
    float m_fSampleRate = 44100.0f;
    bool m_bActive = false;
    bool m_bDirty = true;
};

// Three-tap modulated chorus, mono in, stereo out. Without "ChorusOn" both sides carry the input.
class CChorus {
public:
    // Rebuilds the ring for a new rate (allocates; never called from the render path).
    void setSampleRate(float sampleRate) { m_fSampleRate = sampleRate; }
    void setWet(float v) noexcept { m_fWet = v; }
    void setDepth(float v) noexcept { m_fDepth = v; }
    void setSpeed(float v) noexcept { m_fSpeed = v; }
    void setDelay(float v) noexcept { m_fDelay = v; }
    void setFeedback(float v) noexcept { m_fFeedback = v; }
    void setMode(bool inverted) noexcept { m_bInverted = inverted; }
    void reset() noexcept {}
    // filterEnvelope is the voice's filter-envelope output (0..1), used with "ChorusEG".
    CStereoSample process(float x, float /*filterEnvelope*/, const CEffectParams&) noexcept {
        return {x, x}; // TODO(issue 8): ring, three modulated taps, feedback, mode
    }

private:
    float m_fSampleRate = 44100.0f;
    float m_fWet = 0.6f, m_fDepth = 0.6f, m_fSpeed = 0.3f, m_fDelay = 0.2f, m_fFeedback = 0.2f;
    bool m_bInverted = false;
};

// Stereo delay, free or tempo-synced, normal or ping-pong.
class CTempoDelay {
public:
    // Once per block with the host tempo in beats per minute (0 when the host reports none).
    void beginBlock(double /*tempo*/, const CEffectParams&) noexcept {
        // TODO(issue 8): synced read distances from the tempo
    }
    // "DelaySync" changed: forget the remembered tempo so the next block re-applies it.
    void clearTempo() noexcept { m_fLastTempo = 0.0; }
    void reset() noexcept { m_fLastTempo = 0.0; }
    CStereoSample process(CStereoSample in, const CEffectParams&) noexcept {
        return in; // TODO(issue 8): two 192,000-sample rings, normal and ping-pong
    }

private:
    double m_fLastTempo = 0.0;
};

// Parallel comb reverb, 8 ("Draft") or 15 ("Final/Render") lines per side.
class CCombReverb {
public:
    void setSampleRate(float sampleRate) noexcept { m_fSampleRate = sampleRate; }
    void setRoomSize(float g) noexcept { m_fRoomSize = g; } // 0.29·"VerbSize" + 0.7
    void setDamp(float d) noexcept { m_fDamp = d; }         // 0.995·"VerbDamp"
    void setOrder(int order) noexcept { m_nOrder = order; } // 7 or 14
    void reset() noexcept {}
    CStereoSample process(CStereoSample in, const CEffectParams&) noexcept {
        return in; // TODO(issue 8): comb lines, damping, dry/wet smoothing
    }

private:
    float m_fSampleRate = 44100.0f;
    float m_fRoomSize = 0.874f, m_fDamp = 0.0f;
    int m_nOrder = 7;
};

// Delays the right channel by "StereoSpread" samples through a 4000-sample ring.
class CStereoSpread {
public:
    void reset() noexcept {}
    float processRight(float right, const CEffectParams&) noexcept {
        return right; // TODO(issue 8): 4000-sample ring read m_nSpreadSamples back
    }
};

} // namespace quillon

// The per-sample loop: events at their offsets, the voice (LFOs, envelopes, glide, oscillators,
// noise, filter, amplitude) and the effect chain.
#include "engine_curves.h"
#include "quillon/engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace quillon {
namespace {

// Phase back into 0..2π after an advance; the slow path covers huge, negative or NaN phases.
float wrapPhase(float p) noexcept {
    if (p > kTwoPi) p -= kTwoPi;
    if (p >= 0.0f && p <= kTwoPi) return p;
    if (!std::isfinite(p)) return 0.0f;
    p = std::fmod(p, kTwoPi);
    if (p < 0.0f) p += kTwoPi;
    return p;
}

} // namespace

void CQuillonEngine::processReplacing(float* left, float* right, int n) noexcept {
    render(left, right, n, false);
}

void CQuillonEngine::process(float* left, float* right, int n) noexcept {
    render(left, right, n, true);
}

void CQuillonEngine::render(float* left, float* right, int n, bool add) noexcept {
    // Knob changes since the last block reach the modulation sums here; MIDI changes below.
    recomputeModulationSums();
    m_delay.beginBlock(m_fHostTempo, m_fx);
    // The block runs in chunks: the voice over the chunk, then each effect over the chunk in
    // turn (the equaliser and the delay sample by sample), then the spread. A chunk starts where
    // MIDI events are due and ends before the next ones, so the settings stay the same through it,
    // and is no longer than the reverb's shortest line.
    float chunkLeft[CCombReverb::kMaxBlock], chunkRight[CCombReverb::kMaxBlock];
    float mono[kMaxChunk];
    int next = 0;
    for (int start = 0; start < n;) {
        if (next < m_nEventCount &&
            m_events[static_cast<std::size_t>(next)].m_nDeltaFrames <= start) {
            while (next < m_nEventCount &&
                   m_events[static_cast<std::size_t>(next)].m_nDeltaFrames <= start)
                dispatch(m_events[static_cast<std::size_t>(next++)]);
            recomputeModulationSums();
        }
        int m = std::min({n - start, m_reverb.maxBlock(), kMaxChunk});
        if (next < m_nEventCount)
            m = std::min(m, m_events[static_cast<std::size_t>(next)].m_nDeltaFrames - start);

        renderVoiceChunk(mono, m);
        const CChunk& c = m_chunk;
        for (int k = 0; k < m && m_eq.isActive(); ++k)
            mono[k] = m_eq.process(mono[k], m_fx);
        if (m_fx.m_bChorusOn) {
            m_chorus.processBlock(mono, c.m_fChorusEnv.data(), chunkLeft, chunkRight, m, m_fx);
        } else {
            std::copy_n(mono, m, chunkLeft);
            std::copy_n(mono, m, chunkRight);
        }
        for (int k = 0; k < m; ++k) {
            chunkLeft[k] *= c.m_fGainL[k]; // LFO-3 tremolo and auto-pan
            chunkRight[k] *= c.m_fGainR[k];
        }
        if (m_fx.m_bDelayOn) {
            for (int k = 0; k < m; ++k) {
                const CStereoSample s = m_delay.process({chunkLeft[k], chunkRight[k]}, m_fx);
                chunkLeft[k] = s.m_fLeft;
                chunkRight[k] = s.m_fRight;
            }
        }
        if (m_fx.m_bVerbOn) m_reverb.processBlock(chunkLeft, chunkRight, m, m_fx);
        for (int k = 0; k < m; ++k) {
            CStereoSample s{chunkLeft[k], chunkRight[k]};
            if (m_fx.m_nSpreadSamples != 0) s.m_fRight = m_spread.processRight(s.m_fRight, m_fx);
            if (!std::isfinite(s.m_fLeft) || !std::isfinite(s.m_fRight)) {
                // The voice's output is finite (its filter sees to it), so an effect overflowed:
                // clear the effect lines rather than ring with the value for good. The rest of
                // the chunk went through the lines before they were cleared and is dropped.
                recoverEffects();
                for (; k < m; ++k)
                    chunkLeft[k] = chunkRight[k] = 0.0f;
                break;
            }
            chunkLeft[k] = s.m_fLeft;
            chunkRight[k] = s.m_fRight;
        }
        float* outLeft = left + start;
        float* outRight = right + start;
        if (add) {
            for (int k = 0; k < m; ++k) {
                outLeft[k] += chunkLeft[k];
                outRight[k] += chunkRight[k];
            }
        } else {
            std::copy_n(chunkLeft, m, outLeft);
            std::copy_n(chunkRight, m, outRight);
        }
        start += m;
    }
    // Events at or beyond the block's end take effect before the next block.
    if (next < m_nEventCount) {
        while (next < m_nEventCount)
            dispatch(m_events[static_cast<std::size_t>(next++)]);
        recomputeModulationSums();
    }
    m_nEventCount = 0;
}

void CQuillonEngine::recoverEffects() noexcept {
    const bool eqActive = m_eq.isActive();
    m_eq.reset();
    if (eqActive) m_eq.activate();
    m_chorus.reset();
    m_delay.reset();
    m_reverb.reset();
    m_spread.reset();
}

void CQuillonEngine::deactivateVoice() noexcept {
    m_bVoiceActive = false;
    m_filterEnv.silence();
    m_filter.clear();
    m_noiseFilter.clear();
}

// Linear interpolation in the per-note cycle or the octave-band table; nearest sample of the sine.
inline float CQuillonEngine::readWave(int wave, const COscTable& t, float phase) const noexcept {
    if (wave <= kWaveSquare) {
        const float* cycle = m_tables.cycles(wave) + t.m_nOffset;
        const float x = phase * t.m_fScale;
        int i = static_cast<int>(x);
        const float frac = x - static_cast<float>(i);
        if (i >= t.m_nPeriod) i -= t.m_nPeriod; // phase exactly 2π
        const int j = i + 1 < t.m_nPeriod ? i + 1 : 0;
        return cycle[i] + frac * (cycle[j] - cycle[i]);
    }
    if (wave <= kWaveHarmonics5) {
        const float* table = m_tables.bandTable(wave, t.m_nBand);
        const float x = phase * (CWaveTables::kBandTableSize / kTwoPi);
        const int i = static_cast<int>(x);
        const float frac = x - static_cast<float>(i);
        const float a = table[i & (CWaveTables::kBandTableSize - 1)];
        const float b = table[(i + 1) & (CWaveTables::kBandTableSize - 1)];
        return a + frac * (b - a);
    }
    return m_tables.sine()[static_cast<int>(phase * (CWaveTables::kSineSize / kTwoPi)) &
                           (CWaveTables::kSineSize - 1)];
}

// The sub-oscillator's read: nearest sample, no interpolation.
inline float CQuillonEngine::readWaveNearest(int wave, const COscTable& t,
                                             float phase) const noexcept {
    if (wave <= kWaveSquare) {
        int i = static_cast<int>(phase * t.m_fScale);
        if (i >= t.m_nPeriod) i -= t.m_nPeriod;
        return m_tables.cycles(wave)[t.m_nOffset + i];
    }
    if (wave <= kWaveHarmonics5)
        return m_tables.bandTable(
            wave, t.m_nBand)[static_cast<int>(phase * (CWaveTables::kBandTableSize / kTwoPi)) &
                             (CWaveTables::kBandTableSize - 1)];
    return m_tables.sine()[static_cast<int>(phase * (CWaveTables::kSineSize / kTwoPi)) &
                           (CWaveTables::kSineSize - 1)];
}

// Pulse-width modulation: two reads of the Saw cycle half a period apart, shifted by the PWM
// amount. Their sum is a saw, their difference a pulse whose width follows the amount.
inline float CQuillonEngine::readPulse(int wave, const COscTable& t, float phase,
                                       float amount) const noexcept {
    const float* saw = m_tables.cycles(kWaveSaw) + t.m_nOffset;
    int i = static_cast<int>(phase * t.m_fScale);
    if (i >= t.m_nPeriod) i -= t.m_nPeriod;
    const int h = t.m_nHalf;
    const int j = i + static_cast<int>(std::clamp(h * amount, -4.0f * h, 4.0f * h));
    int second = j > h ? j - h : j + h;
    // Keep the second read inside this note's cycle for any amount.
    second %= t.m_nPeriod;
    if (second < 0) second += t.m_nPeriod;
    return wave == kWaveSaw ? saw[i] + saw[second] : saw[i] - saw[second];
}

// The voice's steps. Each is forced inline into the pass that runs it through the chunk.

// LFOs. LFO 1 always runs; 2 and 3 only while switched on. Sets the PWM amount and moves the
// tremolo/auto-pan gains towards LFO 3's.
[[gnu::always_inline]] inline CQuillonEngine::CLfoOutputs CQuillonEngine::advanceLfos() noexcept {
    const float* sine = m_tables.sine();
    const float s1 = m_lfo[0].advance(sine);
    CLfoOutputs out;
    if (value(kLfo1On) != 0.0f && m_fDepth1 != 0.0f) {
        // A slow LFO reads the same table entry for several samples: the factor is kept.
        if (s1 != m_fLastVibratoSine || m_fDepth1 != m_fLastVibratoDepth) {
            m_fLastVibratoSine = s1;
            m_fLastVibratoDepth = m_fDepth1;
            m_fLastVibrato = exp2Vibrato(2.0f * m_fDepth1 * s1 / 12.0f);
        }
        out.m_fVibrato = m_fLastVibrato;
    }
    const float pwmDepth = value(kLfo1PwmDepth);
    if (value(kLfo2On) != 0.0f) {
        const float s2 = m_lfo[1].advance(sine);
        out.m_fCutoff = (s2 + 1.0f) * m_fDepth2;
        m_fPwmAmount = s2 * pwmDepth;
    } else {
        m_fPwmAmount = pwmDepth;
    }
    float targetL = 1.0f, targetR = 1.0f;
    if (value(kLfo3On) != 0.0f) {
        const float s3 = m_lfo[2].advance(sine);
        const float pan = value(kPan);
        targetL = 1.0f + (m_fDepth3 + pan) * s3;
        targetR = 1.0f + (m_fDepth3 - pan) * s3;
    }
    m_fGainL += (targetL - m_fGainL) * 0.003f;
    m_fGainR += (targetR - m_fGainR) * 0.003f;
    return out;
}

// Envelopes: pitch, amplitude, filter.
[[gnu::always_inline]] inline CQuillonEngine::CEnvelopeOutputs
CQuillonEngine::advanceEnvelopes() noexcept {
    const CDerivedValues& d = m_derived;
    CEnvelopeOutputs out;
    bool negativeSide;
    const float pitchAmount = m_fPitchVelocityTerm + value(kPitchEnvAmount);
    if (m_bGate) {
        out.m_fPitch = pitchAmount * m_pitchEnv.gateOpen(d.m_pitchEnv);
        negativeSide = out.m_fPitch <= 0.0f;
    } else {
        const float r = m_pitchEnv.gateClosed(d.m_pitchEnv);
        out.m_fPitch = pitchAmount * r;
        negativeSide = r <= 0.0f;
    }
    if (negativeSide) out.m_fPitch *= 0.5f; // −1 halves the pitch: one octave down, as +1 is one up

    out.m_fLevel = m_bGate ? m_ampEnv.gateOpen(d.m_ampEnv)
                           : ((out.m_bEnded = m_ampEnv.gateClosed(d.m_ampEnv)), m_ampEnv.level());
    out.m_fFilter =
        m_bGate ? m_filterEnv.gateOpen(d.m_filterEnv) : m_filterEnv.gateClosed(d.m_filterEnv);
    return out;
}

// Glide of each oscillator's increment towards its target.
[[gnu::always_inline]] inline void CQuillonEngine::advanceGlides() noexcept {
    if (m_glide1.m_bActive) {
        m_fInc1 += m_glide1.m_fStep;
        if (m_glide1.m_bUp ? m_fInc1 >= m_glide1.m_fTarget : m_fInc1 <= m_glide1.m_fTarget) {
            m_fInc1 = m_glide1.m_fTarget;
            m_glide1.m_bActive = false;
        }
    }
    if (m_glide2.m_bActive) {
        m_fInc2 += m_glide2.m_fStep;
        if (m_glide2.m_bUp ? m_fInc2 >= m_glide2.m_fTarget : m_fInc2 <= m_glide2.m_fTarget) {
            m_fInc2 = m_glide2.m_fTarget;
            m_glide2.m_bActive = false;
        }
    }
}

// This sample's increments: bend, pitch envelope, random pitch and vibrato on the gliding ones.
[[gnu::always_inline]] inline void
CQuillonEngine::increments(float pitch, float vibrato, float& inc1, float& inc2) const noexcept {
    const CDerivedValues& d = m_derived;
    const bool bendEachSample = d.m_bPortamento && !d.m_bPortamentoBend;
    const float base1 = bendEachSample ? m_fInc1 * d.m_fBendRatio : m_fInc1;
    const float base2 = bendEachSample ? m_fInc2 * d.m_fBendRatio : m_fInc2;
    inc1 = base1 + m_fRandom1;
    if (!d.m_bSync) inc1 += base1 * pitch; // with sync the envelope moves oscillator 2 only
    inc2 = base2 + base2 * pitch + m_fRandom2;
    if (value(kLfo1On) != 0.0f) {
        inc1 *= vibrato;
        inc2 *= vibrato;
    }
}

// Oscillator 1 through the chunk, plain, pulse-width modulated or as the eight-voice multi
// stack: each sample read at the phase before its advance. Records the phase after the advance
// and whether it wrapped (for sync).
void CQuillonEngine::runOscillator1(int n) noexcept {
    const CDerivedValues& d = m_derived;
    CChunk& c = m_chunk;
    const int wave1 = d.m_nWave1;
    float phase = m_fPhase1;
    if (d.m_bMulti1) {
        if (wave1 <= kWaveSquare) {
            runMultiCycle(m_tables.cycles(wave1) + m_osc1.m_nOffset, n);
        } else {
            for (int i = 0; i < n; ++i) {
                float sum = 0.0f;
                for (float p : m_fMultiPhase)
                    sum += readWave(wave1, m_osc1, p);
                c.m_fOsc1[i] = sum;
                advanceMultiPhases(c.m_fInc1[i]);
            }
        }
    } else if (d.m_bPwm && wave1 <= kWaveSquare) {
        for (int i = 0; i < n; ++i) {
            c.m_fOsc1[i] = readPulse(wave1, m_osc1, phase, c.m_fPwm[i]);
            phase = wrapPhase(phase + c.m_fInc1[i]);
            c.m_fPhase1[i] = phase;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            c.m_fOsc1[i] = readWave(wave1, m_osc1, phase);
            phase = wrapPhase(phase + c.m_fInc1[i]);
            c.m_fPhase1[i] = phase;
        }
    }
    if (d.m_bMulti1) {
        // The stack sounds in place of oscillator 1's own phase, which still runs (for sync).
        for (int i = 0; i < n; ++i) {
            phase = wrapPhase(phase + c.m_fInc1[i]);
            c.m_fPhase1[i] = phase;
        }
    }
    float before = m_fPhase1;
    for (int i = 0; i < n; ++i) {
        c.m_bWrapped[i] = c.m_fPhase1[i] < before;
        before = c.m_fPhase1[i];
    }
    m_fPhase1 = phase;
}

// The eight multi phases moved by inc1 times their ratios.
[[gnu::always_inline]] inline void CQuillonEngine::advanceMultiPhases(float inc1) noexcept {
    const CDerivedValues& d = m_derived;
    for (std::size_t k = 0; k < 8; ++k)
        m_fMultiPhase[k] = wrapPhase(m_fMultiPhase[k] + inc1 * d.m_fMulti1Ratio[k]);
}

namespace {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

Float4 load4(const float* p) noexcept {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Linear interpolation in a cycle of `period` samples at the positions x (samples), four at a
// time: the same operations, in the same order, as readWave's for each.
[[gnu::always_inline]] inline Float4 readCycle4(const float* cycle, int period, Float4 x) noexcept {
    Int4 i = __builtin_convertvector(x, Int4);
    const Float4 frac = x - __builtin_convertvector(i, Float4);
    i -= (i >= period) & period; // phase exactly 2π
    Int4 j = i + 1;
    j &= j < period;
    const Float4 a = {cycle[i[0]], cycle[i[1]], cycle[i[2]], cycle[i[3]]};
    const Float4 b = {cycle[j[0]], cycle[j[1]], cycle[j[2]], cycle[j[3]]};
    return a + frac * (b - a);
}

// p + step, less 2π where that lies above 2π (wrapPhase's fast path).
[[gnu::always_inline]] inline Float4 advance4(Float4 p, Float4 step, bool& inRange) noexcept {
    const Float4 twoPi = {kTwoPi, kTwoPi, kTwoPi, kTwoPi};
    Float4 q = p + step;
    q -= std::bit_cast<Float4>((q > twoPi) & std::bit_cast<Int4>(twoPi));
    const Int4 in = (q >= 0.0f) & (q <= twoPi);
    inRange = inRange && (in[0] & in[1] & in[2] & in[3]) != 0;
    return q;
}

} // namespace

// The multi stack on a Saw or Square cycle through the chunk: eight reads per sample, four
// lanes at a time, summed in the stack's order, and the eight phases advanced together; a phase
// outside wrapPhase's fast path takes wrapPhase.
void CQuillonEngine::runMultiCycle(const float* cycle, int n) noexcept {
    const CDerivedValues& d = m_derived;
    CChunk& c = m_chunk;
    const int period = m_osc1.m_nPeriod;
    const float scale = m_osc1.m_fScale;
    const Float4 ratioLow = load4(d.m_fMulti1Ratio.data());
    const Float4 ratioHigh = load4(d.m_fMulti1Ratio.data() + 4);
    Float4 low = load4(m_fMultiPhase.data()), high = load4(m_fMultiPhase.data() + 4);
    for (int i = 0; i < n; ++i) {
        const Float4 a = readCycle4(cycle, period, low * scale);
        const Float4 b = readCycle4(cycle, period, high * scale);
        float sum = 0.0f;
        sum += a[0];
        sum += a[1];
        sum += a[2];
        sum += a[3];
        sum += b[0];
        sum += b[1];
        sum += b[2];
        sum += b[3];
        c.m_fOsc1[i] = sum;
        const float inc1 = c.m_fInc1[i];
        bool inRange = true;
        const Float4 nextLow = advance4(low, inc1 * ratioLow, inRange);
        const Float4 nextHigh = advance4(high, inc1 * ratioHigh, inRange);
        if (inRange) {
            low = nextLow;
            high = nextHigh;
        } else {
            for (int k = 0; k < 4; ++k) {
                low[k] = wrapPhase(low[k] + inc1 * ratioLow[k]);
                high[k] = wrapPhase(high[k] + inc1 * ratioHigh[k]);
            }
        }
    }
    std::memcpy(m_fMultiPhase.data(), &low, sizeof low);
    std::memcpy(m_fMultiPhase.data() + 4, &high, sizeof high);
}

// Oscillator 1, then oscillator 2 (restarted where oscillator 1 wrapped under sync) and the
// sub-oscillator an octave below oscillator 1, each through the chunk.
void CQuillonEngine::runOscillators(int n) noexcept {
    const CDerivedValues& d = m_derived;
    CChunk& c = m_chunk;
    runOscillator1(n);
    const int wave2 = d.m_nWave2;
    float phase = m_fPhase2;
    if (d.m_bSync) {
        for (int i = 0; i < n; ++i) {
            c.m_fOsc2[i] = readWave(wave2, m_osc2, phase);
            phase = wrapPhase(phase + c.m_fInc2[i]);
            if (c.m_bWrapped[i]) phase = 0.0f;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            c.m_fOsc2[i] = readWave(wave2, m_osc2, phase);
            phase = wrapPhase(phase + c.m_fInc2[i]);
        }
    }
    m_fPhase2 = phase;
    phase = m_fPhaseSub;
    for (int i = 0; i < n; ++i) {
        c.m_fSub[i] = readWaveNearest(wave2, m_osc2, phase);
        phase = wrapPhase(phase + 0.5f * c.m_fInc1[i]);
    }
    m_fPhaseSub = phase;
}

// DC burst: rises 10% of the way to 1 per sample until 0.99, then decays 10% per sample.
[[gnu::always_inline]] inline void CQuillonEngine::advanceDcBurst() noexcept {
    if (m_bDcArmed) {
        m_fDcBurst += (1.0f - m_fDcBurst) * 0.1f;
        if (m_fDcBurst >= 0.99f) m_bDcArmed = false;
    } else if (m_fDcBurst != 0.0f) {
        m_fDcBurst -= m_fDcBurst * 0.1f;
        if (m_fDcBurst < kDenormalFloor) m_fDcBurst = 0.0f;
    }
}

// The sources at their levels: oscillator 2 (faded over oscillator 1's cycle under sync), the
// sub-oscillator, oscillator 1, the DC burst and noise band-passed around eight times the note
// frequency.
[[gnu::always_inline]] inline float CQuillonEngine::mixSources(float osc1, float osc2, float sub,
                                                               float phase1) noexcept {
    const CDerivedValues& d = m_derived;
    if (d.m_bSync) osc2 *= 1.0f - phase1 / kTwoPi;
    float mix = sub * value(kSubLevel) + osc2 * value(kOsc2Level) + osc1 * d.m_fOsc1Level;
    if (d.m_bDcBurst) mix += value(kVolume) * m_fDcBurst * 0.2f;
    const float noise = value(kNoise);
    if (noise != 0.0f) {
        const float centre = std::min(8.0f * m_tables.noteFrequency(m_nNote), m_fNoiseLimit);
        m_noiseFilter.update(centre, m_fSampleRate);
        mix += m_noiseFilter.process(m_noise.next()) * noise;
    }
    return mix;
}

// Cutoff: smoothed target plus the envelope term, limited to 30..20000 Hz (4800 Hz with the
// decimator, which would otherwise alias the top octaves) and to just below Nyquist, where
// the biquad turns unstable (20000 Hz lies above it at 32 kHz and below).
[[gnu::always_inline]] inline float CQuillonEngine::filterCutoffOf(float lfoCutoff, float filterEnv,
                                                                   bool snap) noexcept {
    const CDerivedValues& d = m_derived;
    const float target = lfoCutoff + m_fCutoffSum;
    if (snap)
        m_fSmoothedCutoff = target;
    else
        m_fSmoothedCutoff += (target - m_fSmoothedCutoff) * 0.003f;
    const float envBase =
        (2.0f * m_fVelocity * value(kFilterVelocity) + value(kFilterEnvAmount)) * filterEnv;
    float fc = 20.0f + m_fSmoothedCutoff;
    if (envBase > 0.0f) {
        // The power is the costliest term of the sample. It is kept while the envelope holds
        // still (sustain), and near the envelope value it was last computed for (within 0.2%, as
        // an envelope decays in a few samples) it follows from that one by its second-order
        // Taylor series, whose error (below 5e-8 of the value) is under float resolution.
        if (envBase != m_fLastEnvBase) {
            m_fLastEnvBase = envBase;
            const float r = (envBase - m_fEnvAnchor) * m_fEnvAnchorInverse;
            if (std::fabs(r) <= 2e-3f) {
                const float c = static_cast<float>(kCutoffCurve);
                const float c2 = 0.5f * c * (c - 1.0f);
                m_fLastEnvCutoff = m_fEnvAnchorCutoff + m_fEnvAnchorCutoff * (r * (c + r * c2));
            } else {
                m_fEnvAnchor = envBase;
                m_fEnvAnchorInverse = 1.0f / envBase;
                m_fEnvAnchorCutoff = 17980.0f * powCurve(envBase, static_cast<float>(kCutoffCurve));
                m_fLastEnvCutoff = m_fEnvAnchorCutoff;
            }
        }
        fc += m_fLastEnvCutoff;
    }
    fc = std::min(fc, d.m_bDecimator ? 4800.0f : 20000.0f);
    if (!(fc >= 30.0f)) fc = 30.0f;
    fc = std::min(fc, m_fCutoffLimit);
    return fc;
}

// Amplitude: envelope level times the smoothed volume (drive gain, aftertouch), then the
// decimator's sample-and-hold over five samples.
[[gnu::always_inline]] inline float CQuillonEngine::amplify(float filtered, float level,
                                                            bool snap) noexcept {
    const CDerivedValues& d = m_derived;
    const float target = d.m_fDriveGain * value(kVolume) * m_fAtAmpFactor;
    if (snap) {
        m_fAmpSmoother = target;
    } else {
        m_fAmpSmoother += (target - m_fAmpSmoother) * 0.006f;
    }
    if (std::fabs(m_fAmpSmoother) < kDenormalFloor) m_fAmpSmoother = 0.0f;
    float out = filtered * level * m_fAmpSmoother;
    if (d.m_bDecimator) {
        if (m_nDecimatorCount == 0) m_fDecimatorHold = out;
        if (++m_nDecimatorCount == 5) m_nDecimatorCount = 0;
        out = m_fDecimatorHold;
    }
    return out;
}

// The modulation sources sample by sample, with this sample's increments. Returns the number
// of samples the voice sounds: all n, or up to and including the one its release ended on
// (ended is then set).
int CQuillonEngine::runModulation(int n, bool& ended) noexcept {
    CChunk& c = m_chunk;
    for (int i = 0; i < n; ++i) {
        const CLfoOutputs lfo = advanceLfos();
        const CEnvelopeOutputs env = advanceEnvelopes();
        advanceGlides();
        increments(env.m_fPitch, lfo.m_fVibrato, c.m_fInc1[i], c.m_fInc2[i]);
        c.m_fPwm[i] = m_fPwmAmount;
        c.m_fLevel[i] = env.m_fLevel;
        c.m_fFilterEnv[i] = env.m_fFilter;
        c.m_fLfoCutoff[i] = lfo.m_fCutoff;
        c.m_fGainL[i] = m_fGainL;
        c.m_fGainR[i] = m_fGainR;
        c.m_fChorusEnv[i] = env.m_bEnded ? 0.0f : m_filterEnv.output();
        if (env.m_bEnded) {
            ended = true;
            return i + 1;
        }
    }
    return n;
}

// Sources, DC burst and noise mixed, with the cutoff of each sample; then the filter over the
// chunk; then the amplitude stage. A program change or a note from silence starts the cutoff
// and volume smoothers at their targets on the chunk's first sample.
void CQuillonEngine::runOutput(float* mono, int n) noexcept {
    if (n <= 0) return;
    const CChunk& c = m_chunk;
    const CDerivedValues& d = m_derived;
    // Local buffers: stores through mono could reach the engine's own states, which the
    // compiler would then reload every sample.
    float mix[kMaxChunk], fc[kMaxChunk], out[kMaxChunk];
    const bool snap = m_bStartSmoothers;
    m_bStartSmoothers = false;
    for (int i = 0; i < n; ++i) {
        advanceDcBurst();
        mix[i] = mixSources(c.m_fOsc1[i], c.m_fOsc2[i], c.m_fSub[i], c.m_fPhase1[i]);
    }
    for (int i = 0; i < n; ++i)
        fc[i] = filterCutoffOf(c.m_fLfoCutoff[i], c.m_fFilterEnv[i], snap && i == 0);
    m_fFilterCutoff = fc[n - 1];
    // The coefficients follow the cutoff once it moved by more than 1/10000 (a sixth of a cent):
    // a slowly sweeping filter then computes them every few samples instead of every sample.
    // Whatever made a sample non-finite must not stay in the recursions: they start again from
    // silence (the noise band-pass's too, at the end of the chunk).
    if (m_filter.processBlock(mix, fc, out, n, d.m_fQ1, d.m_fQ2, d.m_nFilterType, m_fSampleRate,
                              1e-4f, value(kDriveOn) != 0.0f))
        m_noiseFilter.clear();
    for (int i = 0; i < n; ++i)
        out[i] = amplify(out[i], c.m_fLevel[i], snap && i == 0);
    std::copy_n(out, n, mono);
}

void CQuillonEngine::renderVoiceChunk(float* mono, int n) noexcept {
    CChunk& c = m_chunk;
    int sounding = 0;
    if (m_bVoiceActive) {
        bool ended = false;
        sounding = runModulation(n, ended);
        runOscillators(sounding);
        runOutput(mono, sounding);
        if (ended) deactivateVoice(); // the states stand still from here
    }
    std::fill(mono + sounding, mono + n, 0.0f);
    const float chorusEnv = m_filterEnv.output();
    for (int i = sounding; i < n; ++i) {
        c.m_fGainL[i] = m_fGainL;
        c.m_fGainR[i] = m_fGainR;
        c.m_fChorusEnv[i] = chorusEnv;
    }
}

} // namespace quillon

// The per-sample loop: events at their offsets, the voice (LFOs, envelopes, glide, oscillators,
// noise, filter, amplitude) and the effect chain.
#include "engine_curves.h"
#include "quillon/engine.h"

#include <algorithm>
#include <cmath>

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
    // The block runs in chunks: the voice and the effects up to the delay sample by sample into
    // a buffer, then the reverb over the chunk at once, then the spread. A chunk ends where MIDI
    // events are due, so the settings stay the same through it, and is no longer than the
    // reverb's shortest line.
    float chunkLeft[CCombReverb::kMaxBlock], chunkRight[CCombReverb::kMaxBlock];
    int next = 0;
    for (int start = 0; start < n;) {
        const int limit = std::min(n - start, m_reverb.maxBlock());
        int m = 0;
        for (; m < limit; ++m) {
            const int i = start + m;
            if (next < m_nEventCount &&
                m_events[static_cast<std::size_t>(next)].m_nDeltaFrames <= i) {
                if (m > 0) break; // the events open the next chunk
                while (next < m_nEventCount &&
                       m_events[static_cast<std::size_t>(next)].m_nDeltaFrames <= i)
                    dispatch(m_events[static_cast<std::size_t>(next++)]);
                recomputeModulationSums();
            }

            float mono = m_bVoiceActive ? renderVoice() : 0.0f;

            if (m_eq.isActive()) mono = m_eq.process(mono, m_fx);
            CStereoSample s = m_fx.m_bChorusOn ? m_chorus.process(mono, m_filterEnv.output(), m_fx)
                                               : CStereoSample{mono, mono};
            s.m_fLeft *= m_fGainL; // LFO-3 tremolo and auto-pan
            s.m_fRight *= m_fGainR;
            if (m_fx.m_bDelayOn) s = m_delay.process(s, m_fx);
            chunkLeft[m] = s.m_fLeft;
            chunkRight[m] = s.m_fRight;
        }
        if (m_fx.m_bVerbOn) m_reverb.processBlock(chunkLeft, chunkRight, m, m_fx);
        for (int k = 0; k < m; ++k) {
            CStereoSample s{chunkLeft[k], chunkRight[k]};
            if (m_fx.m_nSpreadSamples != 0) s.m_fRight = m_spread.processRight(s.m_fRight, m_fx);
            if (!std::isfinite(s.m_fLeft) || !std::isfinite(s.m_fRight)) {
                // The voice's output is finite (renderVoice sees to it), so an effect overflowed:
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
inline float CQuillonEngine::readPulse(int wave, const COscTable& t, float phase) const noexcept {
    const float* saw = m_tables.cycles(kWaveSaw) + t.m_nOffset;
    int i = static_cast<int>(phase * t.m_fScale);
    if (i >= t.m_nPeriod) i -= t.m_nPeriod;
    const int h = t.m_nHalf;
    const int j = i + static_cast<int>(std::clamp(h * m_fPwmAmount, -4.0f * h, 4.0f * h));
    int second = j > h ? j - h : j + h;
    // Keep the second read inside this note's cycle for any amount.
    second %= t.m_nPeriod;
    if (second < 0) second += t.m_nPeriod;
    return wave == kWaveSaw ? saw[i] + saw[second] : saw[i] - saw[second];
}

// The voice's steps, in the order of one sample. Each is forced inline into renderVoice, which
// keeps the loop one function for the compiler, as it was before the steps had names.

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

// Oscillator 1, plain, pulse-width modulated or as the eight-voice multi stack.
[[gnu::always_inline]] inline float CQuillonEngine::readOscillator1() const noexcept {
    const CDerivedValues& d = m_derived;
    const int wave1 = d.m_nWave1;
    if (d.m_bMulti1) {
        float osc1 = 0.0f;
        if (wave1 <= kWaveSquare) {
            // The eight reads of one cycle, as readWave does them, without its wave dispatch.
            // The positions first, in a loop the compiler vectorises; then the reads, added in
            // the same order as ever.
            const float* cycle = m_tables.cycles(wave1) + m_osc1.m_nOffset;
            const int period = m_osc1.m_nPeriod;
            const float scale = m_osc1.m_fScale;
            int first[8], second[8];
            float fraction[8];
            for (std::size_t k = 0; k < 8; ++k) {
                const float x = m_fMultiPhase[k] * scale;
                int i = static_cast<int>(x);
                fraction[k] = x - static_cast<float>(i);
                if (i >= period) i -= period;
                first[k] = i;
                second[k] = i + 1 < period ? i + 1 : 0;
            }
            for (std::size_t k = 0; k < 8; ++k)
                osc1 += cycle[first[k]] + fraction[k] * (cycle[second[k]] - cycle[first[k]]);
        } else {
            for (float phase : m_fMultiPhase)
                osc1 += readWave(wave1, m_osc1, phase);
        }
        return osc1;
    }
    if (d.m_bPwm && wave1 <= kWaveSquare) return readPulse(wave1, m_osc1, m_fPhase1);
    return readWave(wave1, m_osc1, m_fPhase1);
}

// This sample's increments (bend, pitch envelope, random pitch, vibrato), then every phase moved
// by them; oscillator 1 wrapping resets oscillator 2 under sync.
[[gnu::always_inline]] inline void CQuillonEngine::advancePhases(float pitch,
                                                                 float vibrato) noexcept {
    const CDerivedValues& d = m_derived;
    const bool bendEachSample = d.m_bPortamento && !d.m_bPortamentoBend;
    const float base1 = bendEachSample ? m_fInc1 * d.m_fBendRatio : m_fInc1;
    const float base2 = bendEachSample ? m_fInc2 * d.m_fBendRatio : m_fInc2;
    float inc1 = base1 + m_fRandom1;
    if (!d.m_bSync) inc1 += base1 * pitch; // with sync the envelope moves oscillator 2 only
    float inc2 = base2 + base2 * pitch + m_fRandom2;
    if (value(kLfo1On) != 0.0f) {
        inc1 *= vibrato;
        inc2 *= vibrato;
    }

    const float before1 = m_fPhase1;
    m_fPhase1 = wrapPhase(m_fPhase1 + inc1);
    m_fPhase2 = wrapPhase(m_fPhase2 + inc2);
    m_fPhaseSub = wrapPhase(m_fPhaseSub + 0.5f * inc1);
    if (d.m_bSync && m_fPhase1 < before1) m_fPhase2 = 0.0f;
    if (d.m_bMulti1) {
        // wrapPhase's fast path for all eight at once; any phase outside it takes wrapPhase.
        float next[8];
        bool inRange = true;
        for (std::size_t k = 0; k < 8; ++k) {
            float p = m_fMultiPhase[k] + inc1 * d.m_fMulti1Ratio[k];
            p = p > kTwoPi ? p - kTwoPi : p;
            inRange &= p >= 0.0f && p <= kTwoPi;
            next[k] = p;
        }
        for (std::size_t k = 0; k < 8; ++k)
            m_fMultiPhase[k] =
                inRange ? next[k] : wrapPhase(m_fMultiPhase[k] + inc1 * d.m_fMulti1Ratio[k]);
    }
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
[[gnu::always_inline]] inline float CQuillonEngine::mixSources(float osc1, float osc2,
                                                               float sub) noexcept {
    const CDerivedValues& d = m_derived;
    if (d.m_bSync) osc2 *= 1.0f - m_fPhase1 / kTwoPi;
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
[[gnu::always_inline]] inline float CQuillonEngine::filterCutoffOf(float lfoCutoff,
                                                                   float filterEnv) noexcept {
    const CDerivedValues& d = m_derived;
    const float target = lfoCutoff + m_fCutoffSum;
    if (m_bStartSmoothers)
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
    m_fFilterCutoff = fc;
    return fc;
}

// The mix through the voice filter at cutoff fc.
[[gnu::always_inline]] inline float CQuillonEngine::filterMix(float mix, float fc) noexcept {
    const CDerivedValues& d = m_derived;
    // The coefficients follow the cutoff once it moved by more than 1/10000 (a sixth of a cent):
    // a slowly sweeping filter then computes them every few samples instead of every sample.
    m_filter.update(fc, d.m_fQ1, d.m_fQ2, d.m_nFilterType, m_fSampleRate, 1e-4f);
    float filtered = m_filter.process(mix, value(kDriveOn) != 0.0f);
    if (!std::isfinite(filtered)) {
        // Whatever made it (a state pushed past the float range), it must not stay in the
        // recursions: start them again from silence.
        m_filter.clear();
        m_noiseFilter.clear();
        filtered = 0.0f;
    }
    return filtered;
}

// Amplitude: envelope level times the smoothed volume (drive gain, aftertouch), then the
// decimator's sample-and-hold over five samples.
[[gnu::always_inline]] inline float CQuillonEngine::amplify(float filtered, float level) noexcept {
    const CDerivedValues& d = m_derived;
    const float target = d.m_fDriveGain * value(kVolume) * m_fAtAmpFactor;
    if (m_bStartSmoothers) {
        m_fAmpSmoother = target;
        m_bStartSmoothers = false;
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

float CQuillonEngine::renderVoice() noexcept {
    const CLfoOutputs lfo = advanceLfos();
    const CEnvelopeOutputs env = advanceEnvelopes();
    advanceGlides();
    const float osc1 = readOscillator1();
    const float osc2 = readWave(m_derived.m_nWave2, m_osc2, m_fPhase2);
    const float sub = readWaveNearest(m_derived.m_nWave2, m_osc2, m_fPhaseSub);
    advancePhases(env.m_fPitch, lfo.m_fVibrato);
    advanceDcBurst();
    const float mix = mixSources(osc1, osc2, sub);
    const float fc = filterCutoffOf(lfo.m_fCutoff, env.m_fFilter);
    const float out = amplify(filterMix(mix, fc), env.m_fLevel);
    if (env.m_bEnded) deactivateVoice();
    return out;
}

} // namespace quillon

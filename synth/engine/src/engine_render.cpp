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
        if (m_eq.isActive()) m_eq.processBlock(mono, m, m_fx);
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
        if (m_fx.m_bDelayOn) m_delay.processBlock(chunkLeft, chunkRight, m, m_fx);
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
    // (It lies within three periods of it: whole periods off, as a remainder would take them.)
    while (second >= t.m_nPeriod)
        second -= t.m_nPeriod;
    while (second < 0)
        second += t.m_nPeriod;
    return wave == kWaveSaw ? saw[i] + saw[second] : saw[i] - saw[second];
}

// The voice's steps. Each is forced inline into the pass that runs it through the chunk.

// The modulation sources through the chunk in one loop, on local copies of their states (which
// then stay in registers while the independent recursions overlap): the LFOs (LFO 1 always runs,
// 2 and 3 only while switched on) with the vibrato factor, LFO 2's share of the cutoff, the PWM
// amount and the tremolo/auto-pan gains; the pitch, amplitude and filter envelopes; then each
// sample's increments. Returns the number of samples the voice sounds: all n, or up to and
// including the one its release ended on (ended is then set).
int CQuillonEngine::runModulation(int n, bool& ended) noexcept {
    const CDerivedValues& d = m_derived;
    CChunk& c = m_chunk;
    const float* sine = m_tables.sine();
    const bool gate = m_bGate;
    const bool vibratoOn = value(kLfo1On) != 0.0f && m_fDepth1 != 0.0f;
    const bool lfo2On = value(kLfo2On) != 0.0f, lfo3On = value(kLfo3On) != 0.0f;
    const float depth1 = m_fDepth1, depth2 = m_fDepth2, depth3 = m_fDepth3;
    const float pwmDepth = value(kLfo1PwmDepth), pan = value(kPan);
    const float pitchAmount = m_fPitchVelocityTerm + value(kPitchEnvAmount);
    CLfo lfo1 = m_lfo[0], lfo2 = m_lfo[1], lfo3 = m_lfo[2];
    float gainL = m_fGainL, gainR = m_fGainR;
    // Without LFO 3, gains at 1 stay exactly 1.
    const bool gainsSettled = !lfo3On && gainL == 1.0f && gainR == 1.0f;
    CPitchEnvelope pitchEnv = m_pitchEnv;
    CAmpEnvelope amp = m_ampEnv;
    CFilterEnvelope filter = m_filterEnv;
    float pitch[kMaxChunk], vibrato[kMaxChunk];
    int sounding = n;
    for (int i = 0; i < n; ++i) {
        vibrato[i] = lfo1.advance(sine); // the sine value; the factors follow below
        if (lfo2On) {
            const float s2 = lfo2.advance(sine);
            c.m_fLfoCutoff[i] = (s2 + 1.0f) * depth2;
            c.m_fPwm[i] = s2 * pwmDepth;
        } else {
            c.m_fLfoCutoff[i] = 0.0f;
            c.m_fPwm[i] = pwmDepth;
        }
        if (!gainsSettled) {
            float targetL = 1.0f, targetR = 1.0f;
            if (lfo3On) {
                const float s3 = lfo3.advance(sine);
                targetL = 1.0f + (depth3 + pan) * s3;
                targetR = 1.0f + (depth3 - pan) * s3;
            }
            gainL += (targetL - gainL) * 0.003f;
            gainR += (targetR - gainR) * 0.003f;
        }
        c.m_fGainL[i] = gainL;
        c.m_fGainR[i] = gainR;

        // −1 halves the pitch: one octave down, as +1 is one up.
        float p;
        if (gate) {
            p = pitchAmount * pitchEnv.gateOpen(d.m_pitchEnv);
            if (p <= 0.0f) p *= 0.5f;
        } else {
            const float r = pitchEnv.gateClosed(d.m_pitchEnv);
            p = pitchAmount * r;
            if (r <= 0.0f) p *= 0.5f;
        }
        pitch[i] = p;
        bool silent = false;
        if (gate) {
            c.m_fLevel[i] = amp.gateOpen(d.m_ampEnv);
            c.m_fFilterEnv[i] = filter.gateOpen(d.m_filterEnv);
        } else {
            silent = amp.gateClosed(d.m_ampEnv);
            c.m_fLevel[i] = amp.level();
            c.m_fFilterEnv[i] = filter.gateClosed(d.m_filterEnv);
        }
        c.m_fChorusEnv[i] = silent ? 0.0f : c.m_fFilterEnv[i]; // the voice's end silences it
        if (silent) {
            sounding = i + 1;
            ended = true;
            break;
        }
    }
    m_lfo[0] = lfo1;
    m_lfo[1] = lfo2;
    m_lfo[2] = lfo3;
    if (vibratoOn && sounding > 0) {
        // The factor of every sample in a loop of plain arithmetic (the compiler vectorises it),
        // then the library's path for arguments beyond the series' range.
        float argument[kMaxChunk];
        for (int i = 0; i < sounding; ++i) {
            argument[i] = 2.0f * depth1 * vibrato[i] / 12.0f;
            vibrato[i] = exp2VibratoSeries(argument[i]);
        }
        for (int i = 0; i < sounding; ++i)
            if (!inVibratoRange(argument[i])) vibrato[i] = exp2Vibrato(argument[i]);
    } else {
        std::fill_n(vibrato, sounding, 1.0f);
    }
    m_fGainL = gainL;
    m_fGainR = gainR;
    if (sounding > 0) m_fPwmAmount = c.m_fPwm[sounding - 1];
    m_pitchEnv = pitchEnv;
    m_ampEnv = amp;
    m_filterEnv = filter;

    for (int i = 0; i < sounding; ++i) {
        advanceGlides();
        increments(pitch[i], vibrato[i], c.m_fInc1[i], c.m_fInc2[i]);
    }
    return sounding;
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

// The oscillators through the chunk: oscillator 1 (plain, pulse-width modulated or as the
// eight-voice multi stack), oscillator 2 (restarted where oscillator 1 wrapped under sync) and
// the sub-oscillator an octave below oscillator 1, each read at its phase before the advance.
// The three phases run in one loop, so their recursions overlap; the stack's reads run in their
// own. Results go through local buffers, which the compiler knows no store of the loop reaches.
void CQuillonEngine::runOscillators(int n) noexcept {
    const CDerivedValues& d = m_derived;
    CChunk& c = m_chunk;
    const int wave1 = d.m_nWave1, wave2 = d.m_nWave2;
    const bool multi = d.m_bMulti1, sync = d.m_bSync;
    const bool pulse = !multi && d.m_bPwm && wave1 <= kWaveSquare;
    if (multi) {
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
    }
    float osc1[kMaxChunk], osc2[kMaxChunk], sub[kMaxChunk], phases[kMaxChunk];
    const COscTable t1 = m_osc1, t2 = m_osc2;
    float phase1 = m_fPhase1, phase2 = m_fPhase2, phaseSub = m_fPhaseSub;
    for (int i = 0; i < n; ++i) {
        if (pulse)
            osc1[i] = readPulse(wave1, t1, phase1, c.m_fPwm[i]);
        else if (!multi)
            osc1[i] = readWave(wave1, t1, phase1);
        osc2[i] = readWave(wave2, t2, phase2);
        sub[i] = readWaveNearest(wave2, t2, phaseSub);
        const float inc1 = c.m_fInc1[i];
        const float next1 = wrapPhase(phase1 + inc1);
        const bool wrapped = next1 < phase1;
        phase1 = next1;
        phases[i] = phase1;
        phase2 = wrapPhase(phase2 + c.m_fInc2[i]);
        if (sync && wrapped) phase2 = 0.0f;
        phaseSub = wrapPhase(phaseSub + 0.5f * inc1);
    }
    m_fPhase1 = phase1;
    m_fPhase2 = phase2;
    m_fPhaseSub = phaseSub;
    if (!multi) std::copy_n(osc1, n, c.m_fOsc1.data());
    std::copy_n(osc2, n, c.m_fOsc2.data());
    std::copy_n(sub, n, c.m_fSub.data());
    std::copy_n(phases, n, c.m_fPhase1.data());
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

// The sources at their levels through the chunk: oscillator 2 (faded over oscillator 1's cycle
// under sync), the sub-oscillator, oscillator 1, the DC burst and noise band-passed around eight
// times the note frequency (a centre that holds through the chunk). Without sync, burst or noise
// the loop is plain arithmetic; with noise, its band-pass runs on a local copy.
void CQuillonEngine::mixSources(float* mix, int n) noexcept {
    const CDerivedValues& d = m_derived;
    const CChunk& c = m_chunk;
    const float subLevel = value(kSubLevel), osc2Level = value(kOsc2Level);
    const float osc1Level = d.m_fOsc1Level, noise = value(kNoise), volume = value(kVolume);
    const bool sync = d.m_bSync, burst = d.m_bDcBurst;
    if (!sync && !burst && noise == 0.0f && !m_bDcArmed && m_fDcBurst == 0.0f) {
        for (int i = 0; i < n; ++i)
            mix[i] = c.m_fSub[i] * subLevel + c.m_fOsc2[i] * osc2Level + c.m_fOsc1[i] * osc1Level;
        return;
    }
    if (noise != 0.0f)
        m_noiseFilter.update(std::min(8.0f * m_tables.noteFrequency(m_nNote), m_fNoiseLimit),
                             m_fSampleRate);
    CNoiseBandPass noiseFilter = m_noiseFilter;
    for (int i = 0; i < n; ++i) {
        advanceDcBurst();
        float osc2 = c.m_fOsc2[i];
        if (sync) osc2 *= 1.0f - c.m_fPhase1[i] / kTwoPi;
        float x = c.m_fSub[i] * subLevel + osc2 * osc2Level + c.m_fOsc1[i] * osc1Level;
        if (burst) x += volume * m_fDcBurst * 0.2f;
        if (noise != 0.0f) x += noiseFilter.process(m_noise.next()) * noise;
        mix[i] = x;
    }
    m_noiseFilter = noiseFilter;
}

// Whether the smoothers would keep their values through the chunk: their next step (with a
// constant target) changes nothing.
bool CQuillonEngine::smoothedCutoffSettled() const noexcept {
    const float target = 0.0f + m_fCutoffSum;
    return m_fSmoothedCutoff + (target - m_fSmoothedCutoff) * 0.003f == m_fSmoothedCutoff;
}

bool CQuillonEngine::ampSmootherSettled() const noexcept {
    const float target = m_derived.m_fDriveGain * value(kVolume) * m_fAtAmpFactor;
    float next = m_fAmpSmoother + (target - m_fAmpSmoother) * 0.006f;
    if (std::fabs(next) < kDenormalFloor) next = 0.0f;
    return next == m_fAmpSmoother;
}

// Cutoff: smoothed target plus the envelope term, limited to 30..20000 Hz (4800 Hz with the
// decimator, which would otherwise alias the top octaves) and to just below Nyquist, where
// the biquad turns unstable (20000 Hz lies above it at 32 kHz and below).
[[gnu::always_inline]] inline float CQuillonEngine::filterCutoffOf(float lfoCutoff, float filterEnv,
                                                                   bool snap) noexcept {
    const float target = lfoCutoff + m_fCutoffSum;
    if (snap)
        m_fSmoothedCutoff = target;
    else
        m_fSmoothedCutoff += (target - m_fSmoothedCutoff) * 0.003f;
    return cutoffOf(m_fSmoothedCutoff, filterEnv);
}

[[gnu::always_inline]] inline float CQuillonEngine::cutoffOf(float smoothed,
                                                             float filterEnv) noexcept {
    const CDerivedValues& d = m_derived;
    const float envBase =
        (2.0f * m_fVelocity * value(kFilterVelocity) + value(kFilterEnvAmount)) * filterEnv;
    float fc = 20.0f + smoothed;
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
    mixSources(mix, n);
    if (!snap && value(kLfo2On) == 0.0f && smoothedCutoffSettled()) {
        // The smoothed cutoff stands still (at its target, as far as float steps allow) and
        // LFO 2 adds nothing: only the envelope moves the cutoff.
        const float smoothed = m_fSmoothedCutoff;
        for (int i = 0; i < n; ++i)
            fc[i] = cutoffOf(smoothed, c.m_fFilterEnv[i]);
    } else {
        for (int i = 0; i < n; ++i)
            fc[i] = filterCutoffOf(c.m_fLfoCutoff[i], c.m_fFilterEnv[i], snap && i == 0);
    }
    m_fFilterCutoff = fc[n - 1];
    // The coefficients follow the cutoff once it moved by more than 1/10000 (a sixth of a cent):
    // a slowly sweeping filter then computes them every few samples instead of every sample.
    // Whatever made a sample non-finite must not stay in the recursions: they start again from
    // silence (the noise band-pass's too, at the end of the chunk).
    if (m_filter.processBlock(mix, fc, out, n, d.m_fQ1, d.m_fQ2, d.m_nFilterType, m_fSampleRate,
                              1e-4f, value(kDriveOn) != 0.0f))
        m_noiseFilter.clear();
    if (!snap && !d.m_bDecimator && ampSmootherSettled()) {
        const float gain = m_fAmpSmoother; // stands still: the same product as amplify's
        for (int i = 0; i < n; ++i)
            out[i] = out[i] * c.m_fLevel[i] * gain;
    } else {
        for (int i = 0; i < n; ++i)
            out[i] = amplify(out[i], c.m_fLevel[i], snap && i == 0);
    }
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

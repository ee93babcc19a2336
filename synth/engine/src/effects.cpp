#include "quillon/effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillon {
namespace {

// Recursive states below this magnitude are set to zero (far below audibility, far above the
// smallest normal float, 1.2e-38).
constexpr float kFlush = 1e-20f;

float flushed(float v) noexcept {
    return std::fabs(v) < kFlush ? 0.0f : v;
}

// The chorus LFO tables, one period of 65,536 steps plus a guard entry each:
// T1 = 1 + 0.5·sin, T2 = 1 + 0.5·sin shifted by π/4, T3 = 1 − 0.5·cos. All lie in 0.5..1.5, so a
// tap's sweep is 0.5 to 1.5 times the depth.
const float* chorusTables() {
    static const std::vector<float> tables = [] {
        constexpr int n = CChorus::kTableSize + 1;
        std::vector<float> t(3 * static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * std::numbers::pi * i / CChorus::kTableSize;
            t[static_cast<std::size_t>(i)] = static_cast<float>(1.0 + 0.5 * std::sin(a));
            t[static_cast<std::size_t>(n + i)] =
                static_cast<float>(1.0 + 0.5 * std::sin(a + std::numbers::pi / 4.0));
            t[static_cast<std::size_t>(2 * n + i)] = static_cast<float>(1.0 - 0.5 * std::cos(a));
        }
        return t;
    }();
    return tables.data();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Low-shelf equaliser

void CLowShelfEq::reset() noexcept {
    m_bActive = false;
    m_fFade = 0.0f;
    m_fX1 = m_fX2 = m_fY1 = m_fY2 = 0.0;
    m_bDirty = true;
}

void CLowShelfEq::computeCoefficients(double a, double frequency) noexcept {
    const double w = 2.0 * std::numbers::pi * frequency / m_fSampleRate;
    const double k = std::cos(w), s = std::sin(w);
    const double beta = s * std::sqrt(2.0 * std::max(a, 0.0));
    const double n = 1.0 / ((a + 1.0) + (a - 1.0) * k + beta);
    m_fB0 = a * ((a + 1.0) - (a - 1.0) * k + beta) * n;
    m_fB1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * k) * n;
    m_fB2 = a * ((a + 1.0) - (a - 1.0) * k - beta) * n;
    m_fA1 = -2.0 * ((a - 1.0) + (a + 1.0) * k) * n;
    m_fA2 = ((a + 1.0) + (a - 1.0) * k - beta) * n;
}

float CLowShelfEq::process(float x, const CEffectParams& params) noexcept {
    m_fFade += ((params.m_bEqOn ? 1.0f : 0.0f) - m_fFade) * 0.008f;
    if (m_fFade < 0.001f) {
        // Faded out: the stage switches itself off until "EqOn/Off" is set again.
        m_fFade = 0.0f;
        m_bActive = false;
        m_fX1 = m_fX2 = m_fY1 = m_fY2 = 0.0;
        return x;
    }
    if (m_bDirty || m_fSampleRate != m_fLastRate || params.m_fEqShelfA != m_fLastA) {
        computeCoefficients(params.m_fEqShelfA, params.m_fEqFrequency);
        m_fLastRate = m_fSampleRate;
        m_fLastA = params.m_fEqShelfA;
        m_bDirty = false;
    }
    double y = m_fB0 * x + m_fB1 * m_fX1 + m_fB2 * m_fX2 - m_fA1 * m_fY1 - m_fA2 * m_fY2;
    if (std::fabs(y) < double(kFlush)) y = 0.0;
    m_fX2 = m_fX1;
    m_fX1 = x;
    m_fY2 = m_fY1;
    m_fY1 = y;
    return static_cast<float>(m_fFade * y + (1.0 - m_fFade) * x);
}

void CLowShelfEq::processBlock(float* x, int n, const CEffectParams& params) noexcept {
    // A local copy keeps the history in registers; stores into x could otherwise reach it.
    CLowShelfEq eq = *this;
    for (int i = 0; i < n && eq.m_bActive; ++i)
        x[i] = eq.process(x[i], params);
    *this = eq;
}

// ---------------------------------------------------------------------------------------------
// Chorus

CChorus::CChorus() : m_pTables(chorusTables()) {
    setSampleRate(m_fSampleRate);
}

void CChorus::setSampleRate(float sampleRate) {
    m_fSampleRate = sampleRate;
    // 100 ms, plus one so the longest delay (the whole ring) still reads written samples.
    m_ring.assign(static_cast<std::size_t>(0.1 * double(sampleRate)) + 1, 0.0f);
    m_nWrite = 0;
    setDepth(m_fDepthRaw);
    setSpeed(m_fSpeedRaw);
    setDelay(m_fDelayRaw);
    reset();
}

void CChorus::setDepth(float v) noexcept {
    m_fDepthRaw = v;
    // The sweep never reaches beyond the ring, whatever the value.
    m_fDepthTarget = std::clamp(v * m_fSampleRate * 0.003f, 0.0f, float(m_ring.size()));
}

void CChorus::setSpeed(float v) noexcept {
    m_fSpeedRaw = v;
    m_fPhaseStep = 5.0f * v * v * float(kTableSize) / m_fSampleRate;
}

void CChorus::setDelay(float v) noexcept {
    m_fDelayRaw = v;
    // 1 + trunc(0.03·v·fs): one sample at v = 0, 30 ms more at v = 1, never beyond the ring.
    const double samples = 1.0 + std::trunc(0.03 * double(v) * m_fSampleRate);
    m_fDelayTarget =
        samples >= 1.0 ? static_cast<float>(std::min(samples, double(m_ring.size()))) : 1.0f;
}

void CChorus::reset() noexcept {
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    m_nWrite = 0;
    m_fPhase = 0.0f;
    m_fWet = m_fWetRaw;
    m_fDelay = m_fDelayTarget;
    m_fDepth = m_fDepthTarget;
}

// ---------------------------------------------------------------------------------------------
// Delay

CTempoDelay::CTempoDelay() : m_left(kRingLength, 0.0f), m_right(kRingLength, 0.0f) {}

void CTempoDelay::beginBlock(double tempo, const CEffectParams& params) noexcept {
    if (!(tempo > 0.0)) return;
    if (tempo != m_fLastTempo && params.m_nDelaySyncIndex >= 1 && params.m_nDelaySyncLength > 0) {
        // Samples per minute over beats per minute; a whole bar at a slow tempo can exceed the
        // ring and is held at its limit.
        const double samples =
            std::round(static_cast<double>(params.m_nDelaySyncLength) / tempo - 0.5);
        const int distance = static_cast<int>(std::clamp(samples, 1.0, double(kMaxDistance)));
        m_nTargetLeft = m_nTargetRight = distance;
    }
    m_fLastTempo = tempo;
}

void CTempoDelay::reset() noexcept {
    std::fill(m_left.begin(), m_left.end(), 0.0f);
    std::fill(m_right.begin(), m_right.end(), 0.0f);
    m_nWrite = 0;
    m_fLastTempo = 0.0;
    m_bSnap = true;
}

void CTempoDelay::processBlock(float* left, float* right, int n,
                               const CEffectParams& params) noexcept {
    // process's steps on local copies of the moving values, which the stores into the rings
    // would otherwise make the compiler reload every sample.
    if (n > 0 && m_bSnap) {
        m_fDistanceLeft = m_nTargetLeft;
        m_fDistanceRight = m_nTargetRight;
        m_fWet = params.m_fDelayWet;
        m_bSnap = false;
    }
    float* ringLeft = m_left.data();
    float* ringRight = m_right.data();
    const double targetLeft = m_nTargetLeft, targetRight = m_nTargetRight;
    const float wetTarget = params.m_fDelayWet, feedback = params.m_fDelayFeedback;
    const bool pingPong = params.m_bDelayPingPong;
    float wet = m_fWet;
    double distanceLeft = m_fDistanceLeft, distanceRight = m_fDistanceRight;
    int write = m_nWrite;
    for (int i = 0; i < n; ++i) {
        wet += (wetTarget - wet) * 0.004f;
        distanceLeft += (targetLeft - distanceLeft) * 0.0001;
        distanceRight += (targetRight - distanceRight) * 0.0001;
        int readLeft = write - static_cast<int>(distanceLeft);
        if (readLeft < 0) readLeft += kRingLength;
        int readRight = write - static_cast<int>(distanceRight);
        if (readRight < 0) readRight += kRingLength;
        const float tapLeft = ringLeft[readLeft];
        const float tapRight = ringRight[readRight];
        float intoLeft, intoRight;
        if (pingPong) {
            intoLeft = feedback * tapRight;
            intoRight = feedback * tapLeft + wet * (left[i] + right[i]);
        } else {
            intoLeft = wet * left[i] + feedback * tapLeft;
            intoRight = wet * right[i] + feedback * tapRight;
        }
        ringLeft[write] = flushed(intoLeft);
        ringRight[write] = flushed(intoRight);
        if (++write == kRingLength) write = 0;
        left[i] += tapLeft;
        right[i] += tapRight;
    }
    m_fWet = wet;
    m_fDistanceLeft = distanceLeft;
    m_fDistanceRight = distanceRight;
    m_nWrite = write;
}

CStereoSample CTempoDelay::process(CStereoSample in, const CEffectParams& params) noexcept {
    if (m_bSnap) {
        m_fDistanceLeft = m_nTargetLeft;
        m_fDistanceRight = m_nTargetRight;
        m_fWet = params.m_fDelayWet;
        m_bSnap = false;
    }
    m_fWet += (params.m_fDelayWet - m_fWet) * 0.004f;
    m_fDistanceLeft += (m_nTargetLeft - m_fDistanceLeft) * 0.0001;
    m_fDistanceRight += (m_nTargetRight - m_fDistanceRight) * 0.0001;

    int readLeft = m_nWrite - static_cast<int>(m_fDistanceLeft);
    if (readLeft < 0) readLeft += kRingLength;
    int readRight = m_nWrite - static_cast<int>(m_fDistanceRight);
    if (readRight < 0) readRight += kRingLength;
    const float tapLeft = m_left[static_cast<std::size_t>(readLeft)];
    const float tapRight = m_right[static_cast<std::size_t>(readRight)];

    const float feedback = params.m_fDelayFeedback;
    float intoLeft, intoRight;
    if (params.m_bDelayPingPong) {
        // The input enters on the right and each repeat crosses to the other side.
        intoLeft = feedback * tapRight;
        intoRight = feedback * tapLeft + m_fWet * (in.m_fLeft + in.m_fRight);
    } else {
        intoLeft = m_fWet * in.m_fLeft + feedback * tapLeft;
        intoRight = m_fWet * in.m_fRight + feedback * tapRight;
    }
    m_left[static_cast<std::size_t>(m_nWrite)] = flushed(intoLeft);
    m_right[static_cast<std::size_t>(m_nWrite)] = flushed(intoRight);
    if (++m_nWrite == kRingLength) m_nWrite = 0;
    return {in.m_fLeft + tapLeft, in.m_fRight + tapRight};
}

// ---------------------------------------------------------------------------------------------
// Reverb

CCombReverb::CCombReverb() {
    setSampleRate(44100.0f);
}

void CCombReverb::setSampleRate(float sampleRate) {
    // Line k is 18.1 + 0.46875k ms long on the left and 0.1 ms longer on the right, so no two
    // lines share a length and the sides decorrelate. Each is held to its storage.
    int total = 0;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < kMaxLines; ++k) {
            const double ms = (side == 0 ? 18.1 : 18.2) + 0.46875 * k;
            const double samples = std::trunc(0.001 * double(sampleRate) * ms);
            CLine& line = m_lines[side * kMaxLines + k];
            line.m_nLength = static_cast<int>(std::clamp(samples, 1.0, double(kMaxLineLength)));
            total += line.m_nLength;
        }
    m_storage.assign(static_cast<std::size_t>(total), 0.0f);
    int offset = 0;
    for (CLine& line : m_lines) {
        line.m_nOffset = offset;
        line.m_pBegin = m_storage.data() + offset;
        line.m_pEnd = line.m_pBegin + line.m_nLength;
        offset += line.m_nLength;
    }
    m_fDamp = kRebuiltDamping;
    reset();
}

void CCombReverb::setOrder(int order) noexcept {
    m_nOrder = std::clamp(order, 0, kMaxLines - 1);
}

void CCombReverb::reset() noexcept {
    std::fill(m_storage.begin(), m_storage.end(), 0.0f);
    for (CLine& line : m_lines)
        line.m_pCell = line.m_pBegin;
    m_fLowLeft = m_fLowRight = 0.0f;
    m_bSnap = true;
}

// Runs both sides' active lines, highest first, and returns the sums of what they held. The
// 1e-20 added to every store keeps a silent line at a tiny constant instead of decaying into
// denormals. The two sides are independent chains, run side by side so that the processor can
// overlap them; each side's sum keeps its order.
inline void CCombReverb::runLines(float inLeft, float inRight, float& sumLeft,
                                  float& sumRight) noexcept {
    const float g = m_fFeedback;
    float a = 0.0f, b = 0.0f;
    for (int k = m_nOrder; k >= 0; --k) {
        CLine& left = m_lines[k];
        CLine& right = m_lines[kMaxLines + k];
        float* cellLeft = left.m_pCell;
        float* cellRight = right.m_pCell;
        const float yLeft = flushed(*cellLeft);
        const float yRight = flushed(*cellRight);
        *cellLeft = g * yLeft + inLeft + kFlush;
        *cellRight = g * yRight + inRight + kFlush;
        left.m_pCell = ++cellLeft == left.m_pEnd ? left.m_pBegin : cellLeft;
        right.m_pCell = ++cellRight == right.m_pEnd ? right.m_pBegin : cellRight;
        a += yLeft;
        b += yRight;
    }
    sumLeft = a;
    sumRight = b;
}

namespace {

// One line through a block: what it held goes to sum, and the input (plus the 1e-20) goes in.
// The block is no longer than the line, so no cell is read after it was written here.
inline void runLineBlock(float*& cellPointer, float* begin, float* end, const float* in, float* sum,
                         int n, float g) noexcept {
    float* cell = cellPointer;
    for (int done = 0; done < n;) {
        const int run = std::min(n - done, static_cast<int>(end - cell));
        const float* x = in + done;
        float* acc = sum + done;
        for (int i = 0; i < run; ++i) {
            const float y = flushed(cell[i]);
            cell[i] = g * y + x[i] + kFlush;
            acc[i] += y;
        }
        done += run;
        cell += run;
        if (cell == end) cell = begin;
    }
    cellPointer = cell;
}

} // namespace

// Damping of each side's sum, and the smoothed dry and wet gains.
inline CStereoSample CCombReverb::mix(CStereoSample in, float sumLeft, float sumRight,
                                      const CEffectParams& params) noexcept {
    const float d = m_fDamp;
    m_fLowLeft = flushed(sumLeft * (1.0f - d) + d * m_fLowLeft);
    m_fLowRight = flushed(sumRight * (1.0f - d) + d * m_fLowRight);
    if (m_bSnap) {
        m_fDry = params.m_fVerbDry;
        m_fWet = params.m_fVerbWet;
        m_bSnap = false;
    }
    m_fDry += (params.m_fVerbDry - m_fDry) * 0.004f;
    m_fWet += (params.m_fVerbWet - m_fWet) * 0.004f;
    return {m_fDry * in.m_fLeft + m_fWet * m_fLowLeft, m_fDry * in.m_fRight + m_fWet * m_fLowRight};
}

CStereoSample CCombReverb::process(CStereoSample in, const CEffectParams& params) noexcept {
    float sumLeft, sumRight;
    runLines(in.m_fLeft, in.m_fRight, sumLeft, sumRight);
    return mix(in, sumLeft, sumRight, params);
}

void CCombReverb::processBlock(float* left, float* right, int n,
                               const CEffectParams& params) noexcept {
    n = std::clamp(n, 0, maxBlock());
    float sumLeft[kMaxBlock], sumRight[kMaxBlock];
    std::fill_n(sumLeft, n, 0.0f);
    std::fill_n(sumRight, n, 0.0f);
    // Highest line first, as runLines adds them, so every sum is the same to the bit.
    for (int k = m_nOrder; k >= 0; --k) {
        CLine& l = m_lines[k];
        CLine& r = m_lines[kMaxLines + k];
        runLineBlock(l.m_pCell, l.m_pBegin, l.m_pEnd, left, sumLeft, n, m_fFeedback);
        runLineBlock(r.m_pCell, r.m_pBegin, r.m_pEnd, right, sumRight, n, m_fFeedback);
    }
    // Damping and dry/wet as mix does them, on local copies: the stores into left and right
    // would otherwise make the compiler reload the states every sample.
    if (n > 0 && m_bSnap) {
        m_fDry = params.m_fVerbDry;
        m_fWet = params.m_fVerbWet;
        m_bSnap = false;
    }
    const float d = m_fDamp, dryTarget = params.m_fVerbDry, wetTarget = params.m_fVerbWet;
    float lowLeft = m_fLowLeft, lowRight = m_fLowRight, dry = m_fDry, wet = m_fWet;
    for (int i = 0; i < n; ++i) {
        lowLeft = flushed(sumLeft[i] * (1.0f - d) + d * lowLeft);
        lowRight = flushed(sumRight[i] * (1.0f - d) + d * lowRight);
        dry += (dryTarget - dry) * 0.004f;
        wet += (wetTarget - wet) * 0.004f;
        left[i] = dry * left[i] + wet * lowLeft;
        right[i] = dry * right[i] + wet * lowRight;
    }
    m_fLowLeft = lowLeft;
    m_fLowRight = lowRight;
    m_fDry = dry;
    m_fWet = wet;
}

// ---------------------------------------------------------------------------------------------
// Stereo spread

void CStereoSpread::reset() noexcept {
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    m_nWrite = 0;
}

float CStereoSpread::processRight(float right, const CEffectParams& params) noexcept {
    m_ring[static_cast<std::size_t>(m_nWrite)] = right;
    int read = m_nWrite - std::clamp(params.m_nSpreadSamples, 0, kRingLength - 1);
    if (read < 0) read += kRingLength;
    if (++m_nWrite == kRingLength) m_nWrite = 0;
    return m_ring[static_cast<std::size_t>(read)];
}

} // namespace quillon

#include "TransFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>

#include "brennor/crosstalk_design.h"
#include "PcmWaveFile.h"
#include "brennor/fft.h"
#include "platform/bytes.h"

namespace {

// Input history of the processing routine: the last 256 stereo frames, kept
// between calls and shared by every filter of the program (one player plays
// at a time).
float g_history[2][CTransFilter::kTaps];

const brennor::Fft& Transform() {
    return brennor::Fft::ForSize(10);
}

} // namespace

CTransFilter::CTransFilter() : m_xl(kFftSize), m_xr(kFftSize), m_yl(kFftSize), m_yr(kFftSize) {
    for (auto& s : m_S)
        s.assign(kFftSize, COMPLEX{0, 0});
}

int CTransFilter::RecordNumber(int leftAngle, int rightAngle) {
    const int a = leftAngle / 10 + 10;
    const int r = rightAngle / 10;
    if (a < 1 || a > 19 || r > 9 || r <= a - 10) return 0;
    return r + (38 - a) * (a - 1) / 2 - a + 10;
}

int CTransFilter::GridAngle(int angle) {
    const int magnitude = 10 * ((std::abs(angle) + 5) / 10);
    return angle < 0 ? -magnitude : magnitude;
}

namespace {

// Reads `count` arrays of 256 floats from the file at byte `offset`.
bool ReadArrays(std::ifstream& file, std::streamoff offset, int count, std::vector<float>* arrays) {
    constexpr int kArrayBytes = CTransFilter::kTaps * 4;
    std::uint8_t bytes[kArrayBytes];
    if (!file.seekg(offset)) return false;
    for (int f = 0; f < count; ++f) {
        if (!file.read(reinterpret_cast<char*>(bytes), kArrayBytes)) return false;
        arrays[f].resize(CTransFilter::kTaps);
        for (int i = 0; i < CTransFilter::kTaps; ++i) {
            const std::uint32_t v = platform::LE32(bytes + i * 4);
            float x;
            std::memcpy(&x, &v, 4);
            arrays[f][std::size_t(i)] = std::isfinite(x) ? x : 0.0f;
        }
    }
    return true;
}

} // namespace

bool CTransFilter::LoadRecord(std::vector<float> (&a)[4]) {
    // The nearest grid angles: truncating would take the +-10 degree record
    // for speakers at +-19 degrees.
    const int record =
        RecordNumber(GridAngle(m_params.nAngleLeft), GridAngle(m_params.nAngleRight));
    if (record == 0) return false;
    std::ifstream file(m_strPath + "q0db22.dat", std::ios::binary);
    if (!file || !ReadArrays(file, std::streamoff(record - 1) * kRecordBytes, 4, a)) return false;
    const float d1 = m_params.fDistanceLeft, d2 = m_params.fDistanceRight;
    // Scale by distance: unity at 1.5 m.
    const float s1 = 98301.0f / (1.5f / d1);
    const float s2 = 98301.0f / (1.5f / d2);
    for (int i = 0; i < kTaps; ++i) {
        a[0][std::size_t(i)] *= s1;
        a[1][std::size_t(i)] *= s1;
        a[2][std::size_t(i)] *= s2;
        a[3][std::size_t(i)] *= s2;
    }
    // The nearer speaker waits for the farther one's sound (Process delays
    // its whole output): the difference of the arrival times, in samples.
    const int delay = int(d1 * 0.0029411765f * 44100) - int(d2 * 0.0029411765f * 44100);
    m_nLateSpeaker = delay >= 0 ? 1 : 0;
    m_nLateBy = std::abs(delay);
    return true;
}

bool CTransFilter::DesignExact(std::vector<float> (&a)[4]) {
    const Parameters& p = m_params;
    if (p.nAngleLeft < -90 || p.nAngleRight > 90 || p.nAngleLeft >= p.nAngleRight) return false;
    if (m_last.path == m_strPath && m_last.band[0] == p.nBandStart &&
        m_last.band[1] == p.nBandEnd && m_last.d1 == p.fDistanceLeft &&
        m_last.d2 == p.fDistanceRight && m_last.left == p.nAngleLeft &&
        m_last.right == p.nAngleRight && !m_last.a[0].empty()) {
        for (int f = 0; f < 4; ++f)
            a[f] = m_last.a[f];
        m_nLateSpeaker = m_last.lateSpeaker;
        m_nLateBy = m_last.lateBy;
        return true;
    }
    std::ifstream file(m_strPath + "q0db22.dat", std::ios::binary);
    if (!file) return false;
    // Array 2 * (angle + 90) + ear of the head responses after the grid.
    crosstalk::HeadResponses ir;
    const int angles[2] = {p.nAngleLeft, p.nAngleRight};
    for (int s = 0; s < 2; ++s) {
        std::vector<float> ears[2];
        const std::streamoff offset = std::streamoff(kGridRecords) * kRecordBytes +
                                      std::streamoff(2 * (angles[s] + 90)) * kTaps * 4;
        if (!ReadArrays(file, offset, 2, ears)) return false;
        for (int e = 0; e < 2; ++e)
            ir[s][e].assign(ears[e].begin(), ears[e].end());
    }
    crosstalk::Responses h;
    const double distance[2] = {p.fDistanceLeft, p.fDistanceRight};
    const int target = crosstalk::PairResponses(ir, distance, h);
    // Process delays the nearer speaker by the whole samples of the
    // difference; the filters see that delay and make up the fraction.
    const int nearer = distance[0] <= distance[1] ? 0 : 1;
    const int late =
        int(std::fabs(distance[0] - distance[1]) / crosstalk::kSpeedOfSound * crosstalk::kRate);
    for (int e = 0; e < 2; ++e)
        for (int k = 0; k < crosstalk::kDesignPoints; ++k)
            h[e][nearer][std::size_t(k)] *=
                std::polar(1.0, -2 * std::numbers::pi * k * late / crosstalk::kDesignPoints);
    m_nLateSpeaker = nearer;
    m_nLateBy = late;
    std::array<std::vector<double>, 4> filters;
    if (!crosstalk::DesignCanceller(h, target, p.nBandStart, p.nBandEnd, filters)) return false;
    for (int f = 0; f < 4; ++f)
        a[f].assign(filters[std::size_t(f)].begin(), filters[std::size_t(f)].end());
    m_last.path = m_strPath;
    m_last.band[0] = p.nBandStart;
    m_last.band[1] = p.nBandEnd;
    m_last.d1 = p.fDistanceLeft;
    m_last.d2 = p.fDistanceRight;
    m_last.left = p.nAngleLeft;
    m_last.right = p.nAngleRight;
    for (int f = 0; f < 4; ++f)
        m_last.a[f] = a[f];
    m_last.lateSpeaker = m_nLateSpeaker;
    m_last.lateBy = m_nLateBy;
    return true;
}

std::vector<float> CTransFilter::BandWeights(int bandStart, int bandEnd) {
    std::vector<float> w(kFftSize, 0.0f);
    // Negative frequencies mirror the positive ones.
    for (int k = 0; k < kFftSize; ++k)
        w[std::size_t(k)] =
            float(crosstalk::BandWeight(bandStart, bandEnd, k <= kFftSize / 2 ? k : k - kFftSize));
    return w;
}

void CTransFilter::Set(float gain, int bandStart, int bandEnd, float d1, float d2, int leftAngle,
                       int rightAngle, int flag) {
    m_params = {gain, bandStart, bandEnd, d1, d2, leftAngle, rightAngle, flag};
    std::vector<float> a[4];
    m_bExact = false;
    const int lateSpeaker = m_nLateSpeaker, lateBy = m_nLateBy;
    m_nLateBy = 0;
    if (!(d1 > 0) || !(d2 > 0)) {
        m_bPassThrough = true;
        return;
    }
    if (DesignExact(a))
        m_bExact = true;
    else if (!LoadRecord(a)) {
        m_bPassThrough = true;
        m_nLateBy = 0;
        return;
    }
    // A new delay starts from silence; the same one keeps what it holds.
    if (m_nLateBy != lateBy || m_nLateSpeaker != lateSpeaker) {
        m_lateLine.assign(std::size_t(m_nLateBy), 0.0f);
        m_nLatePos = 0;
    }

    const brennor::Fft& fft = Transform();
    std::vector<COMPLEX> pulse(kFftSize, COMPLEX{0, 0});
    pulse[kModellingDelay].re = 1.0f;
    fft.Forward(pulse.data());
    for (int f = 0; f < 4; ++f) {
        std::fill(m_S[f].begin(), m_S[f].end(), COMPLEX{0, 0});
        for (int i = 0; i < kTaps; ++i)
            m_S[f][std::size_t(i)].re = gain * a[f][std::size_t(i)];
        fft.Forward(m_S[f].data());
    }
    const std::vector<float> w = BandWeights(bandStart, bandEnd);
    for (int k = 0; k < kFftSize; ++k) {
        const float wk = w[std::size_t(k)], rest = 1.0f - wk;
        const COMPLEX p = pulse[std::size_t(k)];
        for (int f : {0, 3}) {
            COMPLEX& s = m_S[f][std::size_t(k)];
            s = {wk * s.re + rest * p.re, wk * s.im + rest * p.im};
        }
        for (int f : {1, 2}) {
            COMPLEX& s = m_S[f][std::size_t(k)];
            s = {wk * s.re, wk * s.im};
        }
    }
    m_bPassThrough = false;
}

void CTransFilter::Process(char* buffer, int bytes) noexcept {
    if (m_bPassThrough || !buffer || bytes < 4) return;
    const brennor::Fft& fft = Transform();
    const float scale = m_params.fGain / kFftSize;
    const int frames = bytes / 4;
    for (int done = 0; done < frames;) {
        const int count = std::min(kBlockFrames, frames - done);
        char* block = buffer + std::size_t(done) * 4;
        for (int i = 0; i < kTaps; ++i) {
            m_xl[std::size_t(i)] = {g_history[0][i], 0.0f};
            m_xr[std::size_t(i)] = {g_history[1][i], 0.0f};
        }
        for (int i = 0; i < kBlockFrames; ++i) {
            std::int16_t s[2] = {0, 0};
            if (i < count) std::memcpy(s, block + 4 * i, 4);
            m_xl[std::size_t(kTaps + i)] = {float(s[0]), 0.0f};
            m_xr[std::size_t(kTaps + i)] = {float(s[1]), 0.0f};
        }
        // The last 256 frames read so far become the history.
        for (int i = 0; i < kTaps; ++i) {
            g_history[0][i] = m_xl[std::size_t(count + i)].re;
            g_history[1][i] = m_xr[std::size_t(count + i)].re;
        }
        fft.Forward(m_xl.data());
        fft.Forward(m_xr.data());
        for (int k = 0; k < kFftSize; ++k) {
            const COMPLEX l = m_xl[std::size_t(k)], r = m_xr[std::size_t(k)];
            auto mac = [&](const COMPLEX& a, const COMPLEX& b) {
                return COMPLEX{(a.re * l.re - a.im * l.im + b.re * r.re - b.im * r.im) * scale,
                               (a.re * l.im + a.im * l.re + b.re * r.im + b.im * r.re) * scale};
            };
            m_yl[std::size_t(k)] = mac(m_S[0][std::size_t(k)], m_S[1][std::size_t(k)]);
            m_yr[std::size_t(k)] = mac(m_S[2][std::size_t(k)], m_S[3][std::size_t(k)]);
        }
        fft.Inverse(m_yl.data());
        fft.Inverse(m_yr.data());
        std::vector<COMPLEX>& late = m_nLateSpeaker == 0 ? m_yl : m_yr;
        for (int i = 0; i < count; ++i) {
            if (m_nLateBy > 0) {
                // The nearer speaker's output through its delay line.
                float& slot = m_lateLine[m_nLatePos];
                std::swap(slot, late[std::size_t(kTaps + i)].re);
                m_nLatePos = (m_nLatePos + 1) % m_lateLine.size();
            }
            const std::int16_t s[2] = {
                std::int16_t(std::clamp(m_yl[std::size_t(kTaps + i)].re, -32768.0f, 32767.0f)),
                std::int16_t(std::clamp(m_yr[std::size_t(kTaps + i)].re, -32768.0f, 32767.0f))};
            std::memcpy(block + 4 * i, s, 4);
        }
        done += count;
    }
}

bool RenderThroughCrosstalk(const CTransFilter& settings, const std::string& in,
                            const std::string& out) {
    CPcmWaveFile wave;
    if (!wave.Load(in, 2) || !wave.m_pData) return false;
    // The bits are not part of GetFormat's record: they are read from the file's.
    const PcmWaveFormat& format = wave.m_WaveFormat;
    if (format.wFormatTag != 1 || format.nChannels != 2 || format.wBitsPerSample != 16 ||
        format.nSamplesPerSec != 44100)
        return false;
    CTransFilter filter;
    filter.m_strPath = settings.m_strPath;
    const CTransFilter::Parameters p = settings.Get();
    filter.Set(p.fGain, p.nBandStart, p.nBandEnd, p.fDistanceLeft, p.fDistanceRight, p.nAngleLeft,
               p.nAngleRight, p.nFlag);
    // Silence first: the processing's history may hold the end of another sound.
    std::vector<char> silence(std::size_t(CTransFilter::kTaps) * 4, 0);
    filter.Process(silence.data(), int(silence.size()));
    filter.Process(wave.m_pData, wave.GetDataSize() / 4 * 4);
    return wave.Save(out) != 0;
}

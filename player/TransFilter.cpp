/*
 * Cancels crosstalk between two speakers on 16-bit stereo audio by block convolution in the
 * frequency domain. Apply builds four filters, either designed from the head table (DesignExact)
 * or read from a record of q0db22.dat (LoadRecord), then band-limits them into spectra and caps
 * their peak gain. Process filters blocks against an input history shared by every instance,
 * delays the nearer speaker, and crossfades to spectra handed over by a background redesign for a
 * tracked or newly chosen head. Apply bumps the job generation that Process passes to Take.
 * RenderThroughCrosstalk runs one file through a fresh filter with the same settings.
 */
#include "TransFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>

#include "PcmWaveFile.h"
#include "brennor/crosstalk_design.h"
#include "brennor/fft.h"
#include "brennor/head_data.h"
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

// Every block buffer is sized once here to kFftSize and reused by each Process call.
CTransFilter::CTransFilter()
    : m_xl(kFftSize), m_xr(kFftSize), m_yl(kFftSize), m_yr(kFftSize), m_fadeL(kFftSize),
      m_fadeR(kFftSize) {
    for (auto& s : m_S)
        s.assign(kFftSize, COMPLEX{0, 0});
}

CTransFilter::~CTransFilter() = default;

// Maps grid angles to a 1-based record, or 0 when out of range: the left angle must lie in
// −90..90, and the right must be at most 90 and above the left. For −30 and 30, a = 7 and r = 3,
// giving 3 + 31 × 6 / 2 − 7 + 10 = 99.
int CTransFilter::RecordNumber(int leftAngle, int rightAngle) {
    const int a = leftAngle / 10 + 10;
    const int r = rightAngle / 10;
    if (a < 1 || a > 19 || r > 9 || r <= a - 10) return 0;
    return r + (38 - a) * (a - 1) / 2 - a + 10;
}

// Rounds to the nearest multiple of ten, halves away from zero: 19 gives 20, 14 gives 10, −15
// gives −20.
int CTransFilter::GridAngle(int angle) {
    const int magnitude = 10 * ((std::abs(angle) + 5) / 10);
    return angle < 0 ? -magnitude : magnitude;
}

namespace {

// Reads `count` arrays of 256 floats from the file at byte `offset`.
bool ReadArrays(std::ifstream& file, std::streamoff offset, int count, std::vector<float>* arrays) {
    // Each array is kTaps little-endian 32-bit floats, and non-finite values read as 0. A failed
    // seek or short read returns false, with the earlier arrays already filled.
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
    // The scale is 98301 × d / 1.5, so arrays 0 and 1 grow with the left distance and arrays 2 and
    // 3 with the right.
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

// A head chosen elsewhere wins. Otherwise the table after the grid records of q0db22.dat is used,
// loaded once and reloaded only when m_strPath changes. m_head keeps the table alive, so the
// returned pointer stays valid until a later call replaces it; it is null for a table that is not
// Complete.
const crosstalk::HeadTable* CTransFilter::Head() {
    if (std::shared_ptr<const crosstalk::HeadTable> chosen = brennor::CrosstalkHeadInUse()) {
        m_head = std::move(chosen);
        return m_head->Complete() ? m_head.get() : nullptr;
    }
    if (!m_defaultHead || m_headPath != m_strPath) {
        auto head = std::make_shared<crosstalk::HeadTable>();
        m_headPath = m_strPath;
        std::ifstream file(m_strPath + "q0db22.dat", std::ios::binary);
        // Arrays 2 * (angle + 90) + ear of the head responses after the grid.
        std::vector<float> arrays[2 * 181];
        // A missing or short file still caches a table with no ears, so the same path is not read
        // again until it changes.
        if (file &&
            ReadArrays(file, std::streamoff(kGridRecords) * kRecordBytes, 2 * 181, arrays)) {
            head->ears.resize(181);
            for (int angle = 0; angle < 181; ++angle)
                for (int e = 0; e < 2; ++e)
                    head->ears[std::size_t(angle)][std::size_t(e)].assign(
                        arrays[2 * angle + e].begin(), arrays[2 * angle + e].end());
        }
        m_defaultHead = std::move(head);
    }
    m_head = m_defaultHead;
    return m_head->Complete() ? m_head.get() : nullptr;
}

bool CTransFilter::DesignExact(std::vector<float> (&a)[4]) {
    const Parameters& p = m_params;
    if (p.nAngleLeft < -90 || p.nAngleRight > 90 || p.nAngleLeft >= p.nAngleRight) return false;
    const crosstalk::HeadTable* head = Head();
    if (!head) return false;
    // The last design is reused when head, path, band, distances and angles all match. Gain is not
    // in the key because MakeSpectra applies it afterwards.
    if (m_last.head.get() == head && m_last.path == m_strPath && m_last.band[0] == p.nBandStart &&
        m_last.band[1] == p.nBandEnd && m_last.d1 == p.fDistanceLeft &&
        m_last.d2 == p.fDistanceRight && m_last.left == p.nAngleLeft &&
        m_last.right == p.nAngleRight && !m_last.a[0].empty()) {
        for (int f = 0; f < 4; ++f)
            a[f] = m_last.a[f];
        m_nLateSpeaker = m_last.lateSpeaker;
        m_nLateBy = m_last.lateBy;
        return true;
    }
    const crosstalk::Speakers speakers = SpeakersOf(p);
    const crosstalk::Alignment align = crosstalk::Align(speakers);
    // These are set before designing; when the design fails, Apply's fallback LoadRecord sets them
    // again.
    m_nLateSpeaker = align.lateSpeaker;
    m_nLateBy = align.lateBy;
    std::array<std::vector<double>, 4> filters;
    if (!crosstalk::DesignCanceller(*head, speakers, {}, filters, m_options)) return false;
    for (int f = 0; f < 4; ++f)
        a[f].assign(filters[std::size_t(f)].begin(), filters[std::size_t(f)].end());
    m_last.head = m_head;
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

crosstalk::Speakers CTransFilter::SpeakersOf(const Parameters& p) {
    crosstalk::Speakers s;
    s.angle[0] = p.nAngleLeft;
    s.angle[1] = p.nAngleRight;
    s.distance[0] = p.fDistanceLeft;
    s.distance[1] = p.fDistanceRight;
    return s;
}

std::vector<float> CTransFilter::BandWeights(int bandStart, int bandEnd) {
    std::vector<float> w(kFftSize, 0.0f);
    // Negative frequencies mirror the positive ones.
    for (int k = 0; k < kFftSize; ++k)
        w[std::size_t(k)] =
            float(crosstalk::BandWeight(bandStart, bandEnd, k <= kFftSize / 2 ? k : k - kFftSize));
    return w;
}

float CTransFilter::LimitPeakGain(std::vector<COMPLEX> (&spectra)[4]) {
    // What an output sample can reach at most, for inputs at full scale: the
    // sum of the magnitudes of its two filters' taps (the circular responses
    // the blocks apply, at the gain of 1; the user's gain scales on top).
    const brennor::Fft& fft = Transform();
    double peak[2] = {0, 0};
    std::vector<COMPLEX> taps(kFftSize);
    for (int f = 0; f < 4; ++f) {
        taps = spectra[f];
        fft.Inverse(taps.data());
        double sum = 0;
        for (const COMPLEX& t : taps)
            sum += std::fabs(t.re);
        // Filters 0 and 1 make the left output and 2 and 3 the right, as in FilterBlock, which
        // also divides by kFftSize.
        peak[f / 2] += sum / kFftSize;
    }
    const double worst = std::max(peak[0], peak[1]);
    // Filters that cannot exceed full scale, or a NaN peak, are left alone with a headroom of 1. A
    // worst sum of 2.5 scales all four by 0.4.
    if (!(worst > 1.0)) return 1.0f;
    const float scale = float(1.0 / worst);
    for (auto& s : spectra)
        for (COMPLEX& v : s)
            v = {v.re * scale, v.im * scale};
    return scale;
}

void CTransFilter::MakeSpectra(const std::vector<float> (&a)[4], float gain, int bandStart,
                               int bandEnd, std::vector<COMPLEX> (&spectra)[4]) {
    const brennor::Fft& fft = Transform();
    std::vector<COMPLEX> pulse(kFftSize, COMPLEX{0, 0});
    // The spectrum of a single impulse at kModellingDelay, which is a pure delay of that many
    // samples.
    pulse[kModellingDelay].re = 1.0f;
    fft.Forward(pulse.data());
    for (int f = 0; f < 4; ++f) {
        spectra[f].assign(kFftSize, COMPLEX{0, 0});
        for (int i = 0; i < kTaps; ++i)
            spectra[f][std::size_t(i)].re = gain * a[f][std::size_t(i)];
        fft.Forward(spectra[f].data());
    }
    const std::vector<float> w = BandWeights(bandStart, bandEnd);
    // Where the weight is 1 the designed filters stand. Where it is 0 the direct paths 0 and 3
    // become that delay and the cross paths 1 and 2 vanish, so sound outside the band passes
    // delayed and unmixed. Weights in between blend the two.
    for (int k = 0; k < kFftSize; ++k) {
        const float wk = w[std::size_t(k)], rest = 1.0f - wk;
        const COMPLEX p = pulse[std::size_t(k)];
        for (int f : {0, 3}) {
            COMPLEX& s = spectra[f][std::size_t(k)];
            s = {wk * s.re + rest * p.re, wk * s.im + rest * p.im};
        }
        for (int f : {1, 2}) {
            COMPLEX& s = spectra[f][std::size_t(k)];
            s = {wk * s.re, wk * s.im};
        }
    }
}

void CTransFilter::Set(float gain, int bandStart, int bandEnd, float d1, float d2, int leftAngle,
                       int rightAngle, int flag) {
    // The early return also needs a faded-in redesign (m_active) and an unchanged head generation;
    // otherwise even identical values go through Apply.
    const Parameters p{gain, bandStart, bandEnd, d1, d2, leftAngle, rightAngle, flag};
    const Parameters& q = m_params;
    // The pages set the same values again: a filter that follows the head
    // keeps its redesign rather than jumping back to the seat's design.
    if (m_active && p.fGain == q.fGain && p.nBandStart == q.nBandStart &&
        p.nBandEnd == q.nBandEnd && p.fDistanceLeft == q.fDistanceLeft &&
        p.fDistanceRight == q.fDistanceRight && p.nAngleLeft == q.nAngleLeft &&
        p.nAngleRight == q.nAngleRight && p.nFlag == q.nFlag &&
        m_headGeneration == brennor::HeadDataGeneration())
        return;
    Apply(p);
}

void CTransFilter::Apply(const Parameters& p) {
    const float gain = p.fGain, d1 = p.fDistanceLeft, d2 = p.fDistanceRight;
    const int bandStart = p.nBandStart, bandEnd = p.nBandEnd;
    // Read before the head is: a head chosen meanwhile is taken at the next call.
    m_headGeneration = brennor::HeadDataGeneration();
    m_params = p;
    m_bSet = true;
    // Redesigns for the previous geometry are not wanted any more.
    ++m_job.generation;
    if (m_redesign && m_active) m_redesign->Release(m_active);
    m_active = nullptr;
    std::vector<float> a[4];
    m_bExact = false;
    const int lateSpeaker = m_nLateSpeaker, lateBy = m_nLateBy;
    m_nLateBy = 0;
    // The negated tests also catch NaN distances; the filter then leaves audio unchanged.
    if (!(d1 > 0) || !(d2 > 0)) {
        m_bPassThrough = true;
        return;
    }
    // The head-table design comes first, the stored grid record when it fails, and pass-through
    // when neither is available.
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
    MakeSpectra(a, gain, bandStart, bandEnd, m_S);
    // The headroom is kept in m_job so that redesigns are built at the same level.
    m_fHeadroom = LimitPeakGain(m_S);
    m_bPassThrough = false;
    // A record-based design has no head here, so SetListenerPose asks for no redesign for it.
    m_job.head = m_bExact ? m_head : nullptr;
    m_job.speakers = SpeakersOf(m_params);
    m_job.gain = gain;
    m_job.bandStart = bandStart;
    m_job.bandEnd = bandEnd;
    m_job.headroom = m_fHeadroom;
    m_job.options = crosstalk::TrackedDesign();
    if (m_bTracking && m_bExact) m_redesign->Request(m_job, m_pose);
}

bool CTransFilter::FollowChosenHead() {
    // Returns true when the head generation changed and the filter acted on it; before the first
    // Set it only records the generation.
    const unsigned generation = brennor::HeadDataGeneration();
    if (generation == m_headGeneration) return false;
    if (!m_bSet) {
        m_headGeneration = generation; // the first Set takes it
        return false;
    }
    // An exact design changes heads by a faded background redesign. Otherwise, or when the new
    // table is not Complete, the whole filter is built again through Apply.
    if (!m_bPassThrough && m_bExact) {
        m_headGeneration = generation;
        if (Head()) {
            // Designed off this thread and faded in; the seat's filters stay
            // what they were, so the level does not rise.
            m_job.head = m_head;
            m_job.options = m_bTracking ? crosstalk::TrackedDesign() : m_options;
            if (!m_redesign) m_redesign = std::make_unique<CTransRedesign>();
            m_redesign->Request(m_job, m_pose);
            return true;
        }
    }
    Apply(m_params);
    return true;
}

void CTransFilter::SetListenerPose(const HeadPose& pose) {
    // Creates the redesign worker on first use, and asks for a redesign only when the filter runs
    // an exact design.
    m_pose = {pose.x, pose.y, pose.yaw};
    if (!m_redesign) m_redesign = std::make_unique<CTransRedesign>();
    m_bTracking = true;
    m_job.options = crosstalk::TrackedDesign();
    if (!m_bPassThrough && m_job.head) m_redesign->Request(m_job, m_pose);
}

bool CTransFilter::WaitForRedesign(int timeoutMs) {
    return !m_redesign || m_redesign->WaitIdle(timeoutMs);
}

void CTransFilter::FilterBlock(const std::vector<COMPLEX> (&spectra)[4], std::vector<COMPLEX>& yl,
                               std::vector<COMPLEX>& yr) noexcept {
    // Folds the user's gain and a division by kFftSize into one factor applied to every bin.
    const float scale = m_params.fGain / kFftSize;
    for (int k = 0; k < kFftSize; ++k) {
        const COMPLEX l = m_xl[std::size_t(k)], r = m_xr[std::size_t(k)];
        auto mac = [&](const COMPLEX& a, const COMPLEX& b) {
            return COMPLEX{(a.re * l.re - a.im * l.im + b.re * r.re - b.im * r.im) * scale,
                           (a.re * l.im + a.im * l.re + b.re * r.im + b.im * r.re) * scale};
        };
        // Per bin, left = S0·L + S1·R and right = S2·L + S3·R, with the complex products written
        // out.
        yl[std::size_t(k)] = mac(spectra[0][std::size_t(k)], spectra[1][std::size_t(k)]);
        yr[std::size_t(k)] = mac(spectra[2][std::size_t(k)], spectra[3][std::size_t(k)]);
    }
    const brennor::Fft& fft = Transform();
    fft.Inverse(yl.data());
    fft.Inverse(yr.data());
}

void CTransFilter::Process(char* buffer, int bytes) noexcept {
    // Pass-through leaves the buffer untouched. Bytes are read as 4-byte 16-bit stereo frames, and
    // a trailing partial frame is never changed.
    if (m_bPassThrough || !buffer || bytes < 4) return;
    const brennor::Fft& fft = Transform();
    const int frames = bytes / 4;
    for (int done = 0; done < frames;) {
        const int count = std::min(kBlockFrames, frames - done);
        char* block = buffer + std::size_t(done) * 4;
        // Each block is the kTaps history frames followed by up to kBlockFrames new ones, with
        // zeros past count. Only the outputs from position kTaps on are written back.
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
            // This copies entries count .. count + kTaps − 1: with count 100, the history becomes
            // the old history's last 156 frames and the 100 new ones.
            g_history[0][i] = m_xl[std::size_t(count + i)].re;
            g_history[1][i] = m_xr[std::size_t(count + i)].re;
        }
        fft.Forward(m_xl.data());
        fft.Forward(m_xr.data());
        // The faded-in redesign when there is one, otherwise the seat's own spectra.
        const std::vector<COMPLEX>(&current)[4] = m_active ? m_active->s : m_S;
        FilterBlock(current, m_yl, m_yr);
        // A redesign for a moved head: this block fades from the filters in
        // use to the new ones (a raised cosine), both applied to the same input.
        if (TransSpectra* next = m_redesign ? m_redesign->Take(m_job.generation) : nullptr) {
            FilterBlock(next->s, m_fadeL, m_fadeR);
            for (int i = 0; i < count; ++i) {
                // w rises from just above 0 to exactly 1 at the last frame, so the block ends
                // wholly on the new filters; a short block gives an equally short fade.
                const float w =
                    0.5f - 0.5f * std::cos(float(std::numbers::pi) * float(i + 1) / float(count));
                const std::size_t at = std::size_t(kTaps + i);
                m_yl[at].re += w * (m_fadeL[at].re - m_yl[at].re);
                m_yr[at].re += w * (m_fadeR[at].re - m_yr[at].re);
            }
            if (m_active) m_redesign->Release(m_active);
            m_active = next;
        }
        std::vector<COMPLEX>& late = m_nLateSpeaker == 0 ? m_yl : m_yr;
        for (int i = 0; i < count; ++i) {
            if (m_nLateBy > 0) {
                // The nearer speaker's output through its delay line.
                float& slot = m_lateLine[m_nLatePos];
                // The swap outputs the sample stored m_nLateBy frames ago and keeps the new one in
                // its place.
                std::swap(slot, late[std::size_t(kTaps + i)].re);
                m_nLatePos = (m_nLatePos + 1) % m_lateLine.size();
            }
            // Clamped to the 16-bit range, then truncated toward zero.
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
    // Only 16-bit stereo PCM at 44100 Hz is accepted; anything else returns false with nothing
    // written.
    if (format.wFormatTag != 1 || format.nChannels != 2 || format.wBitsPerSample != 16 ||
        format.nSamplesPerSec != 44100)
        return false;
    CTransFilter filter;
    // A fresh filter with only the path and parameters copied. It has no tracking or redesigns, so
    // the file gets the seat's design.
    filter.m_strPath = settings.m_strPath;
    const CTransFilter::Parameters p = settings.Get();
    filter.Set(p.fGain, p.nBandStart, p.nBandEnd, p.fDistanceLeft, p.fDistanceRight, p.nAngleLeft,
               p.nAngleRight, p.nFlag);
    // Silence first: the processing's history may hold the end of another sound.
    std::vector<char> silence(std::size_t(CTransFilter::kTaps) * 4, 0);
    filter.Process(silence.data(), int(silence.size()));
    // The size is cut to whole frames; the filtered samples replace the data in place before Save
    // writes them to out.
    filter.Process(wave.m_pData, wave.GetDataSize() / 4 * 4);
    return wave.Save(out) != 0;
}

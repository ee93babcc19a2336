#include "brennor/audio_filter_image.h"

#include "brennor/audio_filter_image_dlg.h"
#include "brennor/fft.h"
#include "hrtf_database.h"
#include "platform/ui.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

platform::ClassRegistration<CAudioFilterImage> g_imageClass("CAudioFilterImage", 0);

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int kLog2Fft = 10; // 1024 points
constexpr int kHalf = CAudioFilterImage::kFftSize / 2;
constexpr const char kDatabaseName[] = "sefora.dat";

// Database rows: elevation -40 .. 90 in steps of 10 degrees.
struct Row {
    int step;  // azimuth step, degrees
    int count; // records in the row
    int first; // number of the row's first record
};
constexpr Row kRows[14] = {{12, 30, 0},   {12, 30, 30},  {10, 36, 60},  {10, 36, 96},
                           {10, 36, 132}, {10, 36, 168}, {10, 36, 204}, {12, 30, 240},
                           {12, 30, 270}, {15, 24, 300}, {20, 18, 324}, {30, 12, 342},
                           {60, 6, 354},  {360, 1, 360}};

// (herm(A) + i herm(B)) / 1024, where herm(H)[k] = (H[k] + conj(H[-k])) / 2 is the
// part of H that belongs to a real response. For the spectra of real responses
// this is (A + iB) / 1024, and one complex inverse transform of X * C then
// yields both ears' real outputs at once (A in the real part, B in the imaginary).
void Combine(const COMPLEX* a, const COMPLEX* b, float* cr, float* ci) noexcept {
    constexpr int n = CAudioFilterImage::kFftSize;
    constexpr float scale = 0.5f / n;
    for (int k = 0; k < n; ++k) {
        int m = (n - k) & (n - 1);
        float har = (a[k].re + a[m].re), hai = (a[k].im - a[m].im);
        float hbr = (b[k].re + b[m].re), hbi = (b[k].im - b[m].im);
        cr[k] = (har - hbi) * scale;
        ci[k] = (hai + hbr) * scale;
    }
}

} // namespace

CAudioFilterImage::Pair::Pair() : a(kFftSize), b(kFftSize), cr(kFftSize), ci(kFftSize) {}

CAudioFilterImage::CAudioFilterImage()
    : m_pDlg(std::make_unique<CAudioFilterImageDlg>(this)), m_history(kHistory), m_work(kFftSize),
      m_zr(kHalf), m_zi(kHalf), m_yA(kFftSize), m_yB(kFftSize), m_yA2(kFftSize), m_yB2(kFftSize),
      m_scratchR(kFftSize), m_scratchI(kFftSize), m_record(kFftSize) {
    m_strName = "Sound Image";
    // Build the process-wide tables now, so the first block does not.
    m_pFftHalf = &brennor::Fft::ForSize(kLog2Fft - 1);
    m_pFft = &brennor::Fft::ForSize(kLog2Fft);
}

CAudioFilterImage::~CAudioFilterImage() = default;

const platform::RuntimeClass* CAudioFilterImage::GetThisClass() {
    return g_imageClass.cls;
}
std::unique_ptr<platform::Object> CAudioFilterImage::CreateObject() {
    return std::make_unique<CAudioFilterImage>();
}
const platform::RuntimeClass* CAudioFilterImage::GetRuntimeClass() const {
    return GetThisClass();
}

// ---------------------------------------------------------------- lookups

int CAudioFilterImage::round(float x) {
    // Beyond the int range (or NaN) there is no meaningful record; give 0.
    if (!(std::fabs(x) < 2.0e9f)) return 0;
    return static_cast<int>(std::floor(x + 0.5f));
}

int CAudioFilterImage::hrtf_index(float fElevation, float fAzimuth) {
    int row = std::clamp(round(fElevation * 0.1f) + 4, 0, 13);
    const Row& r = kRows[row];
    int k = round(fAzimuth / static_cast<float>(r.step)) % r.count;
    if (k < 0) k += r.count;
    return r.first + k;
}

void CAudioFilterImage::HRTFIndex(POS3D pos, int& nIndexA, int& nIndexB, float& fAzimuth,
                                  float& fElevation) {
    float azimuth = 0.0f;
    float elevation = 0.0f;
    if (pos.x == 0.0f && pos.y == 0.0f) {
        elevation = pos.z > 0.0f ? 90.0f : (pos.z == 0.0f ? 0.0f : -40.0f);
    } else {
        double e = std::atan(pos.z / std::sqrt(double(pos.x) * pos.x + double(pos.y) * pos.y)) *
                   kDegreesPerRadian;
        if (e <= -40.0) {
            elevation = -40.0f;
        } else if (e >= 85.0) {
            elevation = 90.0f;
        } else {
            elevation = static_cast<float>(e);
            double a = std::atan2(double(pos.y), double(pos.x)) * kDegreesPerRadian;
            azimuth = static_cast<float>(a <= 90.0 ? 90.0 - a : 450.0 - a);
        }
    }
    nIndexA = hrtf_index(elevation, azimuth);
    nIndexB =
        azimuth == 0.0f ? hrtf_index(elevation, 0.0f) : hrtf_index(elevation, 360.0f - azimuth);
    fAzimuth = azimuth;
    fElevation = elevation;
}

float CAudioFilterImage::CalcGain(POS3D pos) {
    float d = std::sqrt(pos.x * pos.x + pos.y * pos.y + pos.z * pos.z);
    return d <= kUnitGainDistance ? 1.0f : kUnitGainDistance / d;
}

// ---------------------------------------------------------------- database

void CAudioFilterImage::EnsureDatabase() {
    // A head chosen for the process replaces each filter's default file.
    if (const unsigned generation = brennor::HeadGeneration(); generation != m_nHeadGeneration) {
        brennor::HeadDatabases chosen = brennor::ChosenHeadDatabases();
        m_pChosen = std::move(chosen.left);
        m_pChosenRight = std::move(chosen.right);
        m_nHeadGeneration = generation;
    }
    if (m_pChosen) {
        m_pDatabase = m_pChosen;
        m_pRightEar = m_pChosenRight;
        return;
    }
    m_pRightEar = nullptr;
    // Compare without building the path, so a block that switches pairs does not allocate.
    constexpr std::size_t nameLength = sizeof kDatabaseName - 1;
    if (m_pDatabase) {
        const std::string& p = m_pDatabase->Path();
        if (p.size() == m_strPath.size() + nameLength && p.starts_with(m_strPath) &&
            p.ends_with(kDatabaseName))
            return;
    }
    try {
        m_pDatabase = brennor::HrtfDatabase::Open(m_strPath + kDatabaseName);
    } catch (const std::bad_alloc&) {
        std::exit(1);
    }
    if (!m_pDatabase) {
        platform::MessageBox("HRTF DB not exist!", {}, platform::MB_OK);
        std::exit(0);
    }
}

void CAudioFilterImage::LoadHRTF(COMPLEX* pSpectrum, int nRecord) {
    EnsureDatabase();
    m_pDatabase->Record(nRecord, pSpectrum);
}

void CAudioFilterImage::LoadRightEar(COMPLEX* pSpectrum, int nRecord) {
    EnsureDatabase();
    (m_pRightEar ? m_pRightEar : m_pDatabase)->Record(nRecord, pSpectrum);
}

void CAudioFilterImage::LoadPair(Pair& pair, int nIndexA, int nIndexB) {
    LoadHRTF(pair.a.data(), nIndexA);
    LoadRightEar(pair.b.data(), nIndexB);
    Combine(pair.a.data(), pair.b.data(), pair.cr.data(), pair.ci.data());
}

CAudioFilterImage::Blend CAudioFilterImage::Neighbours(float fAzimuth, float fElevation) noexcept {
    Blend blend{};
    if (!std::isfinite(fAzimuth) || !std::isfinite(fElevation)) fAzimuth = fElevation = 0.0f;
    const float rows = (std::clamp(fElevation, -40.0f, 90.0f) + 40.0f) / 10.0f; // 0 .. 13
    const int r0 = std::min(static_cast<int>(rows), 12);
    const float up = rows - static_cast<float>(r0); // weight of the upper row
    const float azimuth = std::fmod(std::fmod(fAzimuth, 360.0f) + 360.0f, 360.0f);
    for (int i = 0; i < 2; ++i) {
        const Row& r = kRows[r0 + i];
        const float steps = azimuth / static_cast<float>(r.step);
        const int k0 = std::min(static_cast<int>(steps), r.count - 1);
        // Weight of the next record (none in the one-record row at the top).
        const float next = r.count > 1 ? steps - static_cast<float>(k0) : 0.0f;
        const float row = i == 0 ? 1.0f - up : up;
        blend.nRecord[2 * i] = r.first + k0;
        blend.nRecord[2 * i + 1] = r.first + (k0 + 1) % r.count;
        blend.fWeight[2 * i] = row * (1.0f - next);
        blend.fWeight[2 * i + 1] = row * next;
    }
    return blend;
}

void CAudioFilterImage::LoadBlend(COMPLEX* pSpectrum, const Blend& blend, bool bRightEar) {
    std::fill(pSpectrum, pSpectrum + kFftSize, COMPLEX{0.0f, 0.0f});
    for (int j = 0; j < 4; ++j) {
        const float w = blend.fWeight[j];
        if (w == 0.0f) continue;
        if (bRightEar)
            LoadRightEar(m_record.data(), blend.nRecord[j]);
        else
            LoadHRTF(m_record.data(), blend.nRecord[j]);
        for (int k = 0; k < kFftSize; ++k) {
            pSpectrum[k].re += w * m_record[k].re;
            pSpectrum[k].im += w * m_record[k].im;
        }
    }
}

void CAudioFilterImage::LoadBlendedPair(Pair& pair, float fAzimuth, float fElevation) {
    LoadBlend(pair.a.data(), Neighbours(fAzimuth, fElevation), false);
    LoadBlend(pair.b.data(), Neighbours(fAzimuth == 0.0f ? 0.0f : 360.0f - fAzimuth, fElevation),
              true);
    Combine(pair.a.data(), pair.b.data(), pair.cr.data(), pair.ci.data());
}

// ---------------------------------------------------------------- convolution

void CAudioFilterImage::Convolve(const float* cr, const float* ci, float* yA, float* yB) noexcept {
    // Forward transform of the 1024 real samples through one 512-point complex
    // transform of z[n] = w[2n] + i w[2n+1], loaded in bit-reversed order.
    const float* w = m_work.data();
    float* zr = m_zr.data();
    float* zi = m_zi.data();
    const std::uint32_t* rev = m_pFftHalf->BitReverse();
    for (int n = 0; n < kHalf; ++n) {
        zr[rev[n]] = w[2 * n];
        zi[rev[n]] = w[2 * n + 1];
    }
    m_pFftHalf->ForwardFromBitReversed(zr, zi);

    // X[k] = E[k] + W^k O[k] with E, O the spectra of the even and odd samples;
    // X[1024 - k] = conj(X[k]). The product P = X * C goes straight into
    // bit-reversed positions for the inverse transform: Re P into yA, Im P into yB.
    const std::uint32_t* rev2 = m_pFft->BitReverse();
    const float* cs = m_pFft->CosTable();
    const float* sn = m_pFft->SinTable();
    for (int k = 0; k <= kHalf; ++k) {
        int k1 = k & (kHalf - 1);
        int k2 = (kHalf - k) & (kHalf - 1);
        float er = 0.5f * (zr[k1] + zr[k2]);
        float ei = 0.5f * (zi[k1] - zi[k2]);
        float orr = 0.5f * (zi[k1] + zi[k2]);
        float oi = -0.5f * (zr[k1] - zr[k2]);
        float c = k < kHalf ? cs[k] : -1.0f;
        float s = k < kHalf ? sn[k] : 0.0f;
        float xr = er + c * orr - s * oi;
        float xi = ei + c * oi + s * orr;
        yA[rev2[k]] = xr * cr[k] - xi * ci[k];
        yB[rev2[k]] = xr * ci[k] + xi * cr[k];
        if (k != 0 && k != kHalf) {
            int m = kFftSize - k;
            yA[rev2[m]] = xr * cr[m] + xi * ci[m];
            yB[rev2[m]] = xr * ci[m] - xi * cr[m];
        }
    }
    // Unscaled inverse as a forward transform with real and imaginary parts
    // swapped: afterwards yA holds Re p = channel A, yB holds Im p = channel B.
    m_pFft->ForwardFromBitReversed(yB, yA);
}

void CAudioFilterImage::BlockConvolution(const float* pInput, const COMPLEX* pSpectrumA,
                                         const COMPLEX* pSpectrumB, float* pOutput) noexcept {
    Combine(pSpectrumA, pSpectrumB, m_scratchR.data(), m_scratchI.data());
    std::copy(pInput, pInput + kFftSize, m_work.begin());
    Convolve(m_scratchR.data(), m_scratchI.data(), m_yA.data(), m_yB.data());
    for (int i = 0; i < kRunFrames; ++i) {
        pOutput[2 * i] = m_yA[kHistory + i];
        pOutput[2 * i + 1] = m_yB[kHistory + i];
    }
}

// ---------------------------------------------------------------- processing

void CAudioFilterImage::ApplyFilter(void* pData, int nLength, int nOffset) noexcept {
    int frame;
    int samples;
    if (m_nResolution == 1) {
        frame = nOffset / 2;
        samples = nLength;
    } else {
        frame = nOffset / 4;
        samples = nLength / 2;
    }
    m_nFramePos = frame;
    ApplyFilterTransform(pData, samples);
    m_nPrevFramePos = m_nFramePos;
}

void CAudioFilterImage::ApplyFilterTransform(void* pData, int nSamples) noexcept {
    SoundLocalization(pData, nSamples);
}

void CAudioFilterImage::UpdateMovingSource(int nFrame) noexcept {
    const int count = std::min<int>(m_nPointCount, static_cast<int>(m_pPoints.size()));
    if (count < 2) return;
    const int segment = m_nSampleCount / (count - 1); // frames per segment
    const int p = std::max(nFrame, 0);
    if (segment <= 0) {
        m_posSource = m_pPoints[0];
        return;
    }
    const int s = p / segment;
    if (s >= count - 1) {
        m_posSource = m_pPoints[count - 1];
        return;
    }
    const float t = static_cast<float>(p % segment) / static_cast<float>(segment);
    const POS3D& a = m_pPoints[s];
    const POS3D& b = m_pPoints[s + 1];
    m_posSource = {(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y,
                   (1.0f - t) * a.z + t * b.z};
}

template <class Sample>
void CAudioFilterImage::Runs(std::uint8_t* data, int frames, bool switching, float g0,
                             float g) noexcept {
    // 8-bit samples are signed bytes here; 16-bit ones are little-endian.
    constexpr float limit = sizeof(Sample) == 1 ? 127.0f : 32767.0f;
    constexpr bool swapBytes = sizeof(Sample) == 2 && std::endian::native != std::endian::little;
    const int source = m_nChannel == 1 ? 1 : 0;
    const float total = static_cast<float>(frames);
    Sample pcm[2 * kRunFrames]; // one run of interleaved samples, in and out
    float* work = m_work.data();
    for (int first = 0; first < frames; first += kRunFrames) {
        const int run = std::min(kRunFrames, frames - first);
        std::uint8_t* bytes = data + std::size_t(2) * sizeof(Sample) * first;
        std::memcpy(pcm, bytes, std::size_t(2) * sizeof(Sample) * run);
        if constexpr (swapBytes)
            for (int i = 0; i < 2 * run; ++i)
                pcm[i] = static_cast<Sample>(static_cast<std::uint16_t>(pcm[i]) >> 8 |
                                             static_cast<std::uint16_t>(pcm[i]) << 8);

        // Working block: 256 samples of history, then the run (zero padded).
        std::copy(m_history.begin(), m_history.end(), work);
        for (int i = 0; i < run; ++i)
            work[kHistory + i] = static_cast<float>(pcm[2 * i + source]);
        std::fill(work + kHistory + run, work + kFftSize, 0.0f);
        // The next history is the 256 samples that end at the last real one,
        // so a short final run continues seamlessly in the next buffer.
        std::copy(work + run, work + run + kHistory, m_history.begin());

        Convolve(m_current.cr.data(), m_current.ci.data(), m_yA.data(), m_yB.data());
        float* yA = m_yA.data() + kHistory;
        float* yB = m_yB.data() + kHistory;
        if (!switching) {
            // Gain moves linearly from g0 to g across the whole buffer (t = frame / frames).
            for (int i = 0; i < run; ++i) {
                const float t = static_cast<float>(first + i) / total;
                const float gf = (1.0f - t) * g0 + t * g;
                yA[i] *= gf;
                yB[i] *= gf;
            }
        } else {
            // Crossfade from the old pair at gain g0 to the new pair at gain g.
            Convolve(m_next.cr.data(), m_next.ci.data(), m_yA2.data(), m_yB2.data());
            const float* zA = m_yA2.data() + kHistory;
            const float* zB = m_yB2.data() + kHistory;
            for (int i = 0; i < run; ++i) {
                const float t = static_cast<float>(first + i) / total;
                const float a = (1.0f - t) * g0;
                const float b = t * g;
                yA[i] = a * yA[i] + b * zA[i];
                yB[i] = a * yB[i] + b * zB[i];
            }
        }
        // Truncate toward zero within -limit..limit (never the most negative
        // value); NaN from a damaged database becomes silence.
        for (int i = 0; i < run; ++i) {
            float a = yA[i] == yA[i] ? yA[i] : 0.0f;
            float b = yB[i] == yB[i] ? yB[i] : 0.0f;
            a = a < limit ? a : limit;
            a = a > -limit ? a : -limit;
            b = b < limit ? b : limit;
            b = b > -limit ? b : -limit;
            pcm[2 * i] = static_cast<Sample>(static_cast<int>(a));
            pcm[2 * i + 1] = static_cast<Sample>(static_cast<int>(b));
        }
        if constexpr (swapBytes)
            for (int i = 0; i < 2 * run; ++i)
                pcm[i] = static_cast<Sample>(static_cast<std::uint16_t>(pcm[i]) >> 8 |
                                             static_cast<std::uint16_t>(pcm[i]) << 8);
        std::memcpy(bytes, pcm, std::size_t(2) * sizeof(Sample) * run);
    }
}

void CAudioFilterImage::SoundLocalization(void* pData, int nSamples) noexcept {
    const int frames = nSamples / 2;
    if (!pData || frames <= 0) return;
    auto* data = static_cast<std::uint8_t*>(pData);
    const bool b8 = m_nResolution == 1;

    if (m_nMethod == 1 && m_nPointCount > 1) UpdateMovingSource(m_nFramePos);

    int indexA, indexB;
    float azimuth, elevation;
    const POS3D heard = HeadRelative(m_posSource);
    HRTFIndex(heard, indexA, indexB, azimuth, elevation);
    if (m_bHeadTracked && (heard.x != 0.0f || heard.y != 0.0f)) {
        // Following a head: the direction as it is, also where the lookup
        // snaps it to the top (above 85 degrees) or to azimuth 0 (at -40
        // degrees and below), so the blend moves on smoothly.
        const double e = std::atan2(double(heard.z), std::hypot(double(heard.x), double(heard.y))) *
                         kDegreesPerRadian;
        const double a = std::atan2(double(heard.y), double(heard.x)) * kDegreesPerRadian;
        elevation = static_cast<float>(std::clamp(e, -40.0, 90.0));
        azimuth = static_cast<float>(a <= 90.0 ? 90.0 - a : 450.0 - a);
        if (azimuth >= 360.0f) azimuth = 0.0f;
    }
    const float gain = CalcGain(m_posSource);

    if (m_nFramePos < m_nPrevFramePos) m_bPairLoaded = false;
    // Another head was chosen: crossfade to its pair for the same direction.
    const bool newHead = m_bPairLoaded && brennor::HeadGeneration() != m_nHeadGeneration;
    auto load = [&](Pair& pair) {
        if (m_bHeadTracked)
            LoadBlendedPair(pair, azimuth, elevation);
        else
            LoadPair(pair, indexA, indexB);
    };

    bool switching = false;
    if (!m_bPairLoaded) {
        load(m_current);
        m_nIndexA = indexA;
        m_nIndexB = indexB;
        m_fAzimuth = azimuth;
        m_fElevation = elevation;
        m_fGain = gain;
        std::fill(m_history.begin(), m_history.end(), 0.0f);
        m_bPairLoaded = true;
    } else {
        float dAzimuth = std::fabs(azimuth - m_fAzimuth);
        if (dAzimuth > 180.0f) dAzimuth = 360.0f - dAzimuth;
        const float dElevation = std::fabs(elevation - m_fElevation);
        // Small moves accumulate against the remembered direction until one
        // exceeds 10 degrees (or the finer step while following a head,
        // whose blend changes with every move, not only with the records).
        const bool moved =
            m_bHeadTracked ? dAzimuth > kTrackedSwitchDegrees || dElevation > kTrackedSwitchDegrees
                           : (indexA != m_nIndexA || indexB != m_nIndexB) &&
                                 (dAzimuth > 10.0f || dElevation > 10.0f);
        if (newHead || moved) {
            load(m_next);
            m_nIndexA = indexA;
            m_nIndexB = indexB;
            m_fAzimuth = azimuth;
            m_fElevation = elevation;
            switching = true;
        }
    }

    if (b8)
        Runs<std::int8_t>(data, frames, switching, m_fGain, gain);
    else
        Runs<std::int16_t>(data, frames, switching, m_fGain, gain);

    m_fGain = gain;
    if (switching) std::swap(m_current, m_next);
}

// ---------------------------------------------------------------- head turn

void CAudioFilterImage::SetHeadTurn(float fYaw, float fPitch, float fRoll) noexcept {
    // The head's orientation R = Rz(yaw) Rx(pitch) Ry(roll) in the room's axes
    // (x right, y ahead, z up; each a right-handed turn, so yaw turns the
    // nose towards -x). The head hears a room vector v as R^T v.
    if (!std::isfinite(fYaw) || !std::isfinite(fPitch) || !std::isfinite(fRoll)) return;
    const double y = fYaw / kDegreesPerRadian, p = fPitch / kDegreesPerRadian,
                 r = fRoll / kDegreesPerRadian;
    const double cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p),
                 cr = std::cos(r), sr = std::sin(r);
    // R's columns: the head's right, ahead and up axes in room coordinates.
    const double right[3] = {cy * cr - sy * sp * sr, sy * cr + cy * sp * sr, -cp * sr};
    const double ahead[3] = {-sy * cp, cy * cp, sp};
    const double up[3] = {cy * sr + sy * sp * cr, sy * sr - cy * sp * cr, cp * cr};
    for (int i = 0; i < 3; ++i) {
        m_headRotation[i] = float(right[i]);
        m_headRotation[3 + i] = float(ahead[i]);
        m_headRotation[6 + i] = float(up[i]);
    }
    m_fHeadYaw = fYaw;
    m_bHeadTracked = true;
}

POS3D CAudioFilterImage::HeadRelative(POS3D v) const noexcept {
    const float* m = m_headRotation;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// ---------------------------------------------------------------- parameters

CAudioFilterImage::Direction CAudioFilterImage::GetCurrentDirection() const {
    return {m_bPairLoaded, m_nIndexA, m_nIndexB, m_fAzimuth, m_fElevation, m_fGain};
}

void CAudioFilterImage::ClearDrawPoint() {
    m_listDrawPoint.clear();
}

void CAudioFilterImage::SetTrajectory(std::span<const POS3D> points) {
    m_pPoints.assign(points.begin(), points.end());
    m_nPointCount = static_cast<std::int32_t>(m_pPoints.size());
}

int CAudioFilterImage::ApplyProperty(int bLoadLast) {
    m_bLoadLast = bLoadLast;
    CAudioFilterImageDlg& dlg = *m_pDlg;
    dlg.m_nMethod = m_nMethod;
    dlg.m_nOutChannel = m_nOutChannel;
    dlg.m_nX = m_nViewX;
    dlg.m_nY = m_nViewY;
    dlg.m_nZ = m_nViewZ;
    dlg.m_fX = m_nViewX;
    dlg.m_fY = m_nViewY;
    dlg.m_fZ = m_nViewZ;
    dlg.m_nZoom = m_nZoom;
    dlg.m_nViewPointCount = m_nViewPointCount;
    dlg.ClearImagePoint();
    const int count =
        std::clamp<int>(m_nViewPointCount, 0, std::min<int>(m_nPointCount, int(m_pPoints.size())));
    for (int i = 0; i < count; ++i) {
        const POS3D& p = m_pPoints[i];
        VIEWPOINT v{-34.0f * p.x, 34.0f * p.z, 34.0f * p.y, 1.0f};
        dlg.m_arrayPoint.push_back(v);
        dlg.m_arrayTrail.push_back(v);
    }
    return 1;
}

void CAudioFilterImage::CopyFilter(const CAudioFilter* pFilter) {
    auto* other = dynamic_cast<const CAudioFilterImage*>(pFilter);
    if (!other || other == this) return;
    m_nOutChannel = other->m_nOutChannel;
    m_pPoints = other->m_pPoints;
    m_nPointCount = other->m_nPointCount;
    m_posSource = other->m_posSource;
    m_nPathType = other->m_nPathType;
    m_ptPosition = other->m_ptPosition;
    m_ptLineStart = other->m_ptLineStart;
    m_ptLineEnd = other->m_ptLineEnd;
    ClearDrawPoint();
    m_listDrawPoint = other->m_listDrawPoint;
}

void CAudioFilterImage::Serialize(platform::Archive& ar) {
    auto point = [&](POINT& p) {
        if (ar.IsStoring())
            ar << p.x << p.y;
        else
            ar >> p.x >> p.y;
    };
    if (ar.IsStoring()) {
        const int count = std::clamp<int>(m_nPointCount, 0, int(m_pPoints.size()));
        ar << m_nMethod << m_nOutChannel << std::int32_t(count);
        for (int i = 0; i < count; ++i)
            ar << m_pPoints[i].x << m_pPoints[i].y << m_pPoints[i].z;
        ar << m_posSource.x << m_posSource.y << m_posSource.z << m_nPathType;
        point(m_ptPosition);
        point(m_ptLineStart);
        point(m_ptLineEnd);
        ar << std::int32_t(m_listDrawPoint.size());
        for (POINT& p : m_listDrawPoint)
            point(p);
        return;
    }
    // Counts come from outside bytes: never read (or allocate) more points than
    // the archive still holds; a short archive leaves it marked failed.
    std::int32_t count = 0;
    ar >> m_nMethod >> m_nOutChannel >> count;
    const std::size_t fits = ar.Remaining() / 12;
    const std::size_t n = count > 0 ? std::min<std::size_t>(std::size_t(count), fits) : 0;
    // (When points were cut off, fewer than 12 bytes remain and the next read fails.)
    m_pPoints.assign(n, POS3D{});
    for (POS3D& p : m_pPoints)
        ar >> p.x >> p.y >> p.z;
    m_nPointCount = static_cast<std::int32_t>(n);
    ar >> m_posSource.x >> m_posSource.y >> m_posSource.z >> m_nPathType;
    point(m_ptPosition);
    point(m_ptLineStart);
    point(m_ptLineEnd);
    std::int32_t drawn = 0;
    ar >> drawn;
    ClearDrawPoint();
    const std::size_t m =
        drawn > 0 ? std::min<std::size_t>(std::size_t(drawn), ar.Remaining() / 8) : 0;
    for (std::size_t i = 0; i < m; ++i) {
        POINT p;
        point(p);
        m_listDrawPoint.push_back(p);
    }
    if (drawn > 0 && m < std::size_t(drawn)) {
        std::uint8_t rest[8];
        ar.Read(rest, sizeof rest); // fewer than 8 bytes left: marks the archive failed
    }
}

#pragma once
// HRTF sound-image filter: places one channel of a two-channel stream at a
// point around a listener on headphones, by overlap-save convolution with a
// measured HRTF pair, a distance gain and a one-buffer crossfade when the
// direction changes.
#include "brennor/audio_filter.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// +y straight ahead (azimuth 0), +x to the right (azimuth 90), +z up.
struct POS3D {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct COMPLEX {
    float re;
    float im;
};

// A point in view pixels.
struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const POINT&) const = default;
};

class CAudioFilterImageDlg;

namespace brennor {
class Fft;
class HrtfDatabase;
} // namespace brennor

class CAudioFilterImage : public CAudioFilter {
public:
    static constexpr int kFftSize = 1024;    // points of the block convolution
    static constexpr int kHistory = 256;     // samples carried between runs
    static constexpr int kRunFrames = 768;   // new frames per block convolution
    static constexpr int kRecordCount = 361; // records in the HRTF database
    static constexpr int kRecordBytes = 8192;

    CAudioFilterImage();
    ~CAudioFilterImage() override;

    static const platform::RuntimeClass* GetThisClass();
    static std::unique_ptr<platform::Object> CreateObject();
    const platform::RuntimeClass* GetRuntimeClass() const override;

    // Method, output channel, trajectory, source, path type, markers, drawn path.
    void Serialize(platform::Archive& ar) override;
    // Hands the view settings and the first m_nViewPointCount trajectory points
    // to the dialog; does not show it. Returns 1.
    int ApplyProperty(int bLoadLast) override;
    // Interleaved two-channel block: frame position nOffset / 2 (8-bit) or
    // nOffset / 4 (16-bit); starting below the previous block restarts.
    void ApplyFilter(void* pData, int nLength, int nOffset) noexcept override;
    // Everything but m_nMethod.
    void CopyFilter(const CAudioFilter* pFilter) override;

    void ApplyFilterTransform(void* pData, int nSamples) noexcept;
    // The per-block algorithm on nSamples interleaved samples (nSamples / 2 frames).
    void SoundLocalization(void* pData, int nSamples) noexcept;

    // Database records for pos: A for its direction, B for the mirrored one;
    // azimuth in [0, 360) degrees, elevation in [-40, 90] degrees (not snapped to the grid).
    static void HRTFIndex(POS3D pos, int& nIndexA, int& nIndexB, float& fAzimuth,
                          float& fElevation);
    // Record number of a direction in degrees.
    static int hrtf_index(float fElevation, float fAzimuth);
    // floor(x + 0.5)
    static int round(float x);
    // 1 within 0.6 units of the listener, 0.6 / distance beyond.
    static float CalcGain(POS3D pos);
    static constexpr float kUnitGainDistance = 0.6f;
    // Where a source starts when nothing else places it: straight ahead, at
    // the farthest distance that keeps the file's own level.
    static constexpr POS3D kFirstSource{0.0f, kUnitGainDistance, 0.0f};

    // Reads one record (1024 bins) of m_strPath + "sefora.dat". A missing file
    // shows "HRTF DB not exist!" and ends the process with code 0.
    void LoadHRTF(COMPLEX* pSpectrum, int nRecord);
    // Overlap-save step: 1024 input samples, the two spectra, 768 stereo
    // frames out (channel A even, channel B odd). Equals the linear
    // convolution of input[256..1023] with the responses (up to 257 taps).
    void BlockConvolution(const float* pInput, const COMPLEX* pSpectrumA, const COMPLEX* pSpectrumB,
                          float* pOutput) noexcept;

    void ClearDrawPoint();
    // Replaces the trajectory (m_pPoints and m_nPointCount together).
    void SetTrajectory(std::span<const POS3D> points);

    CAudioFilterImageDlg& GetDialog() { return *m_pDlg; }

    // The listener's head turned by yaw (degrees, positive to the left),
    // pitch (positive up) and roll (positive towards the right shoulder),
    // applied in that order. Sources keep their place in the room, so the
    // filter hears them turned against the head; a new turn takes effect at
    // the next block through the usual switch and crossfade.
    //
    // From the first turn on the filter follows the head finely: each pair
    // is interpolated between the neighbouring records of the direction, and
    // it switches (with the crossfade) once the direction has moved by more
    // than kTrackedSwitchDegrees instead of 10 degrees, so that small turns
    // are heard, and heard as a smooth movement.
    void SetHeadTurn(float fYaw, float fPitch, float fRoll) noexcept;
    static constexpr float kTrackedSwitchDegrees = 0.5f;
    bool HeadTracked() const { return m_bHeadTracked; }
    // The response of a direction (azimuth 0..360 clockwise from ahead,
    // elevation -40..90 degrees) as a weighted sum of the database's records
    // around it: bilinear in azimuth within the two elevation rows that
    // enclose it, then between the rows. Up to four records.
    struct Blend {
        int nRecord[4];
        float fWeight[4];
    };
    static Blend Neighbours(float fAzimuth, float fElevation) noexcept;
    // A room position as the turned head hears it.
    POS3D HeadRelative(POS3D room) const noexcept;
    float HeadYaw() const { return m_fHeadYaw; }

    // Direction of the HRTF pair in use, for views and tests.
    struct Direction {
        bool bLoaded;
        int nIndexA;
        int nIndexB;
        float fAzimuth;
        float fElevation;
        float fGain;
    };
    Direction GetCurrentDirection() const;

    // Parameters (stored by Serialize).
    std::int32_t m_nMethod = 0;     // 0 positional, 1 moving along the trajectory
    std::int32_t m_nOutChannel = 0; // dialog choice 0 = 2, 1 = 4, 2 = 5.1 channels; output stays 2
    std::int32_t m_nPointCount = 1;
    std::vector<POS3D> m_pPoints{POS3D{}};
    POS3D m_posSource{};
    std::int32_t m_nPathType = 0; // 0 point, 1 line, 2 drawn curve
    POINT m_ptPosition{};
    POINT m_ptLineStart{};
    POINT m_ptLineEnd{};
    std::vector<POINT> m_listDrawPoint;

    // View settings handed to the dialog by ApplyProperty (not stored).
    int m_nViewX = 0;
    int m_nViewY = 0;
    int m_nViewZ = 0;
    int m_nZoom = 10;
    int m_nViewPointCount = 0;

private:
    // One HRTF pair: channel A and B spectra as read, and the form the
    // convolution uses: (herm(A) + i herm(B)) / 1024 in split arrays, where
    // herm keeps the part of a spectrum that belongs to a real response.
    struct Pair {
        std::vector<COMPLEX> a;
        std::vector<COMPLEX> b;
        std::vector<float> cr;
        std::vector<float> ci;
        Pair();
    };

    void EnsureDatabase();
    void LoadPair(Pair& pair, int nIndexA, int nIndexB);
    // The pair of a direction blended from the neighbouring records (channel
    // B from the mirrored direction).
    void LoadBlendedPair(Pair& pair, float fAzimuth, float fElevation);
    void LoadBlend(COMPLEX* pSpectrum, const Blend& blend, bool bRightEar);
    // Record of channel B: the right ear's own database when the head has one.
    void LoadRightEar(COMPLEX* pSpectrum, int nRecord);
    // Circular convolution of m_work with the combined spectrum (cr, ci):
    // channel A into yA, channel B into yB; entries 256..1023 are the
    // linear-convolution results of the block.
    void Convolve(const float* cr, const float* ci, float* yA, float* yB) noexcept;
    void UpdateMovingSource(int nFrame) noexcept;
    // The runs of 768 frames of one block, for 8-bit (int8) or 16-bit (int16) samples.
    template <class Sample>
    void Runs(std::uint8_t* data, int frames, bool switching, float g0, float g) noexcept;

    std::unique_ptr<CAudioFilterImageDlg> m_pDlg;
    std::shared_ptr<const brennor::HrtfDatabase> m_pDatabase;
    // The right ear's database (mirrored) of a chosen head; null when
    // m_pDatabase serves both ears, as the default's one ear does.
    std::shared_ptr<const brennor::HrtfDatabase> m_pRightEar;
    // The process-wide head choice last seen (brennor/head_data.h).
    std::shared_ptr<const brennor::HrtfDatabase> m_pChosen;
    std::shared_ptr<const brennor::HrtfDatabase> m_pChosenRight;
    unsigned m_nHeadGeneration = ~0u;

    // Head turn as yaw (degrees) and the room-to-head rotation, row major.
    float m_fHeadYaw = 0.0f;
    float m_headRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool m_bHeadTracked = false;

    Pair m_current;
    Pair m_next;
    bool m_bPairLoaded = false;
    int m_nIndexA = 0;
    int m_nIndexB = 0;
    float m_fAzimuth = 0.0f;
    float m_fElevation = 0.0f;
    float m_fGain = 1.0f;

    // Working buffers, allocated once.
    std::vector<float> m_history;                // 256 samples
    std::vector<float> m_work;                   // 1024 samples
    std::vector<float> m_zr, m_zi;               // 512-point transform of the block
    std::vector<float> m_yA, m_yB, m_yA2, m_yB2; // outputs with the current and next pair
    std::vector<float> m_scratchR, m_scratchI;   // combined spectrum for BlockConvolution
    std::vector<COMPLEX> m_record;               // one record, for blending
    const brennor::Fft* m_pFftHalf = nullptr;    // 512 points
    const brennor::Fft* m_pFft = nullptr;        // 1024 points

    int m_nFramePos = 0;
    int m_nPrevFramePos = 0;
};

#pragma once
// Crosstalk cancellation for two loudspeakers: a 2 x 2 matrix of 256-tap
// filters, applied only inside a frequency band (outside it the signal passes
// with the same 128-sample delay). Processing is overlap-save in blocks of
// 1024 points.
//
// The filters come from the database "q0db22.dat". When it carries the head
// responses of every whole degree (after the 171 records of the 10-degree
// grid), the canceller is designed at Set for the exact angles and distances;
// otherwise the record of the nearest grid angles is scaled and aligned by
// the speaker distances.
#include <memory>
#include <string>
#include <vector>

#include "HeadPose.h"
#include "TransRedesign.h"
#include "brennor/audio_filter_image.h" // COMPLEX
#include "brennor/crosstalk_design.h"

class CTransFilter {
public:
    static constexpr int kTaps = 256;           // per filter, and frames of history
    static constexpr int kFftSize = 1024;       // points per block
    static constexpr int kBlockFrames = 768;    // new frames per block
    static constexpr int kRecordBytes = 4096;   // 4 filters x 256 floats
    static constexpr int kModellingDelay = 128; // samples, of the pass band and of the database

    struct Parameters {
        float fGain = 1.0f;
        int nBandStart = 700;        // Hz
        int nBandEnd = 6000;         // Hz
        float fDistanceLeft = 0.8f;  // m
        float fDistanceRight = 0.8f; // m
        int nAngleLeft = -30;        // degrees
        int nAngleRight = 30;        // degrees
        int nFlag = 0;
    };

    CTransFilter();
    ~CTransFilter();
    CTransFilter(const CTransFilter&) = delete;
    CTransFilter& operator=(const CTransFilter&) = delete;

    // Stores the parameters, loads the record for the angles and computes
    // the spectra. Without a usable record the filter passes the signal
    // through unchanged.
    void Set(float gain, int bandStart, int bandEnd, float d1, float d2, int leftAngle,
             int rightAngle, int flag);
    Parameters Get() const { return m_params; }
    // Filters interleaved stereo 16-bit samples in place. Set and Process
    // run on one thread (the player's).
    void Process(char* buffer, int bytes) noexcept;

    // Where the listener's head is (x right, y forward in m from the seat the
    // geometry describes, yaw in degrees, positive to the left; pitch, roll
    // and height are not used). The canceller is designed again for that
    // seat off the calling thread, and Process crossfades to it over one
    // block. Without the database's head responses the pose is ignored.
    // Set keeps the pose: a new geometry is designed for where the head is.
    void SetListenerPose(const HeadPose& pose);
    // How the canceller of Set is designed; the default is the design for a
    // listener who is not followed (benchmarks try others).
    void SetDesignOptions(const crosstalk::DesignOptions& options) {
        m_options = options;
        m_last.a[0].clear();
    }
    // Waits until the redesigns asked for are ready for Process (tests and
    // benchmarks); false after timeoutMs.
    bool WaitForRedesign(int timeoutMs);
    // The head responses the filters of the last Set were designed from
    // (null when they were not designed from head responses).
    std::shared_ptr<const crosstalk::HeadTable> HeadResponses() const {
        return m_bExact ? m_head : nullptr;
    }
    // When another head was chosen for the process (brennor::UseHeadData)
    // since the filters were designed: designs them for it, off the calling
    // thread and crossfaded by Process as for a moved head when they come
    // from head responses, else by setting the same parameters again. The
    // player calls it before each buffer; true when the head changed.
    bool FollowChosenHead();

    // Folder (with trailing separator) of "q0db22.dat"; empty: the working directory.
    std::string m_strPath;

    // Samples by which the nearer speaker's output is held back, and which
    // speaker that is (0 left, 1 right).
    int LateBy() const { return m_nLateBy; }
    int LateSpeaker() const { return m_nLateSpeaker; }

    // 1-based record of a speaker pair on the 10-degree grid; 0 when the pair
    // is not in the database (angles outside -90..90 or not left < right).
    static int RecordNumber(int leftAngle, int rightAngle);
    // The grid angle nearest to an angle (halves away from zero: 15 -> 20).
    static int GridAngle(int angle);
    // Records of the grid; the head responses follow them.
    static constexpr int kGridRecords = 171;
    // The filters in use were designed for the exact geometry.
    bool IsExactDesign() const { return m_bExact; }
    // Band weight of each of the 1024 bins.
    static std::vector<float> BandWeights(int bandStart, int bandEnd);
    bool IsPassThrough() const { return m_bPassThrough; }
    const std::vector<COMPLEX>& Spectrum(int i) const { return m_S[i]; }
    // The factor (at most 1) by which Set lowered the filters so that no
    // input below full scale clips at the user's gain of 1.
    float Headroom() const { return m_fHeadroom; }

private:
    // The grid record of the nearest angles, scaled and aligned.
    bool LoadRecord(std::vector<float> (&a)[4]);
    // The canceller for the exact geometry from the database's head responses.
    bool DesignExact(std::vector<float> (&a)[4]);
    // Set without the check for unchanged values.
    void Apply(const Parameters& p);
    // The head responses to design from: those of the head chosen for the
    // process, else the ones after the grid of the database (read once per
    // folder); null when there are none.
    const crosstalk::HeadTable* Head();
    static crosstalk::Speakers SpeakersOf(const Parameters& p);

public:
    // Scales the spectra so that the sum of the magnitudes of each output's
    // taps is at most 1; returns the factor.
    static float LimitPeakGain(std::vector<COMPLEX> (&spectra)[4]);
    // Spectra of the filters `a` at `gain`, blended with the pass-through
    // pulse outside the band.
    static void MakeSpectra(const std::vector<float> (&a)[4], float gain, int bandStart,
                            int bandEnd, std::vector<COMPLEX> (&spectra)[4]);

private:
    // Filters one block of the input in m_xl, m_xr with the spectra into
    // yl, yr (the time domain).
    void FilterBlock(const std::vector<COMPLEX> (&s)[4], std::vector<COMPLEX>& yl,
                     std::vector<COMPLEX>& yr) noexcept;
    std::unique_ptr<CTransRedesign> m_redesign; // made by the first pose
    TransDesignJob m_job;                       // of the last Set
    crosstalk::Pose m_pose;
    bool m_bTracking = false;
    TransSpectra* m_active = nullptr;                          // a redesign in use; null: m_S
    std::shared_ptr<const crosstalk::HeadTable> m_head;        // of the last design
    std::shared_ptr<const crosstalk::HeadTable> m_defaultHead; // the database's
    std::string m_headPath;
    unsigned m_headGeneration = 0; // of the head choice, at the last design
    bool m_bSet = false;
    crosstalk::DesignOptions m_options;
    float m_fHeadroom = 1.0f;

    Parameters m_params;
    std::vector<COMPLEX> m_S[4]; // S0 L->L, S1 R->L, S2 L->R, S3 R->R
    bool m_bPassThrough = true;
    bool m_bExact = false;
    // The nearer speaker (0 left, 1 right) is delayed by m_nLateBy samples
    // so that both speakers' sound arrives together.
    int m_nLateSpeaker = 0;
    int m_nLateBy = 0;
    std::vector<float> m_lateLine;
    std::size_t m_nLatePos = 0;
    // The last exact design and what it was made for, so that setting the
    // same geometry again (as the pages do) does not design it again.
    struct Design {
        std::shared_ptr<const crosstalk::HeadTable> head;
        std::string path;
        int band[2] = {0, 0};
        float d1 = 0, d2 = 0;
        int left = 0, right = 0;
        std::vector<float> a[4];
        int lateSpeaker = 0, lateBy = 0;
    } m_last;
    // Work blocks, allocated once.
    std::vector<COMPLEX> m_xl, m_xr, m_yl, m_yr, m_fadeL, m_fadeR;
};

// Writes `out`: the 44100 Hz 16-bit stereo WAV file `in` passed through a
// crosstalk filter set as `settings` is (parameters and database folder), so
// that a binaural recording reaches the ears over the speakers of that
// geometry. False when `in` is not of that format or `out` cannot be written.
bool RenderThroughCrosstalk(const CTransFilter& settings, const std::string& in,
                            const std::string& out);

#pragma once
// The playable unit: a private copy of a sound's format object, a channel
// mode, a time range, speaker gain tables and an attached filter.
#include <memory>

#include "brennor/audio_filter.h"
#include "caskel/WavePcmFormat.h"
#include "platform/archive.h"
#include "platform/message.h"

class CAudioAgent : public platform::Object {
public:
    CAudioAgent();
    ~CAudioAgent() override;

    const platform::RuntimeClass* GetRuntimeClass() const override;
    void Serialize(platform::Archive& ar) override;

    // Makes the agent play format (copied when the agent has none yet) in a
    // channel mode (0 left, 1 right, 2 both), and fills the gain tables.
    void Init(const CAudioFormat* format, int channelMode, int selection);
    // Filter types: 0 sound image, 10 volume (made here); 11, 15, 20 and 23
    // are refused. Fills the filter's sound description and, when apply is
    // set, runs its ApplyProperty(argument), keeping the previous filter when
    // that fails. Returns ApplyProperty's result (0 when not applied).
    int SetFilter(int type, int apply, int argument);
    // Attaches a filter made elsewhere; the one attached so far becomes the
    // previous filter until the next SetFilter decides between them.
    void AttachFilter(std::shared_ptr<CAudioFilter> filter);
    bool HasFilter() const { return m_pFilter != nullptr; }
    void ApplyFilter(void* buffer, int bytes, int position) {
        if (m_pFilter) m_pFilter->ApplyFilter(buffer, bytes, position);
    }

    CWavePcmFormat* GetFormat() const { return m_pFormat.get(); }
    CAudioFilter* GetFilter() const { return m_pFilter.get(); }

    int m_nReserved[3] = {};
    int m_nFilterType = -1;
    int m_bSelected = 0;
    std::unique_ptr<CWavePcmFormat> m_pFormat;
    std::shared_ptr<CAudioFilter> m_pFilter;
    std::shared_ptr<CAudioFilter> m_pPrevFilter;
    int m_nChannelMode = 2;
    int m_nStartTime = 0; // ms
    int m_nEndTime = 0;   // ms
    int m_nExtra = 0;
    int m_bPlaying = 0;
    int m_nZeroed[3] = {};
    int m_nGain2[2] = {};
    int m_nGain4[4] = {};
    int m_nGain6[6] = {};
    platform::HWND m_hOwnerWnd = nullptr;
};

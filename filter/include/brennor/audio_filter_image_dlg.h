#pragma once
// State of the sound-image placement dialog, without a window: the values the
// filter hands over in ApplyProperty and the preview protocol with the host.
// A GUI host creates the window around this object when it shows the dialog.
#include "brennor/audio_filter_image.h"

#include <string>
#include <vector>

// A view point: x, y, z and a fourth value (1 for points of a trajectory).
struct VIEWPOINT {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

class CAudioFilterImageDlg : public platform::Window {
public:
    explicit CAudioFilterImageDlg(CAudioFilterImage* pFilter, platform::HWND pParent = nullptr);
    ~CAudioFilterImageDlg() override;

    void ClearImagePoint();

    // "&Preview": toggles the running flag; on start copies the method and
    // output channel into the filter; sends WM_AGENT_PLAY(this).
    void PreviewFilter();
    void Play() { PreviewFilter(); }
    // The same toggle, but sends WM_AGENT_STOP(this).
    void Stop();
    // Only sends WM_AGENT_STOP(this).
    void PreviewFilterStop();
    // WM_AGENT_STOP from the host: preview ended. Returns 1.
    platform::LRESULT OnFilterPreviewEnd();
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

    CAudioFilterImage* m_pFilter; // subject, not owned
    platform::HWND m_pParent;

    int m_nMethod = 0;
    int m_nOutChannel = 0;
    int m_nX = 0; // coordinate read-outs
    int m_nY = 0;
    int m_nZ = 0;
    int m_nZoom = 10;
    int m_nViewPointCount = 0;
    std::vector<VIEWPOINT> m_arrayPoint; // view point list
    std::vector<VIEWPOINT> m_arrayTrail; // filled and emptied with the view point list

    bool m_bPreview = false;
    std::string m_strPreviewCaption = "&Preview";
    std::string m_strWavePath; // chosen with "OPEN"; read by the host after WM_AGENT_LOAD
};

#pragma once
// Filter base class and the volume filter. Filters process interleaved PCM
// blocks in place; the host fills the sound description before applying them.
#include "platform/archive.h"
#include "platform/message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Private messages between filter dialogs and the host's main window.
constexpr platform::UINT WM_AGENT_PLAY = 0x3005; // wParam: requesting dialog (0: stop a preview)
constexpr platform::UINT WM_AGENT_STOP = 0x3007; // preview ended / please stop
constexpr platform::UINT WM_AGENT_LOAD = 0x594;  // the dialog has chosen a WAV file

namespace brennor {
// The host application's main window, which filter dialogs send their
// messages to. Null (the default) means messages go nowhere.
void SetMainWindow(platform::HWND window);
platform::HWND GetMainWindow();
} // namespace brennor

class CAudioFilter : public platform::Object {
public:
    CAudioFilter();
    ~CAudioFilter() override;
    CAudioFilter(const CAudioFilter&) = delete;
    CAudioFilter& operator=(const CAudioFilter&) = delete;

    static const platform::RuntimeClass* GetThisClass();
    static std::unique_ptr<platform::Object> CreateObject();
    const platform::RuntimeClass* GetRuntimeClass() const override;

    // The base stores nothing; derived classes store only their parameters.
    void Serialize(platform::Archive&) override {}

    // Stores bLoadLast in m_bLoadLast, then lets the user or host set the
    // parameters. Non-zero on success.
    virtual int ApplyProperty(int bLoadLast);
    // Processes nLength bytes of interleaved samples in place; nOffset is the
    // block's byte offset within the whole sound.
    virtual void ApplyFilter(void* pData, int nLength, int nOffset) noexcept;
    // Copies the parameters (not the sound description) of a filter of the same class.
    virtual void CopyFilter(const CAudioFilter* pFilter);

    // Sound description, filled by the host.
    std::int32_t m_nResolution = 2;   // bytes per sample: 1 = 8-bit, 2 = 16-bit
    std::int32_t m_nChannel = 0;      // 0 = first (left), 1 = second (right), 2 = both
    std::int32_t m_nSampleCount = 0;  // frames in the whole sound
    std::int32_t m_nSamplingRate = 0; // Hz
    double m_dPlayTime = 0.0;         // seconds
    std::string m_strName;
    // Folder prefix, with its trailing separator, for every data and settings
    // file the filter opens; empty means the current directory.
    std::string m_strPath;
    std::int32_t m_bLoadLast = 1; // dialogs start from the last saved settings when non-zero
};

class CAudioFilterVolumeDlg;

class CAudioFilterVolume : public CAudioFilter {
public:
    CAudioFilterVolume();
    ~CAudioFilterVolume() override;

    static const platform::RuntimeClass* GetThisClass();
    static std::unique_ptr<platform::Object> CreateObject();
    const platform::RuntimeClass* GetRuntimeClass() const override;

    // Eight bytes: the ratio as a little-endian IEEE double.
    void Serialize(platform::Archive& ar) override;
    // Runs the volume dialog modally. 1 on OK; otherwise the ratio the filter
    // had before is put back and the result is 0.
    int ApplyProperty(int bLoadLast) override;
    // Every selected sample s becomes clamp(trunc(s * ratio)) within -127..127
    // (8-bit, signed bytes) or -32767..32767 (16-bit little-endian).
    void ApplyFilter(void* pData, int nLength, int nOffset) noexcept override;
    void CopyFilter(const CAudioFilter* pFilter) override;

    double GetChangeRatio() const { return m_dRatio; }
    void SetChangeRatio(double dRatio) { m_dRatio = dRatio; }

    double m_dRatio = 1.0; // linear gain
};

// State and behaviour of the "Volume Filter" dialog, without a window. A GUI
// host installs a modal runner that shows a window and forwards the user's
// actions to the On... handlers; without one, DoModal cancels at once.
class CAudioFilterVolumeDlg : public platform::Window {
public:
    static constexpr int kMinPos = -500; // slider range in tenths of a decibel
    static constexpr int kMaxPos = 500;

    explicit CAudioFilterVolumeDlg(CAudioFilterVolume* pFilter);
    ~CAudioFilterVolumeDlg() override;

    // Runs OnInitDialog, the installed runner (which ends with OnOK or
    // OnCancel and returns IDOK or IDCANCEL), then OnDestroy.
    int DoModal();
    using ModalRunner = std::function<int(CAudioFilterVolumeDlg&)>;
    // Installs the process-wide runner; an empty function restores the default.
    static void SetModalRunner(ModalRunner runner);

    // Slider from the settings file (m_bLoadLast) or from the filter's ratio;
    // the filter's ratio then follows the shown position.
    void OnInitDialog();
    // Slider moved to nPos: the edit shows nPos * 0.1 dB and the ratio follows.
    void OnHScroll(int nPos);
    // Edit text changed to dB. Outside -50..50 nothing changes and the result
    // is false (the window shows the range message).
    bool OnChangeValue(double dB);
    // "&Preview"/"&Stop": ratio from the slider, WM_AGENT_PLAY(this), caption toggles.
    void OnPreview();
    // Saves the slider position, stops a running preview; returns IDOK.
    int OnOK();
    // Stops a running preview; returns IDCANCEL.
    int OnCancel();
    // Sends WM_AGENT_STOP(0, 0) to the main window.
    void OnDestroy();
    // WM_AGENT_STOP from the host: the caption goes back to "&Preview"; returns 1.
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

    // Settings file: m_strPath + "Volume.ini", section "LastData", key "LastDataKey".
    std::string SettingsFile() const;

    // 10^(pos / 200): position in tenths of a decibel to a linear ratio.
    static double PositionToRatio(int nPos);
    // trunc(200 * log10(ratio)), kept within the slider range (a ratio of 0
    // or less gives the lowest position).
    static int RatioToPosition(double dRatio);
    static double PositionToDecibels(int nPos) { return nPos * 0.1; }

    CAudioFilterVolume* m_pFilter;
    int m_nPos = 0;        // slider position, tenths of a decibel
    double m_dValue = 0.0; // edit box, dB
    std::string m_strPreviewCaption = "&Preview";
    // Set by a window: called when the host changed the state (WM_AGENT_STOP).
    std::function<void()> m_onChanged;
};

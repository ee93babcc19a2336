/*
 * Provides the base filter's do-nothing defaults, a volume filter that scales 8-bit or 16-bit
 * samples by a ratio, and the volume dialog's logic without a window. The dialog works on a slider
 * position in tenths of a decibel and converts it to the filter's ratio. Each change goes straight
 * into the filter through SetChangeRatio, so a preview plays what is shown. DoModal calls
 * OnInitDialog, then the runner, then OnDestroy. Preview start and stop go as messages to the
 * window stored by SetMainWindow.
 */
#include "brennor/audio_filter.h"

#include "platform/profile.h"
#include "platform/ui.h"
#include "platform/winpath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace brennor {
namespace {
// The host window that the dialogs send WM_AGENT_PLAY and WM_AGENT_STOP to; it is null until
// SetMainWindow is called.
platform::HWND g_mainWindow = nullptr;
} // namespace

void SetMainWindow(platform::HWND window) {
    g_mainWindow = window;
}
platform::HWND GetMainWindow() {
    return g_mainWindow;
}
} // namespace brennor

namespace {
platform::ClassRegistration<CAudioFilter> g_filterClass("CAudioFilter", 0);
platform::ClassRegistration<CAudioFilterVolume> g_volumeClass("CAudioFilterVolume", 0);

// Scaled sample, truncated toward zero and clamped to -limit..limit; NaN gives 0.
inline int ScaleSample(int s, double ratio, int limit) noexcept {
    double v = s * ratio;
    // NaN is the only value that is unequal to itself.
    if (!(v == v)) return 0;
    // The value is clamped before the cast because converting an out-of-range double to int is
    // undefined; e.g. 20000 * 2.0 = 40000 becomes 32767.
    v = std::clamp(v, -double(limit), double(limit));
    return static_cast<int>(v);
}
} // namespace

// ---------------------------------------------------------------- CAudioFilter

CAudioFilter::CAudioFilter() = default;
CAudioFilter::~CAudioFilter() = default;

const platform::RuntimeClass* CAudioFilter::GetThisClass() {
    return g_filterClass.cls;
}
std::unique_ptr<platform::Object> CAudioFilter::CreateObject() {
    return std::make_unique<CAudioFilter>();
}
const platform::RuntimeClass* CAudioFilter::GetRuntimeClass() const {
    return GetThisClass();
}

// The base filter has no dialog and always reports the properties as accepted.
int CAudioFilter::ApplyProperty(int) {
    return 1;
}
void CAudioFilter::ApplyFilter(void*, int, int) noexcept {}
void CAudioFilter::CopyFilter(const CAudioFilter*) {}

// ---------------------------------------------------------- CAudioFilterVolume

CAudioFilterVolume::CAudioFilterVolume() {
    m_strName = "Volume Filter";
}
CAudioFilterVolume::~CAudioFilterVolume() = default;

const platform::RuntimeClass* CAudioFilterVolume::GetThisClass() {
    return g_volumeClass.cls;
}
std::unique_ptr<platform::Object> CAudioFilterVolume::CreateObject() {
    return std::make_unique<CAudioFilterVolume>();
}
const platform::RuntimeClass* CAudioFilterVolume::GetRuntimeClass() const {
    return GetThisClass();
}

void CAudioFilterVolume::Serialize(platform::Archive& ar) {
    if (ar.IsStoring())
        ar << m_dRatio;
    else
        ar >> m_dRatio;
}

int CAudioFilterVolume::ApplyProperty(int bLoadLast) {
    // The dialog reads this flag in OnInitDialog to choose between the "LastData" position and the
    // current ratio.
    m_bLoadLast = bLoadLast;
    const double saved = m_dRatio;
    CAudioFilterVolumeDlg dlg(this);
    if (dlg.DoModal() == platform::IDOK) return 1;
    // The dialog writes the ratio into the filter while the user moves the slider, so a cancel
    // must put back the value from before.
    m_dRatio = saved;
    return 0;
}

void CAudioFilterVolume::ApplyFilter(void* pData, int nLength, int) noexcept {
    if (!pData || nLength <= 0) return;
    int first = 0;
    int step = 1;
    // Channel 0 scales the even-indexed samples, 1 the odd-indexed ones and 2 every sample; any
    // other value leaves the data untouched.
    switch (m_nChannel) {
    case 0:
        step = 2;
        break;
    case 1:
        first = 1;
        step = 2;
        break;
    case 2:
        break;
    default:
        return;
    }
    const double ratio = m_dRatio;
    // Resolution 1 treats each byte as a signed 8-bit sample; any other value treats the data as
    // little-endian 16-bit samples.
    if (m_nResolution == 1) {
        auto* p = static_cast<std::int8_t*>(pData);
        for (int i = first; i < nLength; i += step)
            p[i] = static_cast<std::int8_t>(ScaleSample(p[i], ratio, 127));
    } else {
        auto* p = static_cast<std::uint8_t*>(pData);
        const int count = nLength / 2; // whole samples; a trailing odd byte stays
        for (int i = first; i < count; i += step) {
            // For example, the bytes 0x00, 0xC0 give -16384; with a ratio of 0.5 that becomes
            // -8192, which is written back as 0x00, 0xE0.
            auto s = static_cast<std::int16_t>(p[2 * i] | p[2 * i + 1] << 8);
            auto u = static_cast<std::uint16_t>(ScaleSample(s, ratio, 32767));
            p[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
            p[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
        }
    }
}

void CAudioFilterVolume::CopyFilter(const CAudioFilter* pFilter) {
    // A filter of another type gives null here, and nothing is copied.
    if (auto* other = dynamic_cast<const CAudioFilterVolume*>(pFilter)) m_dRatio = other->m_dRatio;
}

// ------------------------------------------------------- CAudioFilterVolumeDlg

namespace {
CAudioFilterVolumeDlg::ModalRunner& Runner() {
    // There is one runner for the whole process; it stays empty until SetModalRunner installs one.
    static CAudioFilterVolumeDlg::ModalRunner runner;
    return runner;
}
} // namespace

CAudioFilterVolumeDlg::CAudioFilterVolumeDlg(CAudioFilterVolume* pFilter) : m_pFilter(pFilter) {}
CAudioFilterVolumeDlg::~CAudioFilterVolumeDlg() = default;

void CAudioFilterVolumeDlg::SetModalRunner(ModalRunner runner) {
    Runner() = std::move(runner);
}

int CAudioFilterVolumeDlg::DoModal() {
    OnInitDialog();
    // Without a GUI there is nobody to press OK: cancel, which keeps the filter as it was.
    int result = Runner() ? Runner()(*this) : OnCancel();
    OnDestroy();
    return result;
}

std::string CAudioFilterVolumeDlg::SettingsFile() const {
    return platform::SettingsFile(m_pFilter->m_strPath, "Volume.ini");
}

double CAudioFilterVolumeDlg::PositionToRatio(int nPos) {
    // The position is in tenths of a dB, so the ratio is 10^(dB/20); for example, position 60 is 6
    // dB, a ratio of about 1.995.
    return std::pow(10.0, nPos * 0.1 * 0.05);
}

int CAudioFilterVolumeDlg::RatioToPosition(double dRatio) {
    // A zero, negative or NaN ratio maps to the lowest position.
    if (!(dRatio > 0.0)) return kMinPos;
    // The value is truncated toward zero, so a ratio of 2.0 (6.02 dB) gives 60, and the fraction
    // is lost on the way back.
    double p = std::trunc(20.0 * std::log10(dRatio) * 10.0);
    return static_cast<int>(std::clamp(p, double(kMinPos), double(kMaxPos)));
}

void CAudioFilterVolumeDlg::OnInitDialog() {
    int pos;
    if (m_pFilter->m_bLoadLast) {
        // A missing file, section or key, or a value that is no number, reads as 0 dB.
        std::string v = platform::GetProfileString("LastData", "LastDataKey", "", SettingsFile());
        pos = static_cast<int>(std::strtol(v.c_str(), nullptr, 10));
    } else {
        pos = RatioToPosition(m_pFilter->m_dRatio);
    }
    m_nPos = std::clamp(pos, kMinPos, kMaxPos);
    m_dValue = PositionToDecibels(m_nPos);
    // The ratio follows the position shown, so OK right away keeps what the user sees.
    m_pFilter->SetChangeRatio(PositionToRatio(m_nPos));
}

void CAudioFilterVolumeDlg::OnHScroll(int nPos) {
    m_nPos = std::clamp(nPos, kMinPos, kMaxPos);
    m_dValue = PositionToDecibels(m_nPos);
    m_pFilter->SetChangeRatio(PositionToRatio(m_nPos));
}

bool CAudioFilterVolumeDlg::OnChangeValue(double dB) {
    // The negated test also refuses NaN.
    if (!(dB >= -50.0 && dB <= 50.0)) return false;
    m_dValue = dB;
    // For example, -3.27 dB truncates to position -32.
    m_nPos = std::clamp(static_cast<int>(std::trunc(dB * 10.0)), kMinPos, kMaxPos);
    m_pFilter->SetChangeRatio(PositionToRatio(m_nPos));
    return true;
}

void CAudioFilterVolumeDlg::OnPreview() {
    m_pFilter->SetChangeRatio(PositionToRatio(m_nPos));
    platform::SendMessage(brennor::GetMainWindow(), WM_AGENT_PLAY,
                          reinterpret_cast<platform::WPARAM>(this), 0);
    // The caption flips on every press.
    m_strPreviewCaption = m_strPreviewCaption == "&Preview" ? "&Stop" : "&Preview";
}

int CAudioFilterVolumeDlg::OnOK() {
    // A failed write of the settings file is not reported.
    char text[16];
    std::snprintf(text, sizeof text, "%d", m_nPos);
    platform::WriteProfileString("LastData", "LastDataKey", text, SettingsFile());
    // OnCancel ends a running preview before OK is reported.
    OnCancel();
    return platform::IDOK;
}

int CAudioFilterVolumeDlg::OnCancel() {
    if (m_strPreviewCaption == "&Stop") {
        // A running preview, shown by the caption "&Stop", is ended with WM_AGENT_PLAY and a null
        // dialog.
        platform::SendMessage(brennor::GetMainWindow(), WM_AGENT_PLAY, 0, 0);
        m_strPreviewCaption = "&Preview";
    }
    return platform::IDCANCEL;
}

void CAudioFilterVolumeDlg::OnDestroy() {
    platform::SendMessage(brennor::GetMainWindow(), WM_AGENT_STOP, 0, 0);
}

platform::LRESULT CAudioFilterVolumeDlg::WindowProc(platform::UINT message, platform::WPARAM,
                                                    platform::LPARAM) {
    // The host's stop arrives outside any handler that the window called, so the window is told to
    // repaint.
    if (message == WM_AGENT_STOP) {
        m_strPreviewCaption = "&Preview";
        if (m_onChanged) m_onChanged();
        return 1;
    }
    return 0;
}

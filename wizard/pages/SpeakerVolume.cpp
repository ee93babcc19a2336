/*
 * Reads and writes the speakers' volume control on mixer device 0, converting between the
 * control's raw range and a 0–255 level with a −100..100 balance. Open finds the first speakers
 * destination that has a control and derives level and balance from its raw values. SetVolume
 * keeps the raw values on its first change, then writes new ones. Restore writes the kept values
 * back and resets level and balance, and the destructor calls it before closing the mixer.
 */
#include "SpeakerVolume.h"

#include <algorithm>
#include <cmath>

#include "platform/ui.h"

using namespace platform;

CSpeakerVolume::~CSpeakerVolume() {
    Restore();
    mixerClose(m_hMixer);
}

bool CSpeakerVolume::Restore() {
    // m_Saved is cleared even when the write fails or no mixer is open, so the next SetVolume
    // keeps fresh values.
    if (m_Saved.empty()) return false;
    const bool written = m_hMixer && mixerSetControlDetails(m_hMixer, m_Control.id, m_Saved);
    m_Saved.clear();
    m_nVolume = m_nSavedVolume;
    m_nBalance = m_nSavedBalance;
    return written;
}

bool CSpeakerVolume::Open() {
    if (mixerGetNumDevs() == 0) {
        MessageBox(kNoMixer, "Orvane", MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // Gives the old device back the user's values before its handle is closed and replaced.
    Restore();
    mixerClose(m_hMixer);
    m_hMixer = nullptr;
    if (mixerOpen(&m_hMixer, 0, m_hWnd) != 0) {
        MessageBox("Cannot Open Mixer Driver");
        return false;
    }
    bool found = false;
    // Takes the first speakers destination with any control, and that line's first control.
    for (const MixerLine& line : MixerDeviceOf(m_hMixer)->Destinations()) {
        if (line.componentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS || line.controls.empty())
            continue;
        m_Control = line.controls.front();
        m_nChannels = line.channels;
        found = true;
        break;
    }
    std::vector<std::int32_t> values;
    if (!found || !ReadValues(values)) return false;
    // The range is at least 1, so a control whose minimum equals its maximum cannot divide by
    // zero. Example: range 65535 and raw 32768 give 32768 × 255 / 65535 + 0.5 ≈ 128.0, so 128.
    const double range = std::max(1, m_Control.maximum - m_Control.minimum);
    auto scale = [&](std::int32_t v) { return int(v * 255.0 / range + 0.5); };
    const int left = scale(values[0]);
    // With one value or one channel, right copies left and the balance comes out 0.
    const int right = values.size() > 1 && m_nChannels > 1 ? scale(values[1]) : left;
    m_nVolume = std::max(left, right);
    // Example: left 200 and right 100 take the second branch, 100 × 100 / 200 − 100 = −50.
    if (left == right || m_nVolume == 0)
        m_nBalance = 0;
    else if (left > right)
        m_nBalance = int(std::round(100.0 * right / left - 100.0));
    else
        m_nBalance = int(std::round(100.0 - 100.0 * left / right));
    return true;
}

bool CSpeakerVolume::ReadValues(std::vector<std::int32_t>& values) {
    return mixerGetControlDetails(m_hMixer, m_Control.id, values) && !values.empty();
}

bool CSpeakerVolume::SetVolume(int level, int side) {
    std::vector<std::int32_t> values;
    if (!m_hMixer || !ReadValues(values)) return false;
    // Only the first change since Open or Restore keeps values, so repeated checks still restore
    // what the user had.
    if (m_Saved.empty()) {
        m_Saved = values;
        m_nSavedVolume = m_nVolume;
        m_nSavedBalance = m_nBalance;
    }
    if (side == kBoth) m_nBalance = 0;
    int left = level, right = level;
    // Example: level 200 with balance −50 gives right (−50 + 100) × 200 × 0.01 + 0.5 = 100.5, so
    // 100, while left stays 200.
    if (m_nBalance < 0)
        right = int((m_nBalance + 100) * level * 0.01 + 0.5);
    else if (m_nBalance > 0)
        left = int((100 - m_nBalance) * level * 0.01 + 0.5);
    if (side == kRightOnly) left = 0;
    if (side == kLeftOnly) right = 0;
    // Back to the control's scale; levels above 255 stop at its maximum.
    const double range = m_Control.maximum - m_Control.minimum;
    auto toControl = [&](int v) {
        return std::clamp(std::int32_t(v * range / 255.0 + 0.5), m_Control.minimum,
                          m_Control.maximum);
    };
    // Ensures two entries even for a one-value control, so the write to index 1 stays in range.
    values.resize(std::max<std::size_t>(values.size(), 2));
    values[0] = toControl(left);
    values[1] = toControl(right);
    return mixerSetControlDetails(m_hMixer, m_Control.id, values);
}

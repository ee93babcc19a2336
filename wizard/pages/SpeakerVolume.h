#pragma once
// The speakers' volume for the left/right checks: read as a level on a
// 0–255 scale and a balance of −100 (left) .. 100 (right), and set for one
// side, the other, or both. The first change remembers the volume the user
// had, and Restore puts it back, so a check leaves the system as it found it.
#include <cstdint>
#include <vector>

#include "platform/mixer.h"

class CSpeakerVolume {
public:
    // What Open says when the computer has no mixer: the system's short text
    // first, then what it means for the check.
    static constexpr const char* kNoMixer =
        "No mixer device present\n\nThe wizard cannot reach a volume control on this "
        "computer, so it cannot turn one side down during this check. Listen for the side "
        "each word comes from; set the volume in your system's sound settings.";

    static constexpr int kRightOnly = 111111;
    static constexpr int kLeftOnly = 111112;
    static constexpr int kBoth = 111113;

    explicit CSpeakerVolume(platform::HWND window = nullptr) : m_hWnd(window) {}
    ~CSpeakerVolume();

    // Opens mixer device 0 and reads the speakers' volume; the failures show
    // their message and return false.
    bool Open();
    // Sets `level` (0–255 scale; larger levels reach the control's maximum)
    // on the side `side` names, split by the balance.
    bool SetVolume(int level, int side);
    // Writes back the volume and balance from before the first SetVolume
    // since Open or the last Restore; true when there was one to write.
    // The destructor restores too.
    bool Restore();
    bool Changed() const { return !m_Saved.empty(); }

    int m_nVolume = 0;  // 0–255
    int m_nBalance = 0; // −100..100

private:
    bool ReadValues(std::vector<std::int32_t>& values);

    platform::HWND m_hWnd;
    platform::HMIXER m_hMixer = nullptr;
    platform::MixerControl m_Control; // the speakers' volume
    int m_nChannels = 0;
    std::vector<std::int32_t> m_Saved; // the user's values, while changed
    int m_nSavedVolume = 0;
    int m_nSavedBalance = 0;
};

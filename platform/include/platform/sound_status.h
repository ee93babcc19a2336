#pragma once
// What has become of the sound output, process-wide, in words a user
// understands. The wave-output devices report here when their sound server
// or card goes away and when they play again; windows that watch are told
// of every change by a posted WM_SOUND_STATE (wParam: the new SoundState),
// and read the sentence to show with GetSoundStatus.
#include <string>

#include "platform/message.h"

namespace platform {

enum class SoundState {
    Ready,    // sound can be heard (or nothing has been tried yet)
    Lost,     // a device lost its server or card; it plays on by itself when it is back
    NoDevice, // no sound device or server: nothing can be heard (or it goes to a file)
};

constexpr UINT WM_SOUND_STATE = WM_USER + 0x3C0;

struct SoundStatus {
    SoundState state = SoundState::Ready;
    std::string text; // empty when Ready
};

SoundStatus GetSoundStatus();

// Posts WM_SOUND_STATE to the window at each change until it is unwatched.
void WatchSoundStatus(HWND window);
void UnwatchSoundStatus(HWND window);

// Reports, from the wave-output devices (any thread).
void ReportSoundLost();                   // an open device lost its server; it retries
void ReportSoundBack();                   // a lost device plays again
void ReportLostDeviceClosed();            // a lost device was closed before it came back
void ReportSoundOpen(bool opened);        // a device was opened, or could not be
void ReportSoundToFile(std::string path); // no device at start: sound goes into this file

} // namespace platform

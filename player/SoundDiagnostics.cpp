/*
 * Builds the volume page's sound-system texts. DescribeSoundSystem joins the uname text with a
 * device name, but only when at least one wave-output device is counted. The name comes from
 * opening a probe on the default output, reading its ID and capabilities, and closing it again.
 * Each failing step shows the error in a message box and gives a placeholder name instead of
 * stopping.
 */
#include "SoundDiagnostics.h"

#include <cstdio>
#include <sys/utsname.h>

#include "platform/ui.h"
#include "platform/waveout.h"

using namespace platform;

namespace {

void ShowError(const char* what, MMRESULT code) {
    char text[400];
    // snprintf keeps the whole line within the 400-byte buffer, and the error text alone is cut at
    // 260 characters.
    std::snprintf(text, sizeof text, "%s:%x:%.260s", what, unsigned(code),
                  MmErrorText(code).c_str());
    MessageBox(text);
}

} // namespace

std::string GetOsVersionText(int& code) {
    code = 0;
    struct utsname u {};
    if (::uname(&u) != 0) return "Linux";
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

bool HasWaveOutDevice() {
    return waveOutGetNumDevs() > 0;
}

std::string GetWaveOutDeviceName() {
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    HWAVEOUT probe = nullptr;
    MMRESULT r = waveOutOpen(&probe, WAVE_MAPPER, &format, nullptr);
    if (r != MMSYSERR_NOERROR) {
        ShowError("WAVEOUTopen", r);
        return "Unchecked!! open";
    }
    std::string name;
    UINT id = 0;
    if ((r = waveOutGetID(probe, &id)) != MMSYSERR_NOERROR) {
        ShowError("GetID", r);
        name = "UnChecked!!ID";
    } else if ((r = waveOutGetDevCaps(0, name)) != MMSYSERR_NOERROR) {
        ShowError("GetDevice", r);
        name = "Unknown Caps";
    }
    // Reached on both the ID and the capability paths, so the probe is closed whether or not
    // either of them fails.
    waveOutClose(probe);
    return name;
}

SoundSystemTexts DescribeSoundSystem() {
    SoundSystemTexts t;
    int code = 0;
    t.strOs = GetOsVersionText(code);
    t.strDevice = HasWaveOutDevice() ? GetWaveOutDeviceName() : "설치되어 있지 않습니다.";
    t.strDevice += ' ';
    return t;
}

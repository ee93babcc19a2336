#pragma once
// What the volume page says about the sound system: the operating system and
// the wave-output device.
#include <string>

// "Linux <release> <machine>" from uname; code is 0 (a Windows version code
// elsewhere).
std::string GetOsVersionText(int& code);
bool HasWaveOutDevice();
// Name of the wave-output device, probed by opening the default output; the
// failures show a message box and give a placeholder name.
std::string GetWaveOutDeviceName();

struct SoundSystemTexts {
    std::string strOs;
    std::string strDevice; // device name or "설치되어 있지 않습니다.", then one space
};
SoundSystemTexts DescribeSoundSystem();

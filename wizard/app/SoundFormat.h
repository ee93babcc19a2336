#pragma once
// The format object that reads a sound file, chosen by the file's extension.
#include <memory>
#include <string>

#include "caskel/AudioFormat.h"

// AU (".au", ".snd") and MP3 (".mp3") files get their own readers; every
// other file is read as WAV.
std::unique_ptr<CAudioFormat> CreateSoundFormat(const std::string& path);

// Loads path into format; readers other than WAV read the file's header first.
int LoadSoundFormat(CAudioFormat& format, const std::string& path, E_FilelodeType type);

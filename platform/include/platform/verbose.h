#pragma once
// What the audio libraries (ALSA, JACK, RtAudio) say on standard error. They
// are quiet unless the program's --verbose or AUDIO_BUNDLE_VERBOSE=1 asks for
// their messages.

namespace platform {

void SetVerbose(bool on);
bool Verbose();

} // namespace platform

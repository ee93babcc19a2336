#pragma once
// How the desktop's sound server shows the program's streams. PulseAudio
// and PipeWire's PulseAudio server take client properties from the
// environment (PULSE_PROP_<key>), which RtAudio's PulseAudio output then
// carries: the stream list shows the program's icon beside its name.
namespace platform::qt {

// Sets application.icon_name to iconName (the name of the program's icon
// in the desktop's icon theme) unless the user set it already. Call before
// the first sound opens.
void SetSoundIdentity(const char* iconName);

} // namespace platform::qt

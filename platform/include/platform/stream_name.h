#pragma once
// The name the program's sound streams carry in the desktop's mixer: the
// program's name, then what it plays ("Ventrel: demo.wav", "Orvane: speaker
// test"). A stream that is playing takes a new name within a tenth of a
// second.
#include <cstdint>
#include <string>

namespace platform {

// What the program plays now, in a few words or a file name; empty for the
// program's name alone. Any thread.
void SetSoundActivity(std::string activity);

// "<Program>: <activity>", or "<Program>" with no activity, where the
// program's name is ProgramName() with a capital.
std::string SoundStreamName();

// Counts the changes of SetSoundActivity, so a stream can tell cheaply that
// its name is out of date.
std::uint64_t SoundActivityChanges();

} // namespace platform

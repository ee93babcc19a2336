#pragma once
// Standard MIDI files (types 0 and 1): the channel messages of every track,
// merged in time order, with their times in seconds from the tempo map
// (tempo changes in any track apply to all) or from an SMPTE division.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellam {

struct TimedMidiMessage {
    double seconds;
    std::uint8_t bytes[3]; // status, data 1, data 2 (0 for one-byte messages)
};

// The file's messages in time order; nothing, with `error` set to one line,
// when the file cannot be read or is not a standard MIDI file of type 0 or 1.
std::optional<std::vector<TimedMidiMessage>> ReadMidiFile(const std::string& path,
                                                          std::string& error);
// The same from the file's bytes.
std::optional<std::vector<TimedMidiMessage>> ParseMidiFile(const std::vector<std::uint8_t>& data,
                                                           std::string& error);

} // namespace pellam

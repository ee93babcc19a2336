#pragma once
// Names shared by the LV2 plug-in, its description generator and its tests: the plug-in and
// property URIs, the bundle's file names and the port layout.
#include "quillon/parameters.h"

#include <cstdint>

namespace quillon::lv2 {

inline constexpr const char* kPluginUri = "urn:velmont:quillon-ii";
// State properties. The bank and program chunks are the VST 2 plug-in's chunk bytes.
inline constexpr const char* kBankChunkUri = "urn:velmont:quillon-ii#bankChunk";
inline constexpr const char* kProgramChunkUri = "urn:velmont:quillon-ii#programChunk";
inline constexpr const char* kProgramNumberUri = "urn:velmont:quillon-ii#program";
// The MIDI-learn map file's 312,000 bytes, zlib-compressed like the bank chunk.
inline constexpr const char* kMidiLearnUri = "urn:velmont:quillon-ii#midiLearn";
// Factory program p (0..127) is published as preset kPresetUriPrefix + (p + 1), three digits.
inline constexpr const char* kPresetUriPrefix = "urn:velmont:quillon-ii:preset-";

inline constexpr const char* kBinaryName = "quillon_ii.so";
// The editor as an X11 UI.
inline constexpr const char* kUiUri = "urn:velmont:quillon-ii#ui";
inline constexpr const char* kUiBinaryName = "quillon_ii_ui.so";
inline constexpr const char* kPluginTtl = "quillon_ii.ttl";
inline constexpr const char* kPresetsTtl = "presets.ttl";

// Port layout: the parameters keep their host indices, then MIDI in and the two outputs.
inline constexpr std::uint32_t kFirstParameterPort = 0;
inline constexpr std::uint32_t kMidiInPort = kNumParameters; // 106
inline constexpr std::uint32_t kLeftOutPort = kMidiInPort + 1;
inline constexpr std::uint32_t kRightOutPort = kMidiInPort + 2;
inline constexpr std::uint32_t kNumPorts = kRightOutPort + 1;

} // namespace quillon::lv2

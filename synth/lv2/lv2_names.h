#pragma once
// Names shared by the LV2 plug-in, its description generator and its tests: the plug-in and
// property URIs, the bundle's file names and the port layout.
#include "quillon/parameters.h"

#include <cstdint>

namespace quillon::lv2 {

inline constexpr const char* kPluginUri = "urn:velmont:quillon-ii";
// 1: the control ports in the instrument's units (0: all 0..1). The state is the same for both.
inline constexpr int kMinorVersion = 1;
// State properties. The bank and program chunks are the VST 2 plug-in's chunk bytes.
inline constexpr const char* kBankChunkUri = "urn:velmont:quillon-ii#bankChunk";
inline constexpr const char* kProgramChunkUri = "urn:velmont:quillon-ii#programChunk";
inline constexpr const char* kProgramNumberUri = "urn:velmont:quillon-ii#program";
// The MIDI-learn map file's 312,000 bytes, zlib-compressed like the bank chunk.
inline constexpr const char* kMidiLearnUri = "urn:velmont:quillon-ii#midiLearn";
// Messages between the editor (UI) and the plug-in, objects of these types. The UI sends them
// on the MIDI input, the plug-in on its notify output.
// UI → plug-in: patch:Set of the current program's name (kProgramNameUri, an atom:String).
inline constexpr const char* kProgramNameUri = "urn:velmont:quillon-ii#programName";
// UI → plug-in: a MIDI-learn operation of the editor's pop-up: kActionUri (Int, the map's
// EditOp), kParameterUri (Int), kValueUri (Float, for Set Min and Set Max).
inline constexpr const char* kLearnUri = "urn:velmont:quillon-ii#Learn";
inline constexpr const char* kActionUri = "urn:velmont:quillon-ii#action";
inline constexpr const char* kParameterUri = "urn:velmont:quillon-ii#parameter";
inline constexpr const char* kValueUri = "urn:velmont:quillon-ii#value";
// UI → plug-in: the UI has opened and wants the bank, the map and the values.
inline constexpr const char* kUiOpenedUri = "urn:velmont:quillon-ii#UiOpened";
// Both ways: one program record of the bank: kIndexUri (Int), kProgramChunkUri (Chunk, 444
// bytes). The UI sends those a bank or program file changed, the plug-in those its state did.
inline constexpr const char* kRecordUri = "urn:velmont:quillon-ii#Record";
inline constexpr const char* kIndexUri = "urn:velmont:quillon-ii#index";
// Plug-in → UI: the current program (kProgramNumberUri, Int), its name (kProgramNameUri,
// String) and the parameters whose values differ from what the plug-in last read from its
// control ports: kParametersUri (Vector of Int) and kValuesUri (Vector of Float). The UI writes
// them to the ports, so the host's controls follow a MIDI program change. Values travel in 0..1,
// as the engine holds them; the ports are in the units of parameter_units.h.
inline constexpr const char* kValuesUri = "urn:velmont:quillon-ii#Values";
inline constexpr const char* kParametersUri = "urn:velmont:quillon-ii#parameters";
inline constexpr const char* kParameterValuesUri = "urn:velmont:quillon-ii#values";
// Plug-in → UI: one source of the MIDI-learn map: kSourceUri (Int, 0..129) and kEntriesUri
// (Chunk of its entries in map-file form, 12 bytes each, up to the first empty one).
inline constexpr const char* kLearnSourceUri = "urn:velmont:quillon-ii#LearnSource";
inline constexpr const char* kSourceUri = "urn:velmont:quillon-ii#source";
inline constexpr const char* kEntriesUri = "urn:velmont:quillon-ii#entries";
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
// Messages from the plug-in to its UI.
inline constexpr std::uint32_t kNotifyPort = kRightOutPort + 1;
inline constexpr std::uint32_t kNumPorts = kNotifyPort + 1;
// Room the notify port asks of the host, and what the plug-in writes there per block at most.
inline constexpr std::uint32_t kNotifyMinimumSize = 8192;
inline constexpr std::uint32_t kNotifyBudget = 4096;

} // namespace quillon::lv2

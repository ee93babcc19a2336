#pragma once
// Where the instrument keeps its files, and the editor's knob settings in the registry.
#include <filesystem>

namespace quillon {

// Knob settings kept in the registry ("Last Knob Mode", "Knob Inertia").
struct CKnobSettings {
    bool m_bCircular = false; // only for exactly "Circular"
    bool m_bInertia = true;   // off only for exactly "OFF"
};
CKnobSettings readKnobSettings();
void writeKnobMode(bool circular);
void writeKnobInertia(bool on);

// Path of the folder that holds the library containing this code.
std::filesystem::path moduleFolder();

// The folder the plug-in keeps its presets and MIDI maps below: its own
// folder in a build or a user's writable plug-in folder; for an installed or
// read-only plug-in the user's data folder ($XDG_DATA_HOME), seeded with the
// shipped default bank.
std::filesystem::path filesFolder();

} // namespace quillon

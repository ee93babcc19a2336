#pragma once
// Registry stand-in: keys holding named string values, kept in one text file.
//
// The file is REGISTRY_FILE when that variable is set (tests), otherwise
// $XDG_CONFIG_HOME/audio-bundle/registry (or ~/.config/audio-bundle/registry).
// Key paths use '\' (or '/') between levels and, as on Windows, compare without
// regard to case, as do value names. Every change rewrites the file atomically
// (a temporary file renamed over it), so a reader never sees half a file.
//
// File form, one line each: "[ROOT\key\path]" opens a key, "name=data" is a
// value of the last key opened. In names and data "\\", "\n", "\r", "\=" and
// "\[" stand for a backslash, a line feed, a carriage return, '=' and '['.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot };

// Path of the registry file in use.
std::string RegistryFilePath();

// The string value `name` of `key`, or nothing when the key or value is missing.
std::optional<std::string> RegQueryString(RegistryRoot root, std::string_view key,
                                          std::string_view name);

// Stores `data` as value `name` of `key`, creating the key and its parents as
// needed. False when the file cannot be written.
bool RegSetString(RegistryRoot root, std::string_view key, std::string_view name,
                  std::string_view data);

// True when `key` exists (it may hold no values).
bool RegKeyExists(RegistryRoot root, std::string_view key);

// Creates `key` with no values if it is missing. False when the file cannot be written.
bool RegCreateKey(RegistryRoot root, std::string_view key);

// Removes value `name` of `key`; false when it did not exist or the file cannot be written.
bool RegDeleteValue(RegistryRoot root, std::string_view key, std::string_view name);

// Names of the direct sub-keys of `key`, in the order they were created.
std::vector<std::string> RegEnumKeys(RegistryRoot root, std::string_view key);

} // namespace platform

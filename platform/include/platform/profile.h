#pragma once
// Profile (INI) files with the semantics of the Windows profile functions:
// section and key names match case-insensitively, sections keep their file
// order, and a missing file, section or key reads as the default. Every write
// replaces the whole file atomically (temporary file, then rename), so a crash
// never leaves half a settings file behind.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Value of key in section, without surrounding blanks and without one pair of
// matching surrounding quotes; def when the file, section or key is missing.
std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                             const std::string& file);

// Value read as a decimal integer the way atoi does (leading blanks, optional
// sign, digits up to the first other character; no digits gives 0); def when
// the key is missing.
int GetProfileInt(std::string_view section, std::string_view key, int def, const std::string& file);

// Sets key=value, adding the key at the end of its section and the section at
// the end of the file when they are missing; the file is created when needed.
// Returns false when the file cannot be written (the old file stays intact).
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& file);

// Removes one key; true when the file is unchanged or written successfully.
bool DeleteProfileKey(std::string_view section, std::string_view key, const std::string& file);

// Removes a whole section with all its keys.
bool DeleteProfileSection(std::string_view section, const std::string& file);

// Names of all sections, in file order, as written in the file.
std::vector<std::string> GetProfileSectionNames(const std::string& file);

// Names of all keys of a section, in file order.
std::vector<std::string> GetProfileKeyNames(std::string_view section, const std::string& file);

} // namespace platform

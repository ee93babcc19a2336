#pragma once
// Mapping of Windows-style paths ("C:\ASIO.LOG", "\Presets\a.fxp") to Linux paths.
#include <string>
#include <string_view>

namespace platform {

// Folder that stands in for the root of drive letter `drive` ('C' for "C:").
// Drives live under WINPATH_ROOT when that variable is set, otherwise under
// $XDG_DATA_HOME/windrives (or ~/.local/share/windrives); each drive is a
// lower-case subfolder ("c").
std::string DriveRoot(char drive);

// Maps a Windows path to a Linux one: '\' and '/' both separate; "X:\..." and
// "X:..." go under DriveRoot('X'); a path rooted at '\' without a drive goes
// under drive C; relative paths stay relative.
std::string MapWindowsPath(std::string_view path);

// Folder of the running program, with a trailing '/'.
std::string ProgramDirectory();

// The part of path after its last '\' or '/' (the whole path when it has none).
std::string FileNameOf(std::string_view path);

} // namespace platform

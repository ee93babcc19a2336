#pragma once
// Mapping of Windows-style paths ("C:\ASIO.LOG", "\Presets\a.fxp") to Linux
// paths, and the folders a program reads its files from and writes its
// settings, logs and caches to.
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
// under drive C; relative paths stay relative. A log file at the root of a
// drive ("C:\ASIO.LOG") is the program's log: without WINPATH_ROOT it goes to
// StateFolder().
std::string MapWindowsPath(std::string_view path);

// Folder of the program's files, with a trailing '/': the running program's
// folder, except for an installed program (<prefix>/bin/NAME) whose files are
// in <prefix>/share/audio-bundle/, which is then returned.
std::string ProgramDirectory();

// Folder of the running executable itself, with a trailing '/'.
std::string ExecutableDirectory();

// <prefix>/share/audio-bundle/ of an installed program, found from the
// folder of its executable (or of a module in <prefix>/lib/...: `from`), so a
// moved or DESTDIR install works too; empty when there is none.
std::string InstalledDataDirectory(const std::string& from = {});

// Folder (with a trailing '/') holding `name`: beside the program, then the
// working directory, then the install's data folder; ProgramDirectory() when
// none holds it.
std::string DataFolderOf(std::string_view name);

// Short name of the program ("orvane"): the executable's file name unless
// SetProgramName chose another. Names the program's settings and log folders.
std::string ProgramName();
void SetProgramName(std::string name);

// XDG base folders, without a trailing '/': $XDG_CONFIG_HOME or ~/.config,
// $XDG_DATA_HOME or ~/.local/share, $XDG_STATE_HOME or ~/.local/state,
// $XDG_CACHE_HOME or ~/.cache.
std::string ConfigHome();
std::string DataHome();
std::string StateHome();
std::string CacheHome();

// $XDG_CONFIG_HOME/<program>/ and $XDG_STATE_HOME/<program>/, created.
std::string ConfigFolder();
std::string StateFolder();

// True for the program's own folders (ExecutableDirectory, ProgramDirectory)
// and, for an installed program, every folder under its prefix
// (<prefix>/share/audio-bundle/../..): the package's files, which are never
// written, even by root.
bool InstallFolder(const std::string& folder);

// Where a settings file kept "beside the program" (folder + name) is read and
// written. For InstallFolder folders and for folders the user cannot write, it
// is ConfigFolder() + name; a file found at folder + name that is not yet
// there is copied over once, so no setting is lost. Any other folder is kept
// as it is.
std::string SettingsFile(const std::string& folder, std::string_view name);

// Where a cache file that belongs beside `path` goes: path itself when its
// folder is writable and no InstallFolder, else the same name under
// $XDG_CACHE_HOME/audio-bundle/ followed by the file's absolute folder
// (created).
std::string CacheFileFor(const std::string& path);

// Creates the folders above `path`; false when that fails.
bool CreateParentFolders(const std::string& path);

// The part of path after its last '\' or '/' (the whole path when it has none).
std::string FileNameOf(std::string_view path);

} // namespace platform

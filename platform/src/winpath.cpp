/*
 * Maps Windows-style paths onto a Linux tree and picks the folders a program reads data from and
 * writes settings, state and cache into. Drive letters become folders under WINPATH_ROOT or the
 * data home's windrives folder, except a .log file at a drive's root, which goes to the state
 * folder. Data is looked for beside the executable, then in the working folder, then in a
 * share/audio-bundle folder one or two levels up. A folder beside the executable or under the
 * installed prefix counts as an install folder, and settings and cache files meant for it go to
 * the per-user XDG homes instead.
 */
#include "platform/winpath.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace platform {
namespace fs = std::filesystem;
namespace {

constexpr const char* kBundleFolder = "audio-bundle";

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string XdgHome(const char* variable, const char* fallback) {
    // An unset, empty or relative variable is ignored; with no HOME either, the folder falls under
    // /tmp.
    if (const char* xdg = std::getenv(variable); xdg && *xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/" + fallback;
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

bool IsFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Same folder, whatever the spelling ("a/b/../c/" and "a/c").
bool SameFolder(const std::string& a, const std::string& b) {
    // Empty names never match, and a path that cannot be resolved compares unequal.
    if (a.empty() || b.empty()) return false;
    std::error_code e1, e2;
    const fs::path ca = fs::weakly_canonical(a, e1), cb = fs::weakly_canonical(b, e2);
    if (e1 || e2) return false;
    // Trailing slashes are dropped but a lone "/" is kept, so "/usr/" and "/usr" agree.
    auto strip = [](std::string s) {
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    return strip(ca.string()) == strip(cb.string());
}

bool Writable(const std::string& folder) {
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

// A file name's folder ("" for a bare name).
std::string FolderOf(const std::string& path) {
    const auto pos = path.find_last_of('/');
    // "a/b.txt" gives "a/", keeping the slash so a name can be appended directly.
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

// True only for a single name at the drive's root ending in .log in any case: "\Setup.LOG" passes,
// while "\dir\x.log" and "\.log" (under five characters after the separator) do not.
bool IsRootLog(std::string_view rest) {
    if (rest.empty() || !IsSeparator(rest.front())) return false;
    rest.remove_prefix(1);
    if (rest.find_first_of("\\/") != std::string_view::npos || rest.size() < 5) return false;
    std::string ext(rest.substr(rest.size() - 4));
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".log";
}

std::mutex g_nameLock;
std::string g_programName;

} // namespace

std::string DriveRoot(char drive) {
    std::string root;
    if (const char* r = std::getenv("WINPATH_ROOT"); r && *r)
        root = r;
    else
        root = DataHome() + "/windrives";
    root += '/';
    root += static_cast<char>(std::tolower(static_cast<unsigned char>(drive)));
    return root;
}

std::string MapWindowsPath(std::string_view path) {
    std::string prefix;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        const char* root = std::getenv("WINPATH_ROOT");
        // Without WINPATH_ROOT, "C:\app.log" becomes StateFolder() + "app.log"; substr(3) skips
        // the letter, the colon and the separator.
        if (!(root && *root) && IsRootLog(path.substr(2)))
            return StateFolder() + std::string(path.substr(3));
        prefix = DriveRoot(path[0]);
        path.remove_prefix(2);
        // A drive-relative "D:x" gets the separator it lacks, giving DriveRoot('D') + "/x".
        if (path.empty() || !IsSeparator(path.front())) prefix += '/';
    } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // A network path has no Linux meaning; keep it as a relative path.
        path.remove_prefix(2);
    } else if (!path.empty() && path.front() == '\\') {
        // A rooted path with no drive is taken to be on C.
        prefix = DriveRoot('C');
    }
    std::string out = prefix;
    out.reserve(prefix.size() + path.size());
    for (char c : path)
        out += IsSeparator(c) ? '/' : c;
    return out;
}

std::string ExecutableDirectory() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return exe.parent_path().string() + "/";
}

std::string InstalledDataDirectory(const std::string& from) {
    const fs::path start = from.empty() ? fs::path(ExecutableDirectory()) : fs::path(from);
    // <prefix>/bin/, <prefix>/lib/<folder>/ (or lib/vst/).
    for (const char* up : {"../share/", "../../share/"}) {
        const fs::path candidate = start / up / kBundleFolder;
        if (IsFolder(candidate)) {
            std::error_code ec;
            const fs::path clean = fs::weakly_canonical(candidate, ec);
            return WithSlash((ec ? candidate : clean).string());
        }
    }
    return {};
}

std::string ProgramDirectory() {
    const std::string exe = ExecutableDirectory();
    // ExecutableDirectory ends in '/', so parent_path drops only that slash and filename() is the
    // executable's own folder name.
    if (fs::path(exe).parent_path().filename() == "bin") {
        const fs::path share = fs::path(exe) / "../share" / kBundleFolder;
        if (IsFolder(share)) return InstalledDataDirectory();
    }
    return exe;
}

std::string DataFolderOf(std::string_view name) {
    const std::string exe = ExecutableDirectory();
    if (Exists(fs::path(exe) / name)) return exe;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec && Exists(cwd / name)) return WithSlash(cwd.string());
    const std::string installed = InstalledDataDirectory();
    if (!installed.empty() && Exists(fs::path(installed) / name)) return installed;
    // When no folder holds the name, the program's folder is returned anyway.
    return ProgramDirectory();
}

std::string ProgramName() {
    {
        std::lock_guard lock(g_nameLock);
        if (!g_programName.empty()) return g_programName;
    }
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    // A name read from /proc is not stored, so each call reads it again until SetProgramName gives
    // one.
    return ec ? std::string(kBundleFolder) : exe.filename().string();
}

void SetProgramName(std::string name) {
    std::lock_guard lock(g_nameLock);
    g_programName = std::move(name);
}

std::string ConfigHome() {
    return XdgHome("XDG_CONFIG_HOME", ".config");
}

std::string DataHome() {
    return XdgHome("XDG_DATA_HOME", ".local/share");
}

std::string StateHome() {
    return XdgHome("XDG_STATE_HOME", ".local/state");
}

std::string CacheHome() {
    return XdgHome("XDG_CACHE_HOME", ".cache");
}

std::string ConfigFolder() {
    const std::string folder = ConfigHome() + "/" + ProgramName() + "/";
    std::error_code ec;
    // A failure to create the folder is ignored; the path is returned either way.
    fs::create_directories(folder, ec);
    return folder;
}

std::string StateFolder() {
    const std::string folder = StateHome() + "/" + ProgramName() + "/";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

bool InstallFolder(const std::string& folder) {
    if (SameFolder(folder, ExecutableDirectory()) || SameFolder(folder, ProgramDirectory()))
        return true;
    const std::string installed = InstalledDataDirectory();
    if (installed.empty()) return false;
    std::error_code e1, e2;
    // installed ends in '/', so "../.." climbs from share/audio-bundle to the prefix:
    // "/opt/p/share/audio-bundle/" gives "/opt/p".
    const fs::path prefix = fs::weakly_canonical(fs::path(installed) / "../..", e1);
    const fs::path f = fs::weakly_canonical(fs::absolute(folder.empty() ? "." : folder, e2), e2);
    if (e1 || e2) return false;
    auto p = prefix.begin(), q = f.begin();
    // Every component of the prefix must begin f; an empty trailing component of the prefix ends
    // the comparison instead of failing it.
    for (; p != prefix.end() && !p->empty(); ++p, ++q)
        if (q == f.end() || *p != *q) return false;
    return true;
}

std::string SettingsFile(const std::string& folder, std::string_view name) {
    const std::string beside = folder + std::string(name);
    if (!InstallFolder(folder) && Writable(folder)) return beside;
    const std::string file = ConfigFolder() + std::string(name);
    std::error_code ec;
    // A file beside the program seeds the per-user copy only while that copy does not exist, so an
    // existing one is left as it is.
    if (!Exists(file) && fs::is_regular_file(beside, ec)) fs::copy_file(beside, file, ec);
    return file;
}

std::string CacheFileFor(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (!InstallFolder(folder) && Writable(folder)) return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(folder.empty() ? "." : folder, ec);
    if (ec) return path;
    // The absolute folder is mirrored under the cache home: "/usr/share/p/a.dat" becomes
    // CacheHome() + "/audio-bundle/usr/share/p/a.dat".
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    const std::string file = CacheHome() + "/" + kBundleFolder + normal + "/";
    fs::create_directories(file, ec);
    return file + FileNameOf(path);
}

bool CreateParentFolders(const std::string& path) {
    const std::string folder = FolderOf(path);
    if (folder.empty()) return true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Success means the folder exists afterwards, so one that was already there counts.
    return IsFolder(folder);
}

std::string FileNameOf(std::string_view path) {
    // Both separators count, so Windows and Linux names split alike.
    auto pos = path.find_last_of("\\/");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

} // namespace platform

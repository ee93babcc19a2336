#include "platform/winpath.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace platform {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string DataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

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
        prefix = DriveRoot(path[0]);
        path.remove_prefix(2);
        if (path.empty() || !IsSeparator(path.front())) prefix += '/';
    } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // A network path has no Linux meaning; keep it as a relative path.
        path.remove_prefix(2);
    } else if (!path.empty() && path.front() == '\\') {
        prefix = DriveRoot('C');
    }
    std::string out = prefix;
    out.reserve(prefix.size() + path.size());
    for (char c : path)
        out += IsSeparator(c) ? '/' : c;
    return out;
}

std::string ProgramDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return exe.parent_path().string() + "/";
}

std::string FileNameOf(std::string_view path) {
    auto pos = path.find_last_of("\\/");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

} // namespace platform

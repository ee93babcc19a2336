/*
 * Holds the process-wide editor factory, reads and writes the knob mode and knob inertia under one
 * registry key, and finds the folders the plug-in loads from and keeps user files in. moduleFolder
 * locates the shared object that holds this code. filesFolder uses that folder directly when it is
 * writable and not installed. Otherwise it seeds a per-user data folder from it and returns that
 * folder.
 */
#include "quillon_instrument/settings.h"

#include "quillon_instrument/instrument_interface.h"

#include "platform/registry.h"
#include "platform/winpath.h"

#include <dlfcn.h>
#include <unistd.h>

namespace quillon {

namespace {

constexpr const char* kRegistryKey = "Software\\VST\\Velmont\\Quillon II\\";

// Null until setEditorFactory sets it; editorFactory returns it as it stands.
EditorFactory g_editorFactory = nullptr;

} // namespace

void setEditorFactory(EditorFactory factory) noexcept {
    g_editorFactory = factory;
}

EditorFactory editorFactory() noexcept {
    return g_editorFactory;
}

CKnobSettings readKnobSettings() {
    using platform::RegistryRoot;
    CKnobSettings s;
    const auto mode =
        platform::RegQueryString(RegistryRoot::LocalMachine, kRegistryKey, "Last Knob Mode");
    const auto inertia =
        platform::RegQueryString(RegistryRoot::LocalMachine, kRegistryKey, "Knob Inertia");
    // A missing mode reads as linear. Inertia is on unless the value is exactly OFF, so a missing
    // value means on.
    s.m_bCircular = mode && *mode == "Circular";
    s.m_bInertia = !(inertia && *inertia == "OFF");
    return s;
}

void writeKnobMode(bool circular) {
    platform::RegSetString(platform::RegistryRoot::LocalMachine, kRegistryKey, "Last Knob Mode",
                           circular ? "Circular" : "Linear");
}

void writeKnobInertia(bool on) {
    platform::RegSetString(platform::RegistryRoot::LocalMachine, kRegistryKey, "Knob Inertia",
                           on ? "ON" : "OFF");
}

std::filesystem::path moduleFolder() {
    Dl_info info{};
    // dladdr on this function's own address names the module file that holds it; when that fails,
    // the current directory stands in.
    if (dladdr(reinterpret_cast<const void*>(&moduleFolder), &info) == 0 || !info.dli_fname)
        return std::filesystem::current_path();
    std::error_code ec;
    // With an error_code, a failed absolute() gives an empty path instead of throwing.
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
    return file.parent_path();
}

std::filesystem::path filesFolder() {
    namespace fs = std::filesystem;
    const fs::path module = moduleFolder();
    const std::string installed = platform::InstalledDataDirectory(module.string());
    // A module folder that is not installed and that the process can write to is used as it is.
    if (installed.empty() && ::access(module.c_str(), W_OK) == 0) return module;
    // An installed or read-only plug-in keeps the user's presets and maps in
    // the user's data folder. The shipped bank seeds it; files a user had
    // beside the plug-in are carried over once.
    const fs::path user = platform::DataHome();
    std::error_code ec;
    // Creating, listing and copying all report through ec, so a failed step is skipped instead of
    // throwing.
    for (const char* sub : {"Velmont Quillon II/Presets", "Velmont Quillon II/MIDI"}) {
        fs::create_directories(user / sub, ec);
        for (const fs::path& from : {module / sub, fs::path(installed) / sub}) {
            // Sources that are not directories are skipped.
            if (from.empty() || !fs::is_directory(from, ec)) continue;
            for (const auto& entry : fs::directory_iterator(from, ec))
                if (entry.is_regular_file(ec) &&
                    !fs::exists(user / sub / entry.path().filename(), ec))
                    fs::copy_file(entry.path(), user / sub / entry.path().filename(), ec);
        }
    }
    return user;
}

} // namespace quillon

// Reads arbitrary bytes as the registry file: queries, writes and enumerates
// keys, checking that a value written is the value read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = fuzz::WriteInput(data, size, "registry");
    ::setenv("REGISTRY_FILE", file.c_str(), 1);
    using platform::RegistryRoot;
    const char* key = "Software\\VST\\Velmont\\Quillon II";
    platform::RegQueryString(RegistryRoot::LocalMachine, key, "Last Knob Mode");
    platform::RegEnumKeys(RegistryRoot::LocalMachine, "Software");
    platform::RegKeyExists(RegistryRoot::CurrentUser, "Software\\x");
    const std::string value(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    if (platform::RegSetString(RegistryRoot::LocalMachine, key, "Knob Inertia", value)) {
        const auto back = platform::RegQueryString(RegistryRoot::LocalMachine, key, "knob inertia");
        if (!back || *back != value) std::abort();
    }
    platform::RegDeleteValue(RegistryRoot::LocalMachine, key, "Knob Inertia");
    return 0;
}

// The library's only export: the entry point a host calls with its callback to get the effect.
#include "quillon_plugin/plugin.h"

#include <new>

namespace {

vst2::AEffect* createEffect(vst2::audioMasterCallback host) {
    if (!host || host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    try {
        auto* plugin = new quillon::CQuillonPlugin(host, quillon::filesFolder());
        return plugin->effect(); // owned by the host until effClose
    } catch (...) {
        return nullptr; // the plug-in or its editor could not be made; nothing is left behind
    }
}

} // namespace

// The published entry name is "main", which C++ reserves for programs: the function gets its own
// name here and the assembler name "main" for the dynamic symbol table. Nothing in the library
// calls it, and -Bsymbolic keeps the library's own references from reaching a host's main.
extern "C" __attribute__((visibility("default"))) vst2::AEffect*
quillonPluginMain(vst2::audioMasterCallback host) __asm__("main");

extern "C" vst2::AEffect* quillonPluginMain(vst2::audioMasterCallback host) {
    return createEffect(host);
}

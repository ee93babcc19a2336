#pragma once
// The plug-in object the plug-in fuzz targets feed: made once, in an empty
// module folder (no default bank, no MIDI map), with quiet message boxes.
#include "fuzz_support.h"
#include "platform/ui.h"
#include "quillon_plugin/plugin.h"

namespace fuzz {

inline quillon::CQuillonPlugin& Plugin() {
    static QuietUi ui;
    static quillon::CQuillonPlugin* plugin = [] {
        platform::SetUi(&ui);
        return new quillon::CQuillonPlugin(nullptr, Folder(), 1);
    }();
    return *plugin;
}

} // namespace fuzz

#pragma once
// The plug-in object the plug-in fuzz targets feed: made once, in an empty
// module folder (no default bank, no MIDI map), with quiet message boxes.
#include "fuzz_support.h"
#include "platform/ui.h"
#include "quillon_plugin/plugin.h"

#include <cmath>
#include <cstdlib>

namespace fuzz {

inline quillon::CQuillonPlugin& Plugin() {
    static QuietUi ui;
    static quillon::CQuillonPlugin* plugin = [] {
        platform::SetUi(&ui);
        return new quillon::CQuillonPlugin(nullptr, Folder(), 1);
    }();
    return *plugin;
}

// Plays a note through whatever program the input left current, held and released, and stops
// the run when a sample is not finite: values from any chunk or file must stay playable.
inline void RenderNoteOrAbort(quillon::CQuillonPlugin& plugin) {
    float left[256], right[256];
    float* outputs[2] = {left, right};
    plugin.engine().queueMidiEvent(0x90, 60, 100, 0);
    for (int block = 0; block < 8; ++block) {
        if (block == 6) plugin.engine().queueMidiEvent(0x80, 60, 0, 0);
        plugin.processReplacing(nullptr, outputs, 256);
        for (int i = 0; i < 256; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) std::abort();
    }
}

} // namespace fuzz

// The plug-in (and its wave tables, which take seconds in a sanitizer build) is made before
// the first input, where libFuzzer's per-input timeout does not count.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Plugin();
    return 0;
}

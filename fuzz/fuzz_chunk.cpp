// Hands arbitrary bytes to the plug-in as a state chunk (first byte: program or bank), then
// renders a note so that whatever values arrived are run through the whole engine.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "fuzz_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    quillon::CQuillonPlugin& plugin = fuzz::Plugin();
    const bool program = data[0] & 1;
    std::vector<std::uint8_t> chunk(data + 1, data + size); // exact size: overreads are caught
    plugin.dispatcher(vst2::effSetChunk, program ? 1 : 0, static_cast<std::intptr_t>(chunk.size()),
                      chunk.data(), 0.0f);
    plugin.dispatcher(vst2::effSetProgram, 0, (data[0] >> 1) & 127, nullptr, 0.0f);

    float left[128], right[128];
    float* outputs[2] = {left, right};
    plugin.engine().queueMidiEvent(0x90, 60, 100, 0);
    plugin.engine().queueMidiEvent(0x80, 60, 0, 100);
    plugin.processReplacing(nullptr, outputs, 128);

    void* out = nullptr;
    plugin.dispatcher(vst2::effGetChunk, 0, 0, &out, 0.0f);
    plugin.engine().reset();
    return 0;
}

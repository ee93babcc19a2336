// Hands arbitrary bytes to the plug-in as a state chunk (first byte: program or bank), then
// renders a note so that whatever values arrived are run through the whole engine; a sample
// that is not finite stops the run.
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

    fuzz::RenderNoteOrAbort(plugin);

    void* out = nullptr;
    plugin.dispatcher(vst2::effGetChunk, 0, 0, &out, 0.0f);
    plugin.engine().reset();
    return 0;
}

// Reads arbitrary bytes as a program (.fxp) or bank (.fxb) file, chosen by the first byte, and
// plays a note through the program that is then current (a sample that is not finite stops the
// run), and writes both kinds back out.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    quillon::CQuillonPlugin& plugin = fuzz::Plugin();
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    if (data[0] & 1)
        plugin.applyBankFile(file);
    else
        plugin.applyProgramFile(file);
    fuzz::RenderNoteOrAbort(plugin);
    plugin.engine().reset();
    // What was read must write back out in the fixed layouts.
    if (plugin.programFileBytes().size() != quillon::kProgramFileSize) std::abort();
    if (plugin.bankFileBytes().size() <= quillon::kBankHeaderSize) std::abort();
    return 0;
}

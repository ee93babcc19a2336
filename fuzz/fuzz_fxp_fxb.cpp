// Reads arbitrary bytes as a program (.fxp) or bank (.fxb) file, chosen by the first byte, and
// writes both kinds back out.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/ui.h"
#include "quillon_plugin/plugin.h"

namespace {

class QuietUi : public platform::UserInterface {
public:
    int MessageBox(const std::string&, const std::string&, unsigned) override { return 1; }
};

quillon::CQuillonPlugin& Plugin() {
    static QuietUi ui;
    static quillon::CQuillonPlugin* plugin = [] {
        platform::SetUi(&ui);
        char pattern[] = "/tmp/fuzz_fxp_fxb-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        return new quillon::CQuillonPlugin(nullptr, dir ? dir : "/tmp/fuzz_fxp_fxb", 1);
    }();
    return *plugin;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    quillon::CQuillonPlugin& plugin = Plugin();
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    if (data[0] & 1)
        plugin.applyBankFile(file);
    else
        plugin.applyProgramFile(file);
    // What was read must write back out in the fixed layouts.
    if (plugin.programFileBytes().size() != quillon::kProgramFileSize) std::abort();
    if (plugin.bankFileBytes().size() <= quillon::kBankHeaderSize) std::abort();
    return 0;
}

// Loads arbitrary bytes as an AU file (from memory), with its peak table,
// then streams it, queries min/max and peaks and reads range views of it;
// then once from a file, for the peak cache beside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "caskel/AuFormat.h"
#include "fuzz_support.h"
#include "platform/ui.h"

namespace {

// Records message boxes ("No header found!", file errors) instead of
// showing them; emptied for every input.
platform::RecordingUi& Ui() {
    static platform::RecordingUi ui;
    return ui;
}

// Blocks of 256 frames: every path of the readers, at a quarter of the
// player's block, so more inputs are tried per second.
constexpr int kBlock = 1024;

void Exercise(CAuFormat& au) {
    std::vector<char> buf(2 * kBlock);
    const int total = au.GetTotalBytes();
    for (int position : {0, 4, total, total * 2 - 4}) {
        au.LoadStreamData(buf.data(), position, kBlock, 0, 0);
        au.LoadStreamData(buf.data(), position, kBlock, 1, 0);
        int mn, mx;
        au.GetMinMaxData(position & 1, position / 4, 300, mn, mx);
        au.GetMinMaxData(0, 0, au.GetSampleCount(), mn, mx);
    }
    for (int e = -1; e < 8; ++e)
        au.GetPickSample(e, 1);
    CAuFormat head, tail, part;
    head.SplitCopy(&au, 10, 1);
    tail.SplitCopy(&au, 10, 0);
    part.Copy(&au, 5, 50);
    tail.LoadStreamData(buf.data(), 0, kBlock, 0, 0);
    int mn, mx;
    part.GetMinMaxData(1, 3, 100, mn, mx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Ui().boxes.clear();
    const std::span<const std::uint8_t> bytes(data, size);
    CAuFormat au;
    if (!au.LoadHeaderBytes(bytes)) return 0;
    au.Load(nullptr, eFileLoadFull);
    Exercise(au);

    // The peak cache lives beside a file: one object builds and saves it, a
    // second finds and reads it (recomputing the partial block from the
    // file), and both tables must agree.
    const std::string path = fuzz::WriteInput(data, size, "input.au");
    CAuFormat built, cached;
    if (built.LoadHeader(path.c_str()) && built.Load(path.c_str(), eFileLoadFull) &&
        built.HasPickData()) {
        if (!cached.LoadHeader(path.c_str()) || !cached.Load(path.c_str(), eFileLoadFull) ||
            cached.m_pPickData != built.m_pPickData)
            std::abort();
    }
    return 0;
}

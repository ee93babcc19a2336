// Loads arbitrary bytes as an AU file (from memory), with its peak table, then streams it,
// queries min/max and peaks and reads range views of it.
#include <cstdint>
#include <cstdio>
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

void Exercise(CAuFormat& au) {
    std::vector<char> buf(8192);
    const int total = au.GetTotalBytes();
    for (int position : {0, 4, total, total * 2 - 4}) {
        au.LoadStreamData(buf.data(), position, 4096, 0, 0);
        au.LoadStreamData(buf.data(), position, 4096, 1, 0);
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
    tail.LoadStreamData(buf.data(), 0, 4096, 0, 0);
    int mn, mx;
    part.GetMinMaxData(1, 3, 100, mn, mx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Ui().boxes.clear();
    const std::span<const std::uint8_t> bytes(data, size);
    CAuFormat au;
    if (au.LoadHeaderBytes(bytes)) {
        au.Load(nullptr, eFileLoadFull);
        Exercise(au);
        // The peak table goes through a cache file and is read back into a
        // second object.
        const std::string cache = fuzz::Folder() + "/input.~pk";
        if (au.SavePickData(cache, 1)) {
            CAuFormat cached;
            if (cached.LoadHeaderBytes(bytes) && cached.LoadPickData(cache)) Exercise(cached);
        }
    }
    return 0;
}

// Loads arbitrary bytes as an MP3 file from memory (no file is written or
// opened per input), with its peak table, then decodes ranges of it through
// every reader and reads range views of it.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "caskel/MP3Format.h"
#include "platform/ui.h"

namespace {

// Records message boxes ("No header found!", file errors) instead of
// showing them; emptied for every input.
platform::RecordingUi& Ui() {
    static platform::RecordingUi ui;
    return ui;
}

void Exercise(CMP3Format& mp3) {
    std::vector<char> buf(8192);
    const int total = mp3.GetTotalBytes();
    for (int position : {0, 4, total / 2, total - 4, total * 2}) {
        mp3.LoadStreamDataGeneral(buf.data(), position, 4096);
        mp3.LoadStreamData(buf.data(), position, 4096, 0, 1);
        int mn, mx;
        mp3.GetMinMaxData(position & 1, position / 4, 300, mn, mx);
        mp3.GetMinMaxData(0, position / 4 + 10, 20, mn, mx);
    }
    CMP3Format head, tail, part;
    head.SplitCopy(&mp3, 10, 1);
    tail.SplitCopy(&mp3, 10, 0);
    part.Copy(&mp3, 5, 50);
    tail.LoadStreamDataGeneral(buf.data(), 0, 4096);
    int mn, mx;
    part.GetMinMaxData(1, 3, 100, mn, mx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Ui().boxes.clear();
    const std::span<const std::uint8_t> bytes(data, size);
    for (E_FilelodeType type : {eFileLoadNoPick, eFileLoadFull}) {
        CMP3Format mp3;
        if (mp3.LoadBytes(bytes, type)) Exercise(mp3);
    }
    return 0;
}

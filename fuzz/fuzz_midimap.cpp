// Reads arbitrary bytes as a MIDI-learn map file, applies every source to an engine, and checks
// that writing the map and reading it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "quillon/engine.h"
#include "quillon_plugin/midi_learn.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quillon::CQuillonEngine engine(1);
    quillon::CMidiLearnMap map;
    map.read(std::span(data, size));
    engine.setMidiLearnHook(&map);
    for (int cc = 0; cc < 128; ++cc)
        engine.handleMidiMessage(0xB0, static_cast<std::uint8_t>(cc),
                                 static_cast<std::uint8_t>(cc));
    engine.handleMidiMessage(0xD0, 90, 0);
    engine.handleMidiMessage(0xE0, 0, 0);
    engine.handleMidiMessage(0xE0, 127, 127);
    engine.setMidiLearnHook(nullptr);

    const std::vector<std::uint8_t> bytes = map.serialise();
    if (bytes.size() != quillon::CMidiLearnMap::kFileSize) std::abort();
    quillon::CMidiLearnMap again;
    again.read(bytes);
    if (again.serialise() != bytes) std::abort();
    return 0;
}

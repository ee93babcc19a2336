// Reads arbitrary bytes as a MIDI-learn map file, applies every source to an engine, and checks
// that writing the map and reading it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "quillon/engine.h"
#include "quillon_instrument/midi_learn.h"

namespace {

// The engine's controllers reach the map as the instrument passes them on.
struct CHook final : quillon::IMidiLearnHook {
    explicit CHook(quillon::CMidiLearnMap& map) : m_map(map) {}
    void sourceArrived(int source, float value, quillon::CQuillonEngine& engine) noexcept override {
        m_map.sourceArrived(
            source, value,
            [](void* user, int index, float v) noexcept {
                static_cast<quillon::CQuillonEngine*>(user)->setParameterAutomated(index, v);
            },
            &engine);
    }
    quillon::CMidiLearnMap& m_map;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quillon::CQuillonEngine engine(1);
    quillon::CMidiLearnMap map;
    map.read(std::span(data, size));
    CHook hook(map);
    engine.setMidiLearnHook(&hook);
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

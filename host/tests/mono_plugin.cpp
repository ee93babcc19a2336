// A one-output instrument for the host's tests, built like some outside
// ones: its only entry point is VSTPluginMain, it has no programs and no
// product string, and it keeps only the last event list it was given (each
// effProcessEvents replaces the notes waiting for the next block). Plays a
// constant 0.5 while a note is held.
#include "vst2/abi.h"

#include <cstring>

namespace {

using namespace vst2;

struct Mono {
    AEffect effect{};
    int waitingOns = 0, waitingOffs = 0; // from the last event list
    bool held = false;
};

std::intptr_t Dispatch(AEffect* e, std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr,
                       float) {
    Mono& m = *static_cast<Mono*>(e->object);
    switch (opcode) {
    case effClose:
        delete &m;
        return 0;
    case effProcessEvents: {
        m.waitingOns = m.waitingOffs = 0;
        const auto* list = static_cast<const VstEvents*>(ptr);
        for (int i = 0; list && i < list->numEvents; ++i) {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(list->events[i]);
            const int status = static_cast<unsigned char>(midi->midiData[0]) & 0xF0;
            const int velocity = midi->midiData[2]; // read as signed, as some do
            if (status == 0x90 && velocity > 0) ++m.waitingOns;
            if (status == 0x80 || (status == 0x90 && velocity <= 0)) ++m.waitingOffs;
        }
        return 1;
    }
    default:
        return 0;
    }
}

void Render(AEffect* e, float**, float** outputs, std::int32_t n) {
    Mono& m = *static_cast<Mono*>(e->object);
    if (m.waitingOns > 0) m.held = true;
    if (m.waitingOffs > 0) m.held = false;
    m.waitingOns = m.waitingOffs = 0;
    for (int i = 0; i < n; ++i)
        outputs[0][i] = m.held ? 0.5f : 0.0f;
}

} // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) {
    auto* m = new Mono;
    m->effect.magic = kEffectMagic;
    m->effect.dispatcher = &Dispatch;
    m->effect.processReplacing = &Render;
    m->effect.numOutputs = 1;
    m->effect.flags = effFlagsCanReplacing | effFlagsIsSynth;
    m->effect.object = m;
    return &m->effect;
}

// MIDI bytes from an input port, as the host receives them: each 8-byte record
// is (message kind, status, data 1, data 2, time in ms, frames the audio
// clock advanced). They go through the host's input procedure into its ring;
// every fourth record the pending events reach the instrument, which renders
// a block, as the audio callback would.
#include <cstdint>
#include <cstring>

#include "MidiEvents.h"
#include "fuzz_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quillon::CQuillonPlugin& plugin = fuzz::Plugin();
    static pellam::MidiEventRing ring;
    static pellam::PendingEvents pending;
    pellam::MidiClock clock;
    clock.ready = true;
    clock.samplesPerMs = 48.0f;
    std::int64_t counter = 0;
    float left[256], right[256];
    float* outputs[2] = {left, right};
    constexpr int kBlock = 256;
    for (std::size_t at = 0, n = 0; at + 8 <= size; at += 8, ++n) {
        const std::uint8_t* r = data + at;
        const unsigned message = r[0] & 1   ? pellam::MIM_DATA
                                 : r[0] & 2 ? pellam::MIM_MOREDATA
                                            : r[0];
        const std::uint32_t shortMessage = r[1] | r[2] << 8 | std::uint32_t(r[3]) << 16;
        const std::uint32_t timeMs = std::uint32_t(r[4] | r[5] << 8) * (r[0] >> 4 ? 4096u : 1u);
        pellam::MidiInput(message, shortMessage, timeMs, ring, clock, counter, kBlock);
        counter += r[6] | r[7] << 8;
        if (n % 4 == 3) {
            pellam::CollectPending(ring, pending);
            plugin.dispatcher(vst2::effProcessEvents, 0, 0, pending.AsVstEvents(), 0.0f);
            plugin.processReplacing(nullptr, outputs, kBlock);
        }
    }
    pellam::CollectPending(ring, pending);
    plugin.engine().reset();
    return 0;
}

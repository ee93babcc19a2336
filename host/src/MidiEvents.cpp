/*
 * Moves MIDI from the input procedure to the audio callback. MidiInput filters a short message,
 * turns its millisecond stamp into a frame within the block through MidiClock, and writes it to
 * the ring. Once a block, CollectPending points the pending list at every entry written since the
 * last call. The ring has one writer and one reader; write is published with release and read with
 * acquire.
 */
#include "MidiEvents.h"

#include <cstdio>
#include <cstdlib>

namespace pellam {

std::uint8_t InstrumentStatus(std::uint8_t status) {
    const auto kind = std::uint8_t(status & 0xF0);
    return kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xC0 || kind == 0xD0 ||
                   kind == 0xE0
               ? kind
               : 0;
}

bool MidiInput(unsigned message, std::uint32_t shortMessage, std::uint32_t timeMs,
               MidiEventRing& ring, MidiClock& clock, std::int64_t sampleCounter, int blockSize) {
    if (!clock.ready.load() || (message != MIM_DATA && message != MIM_MOREDATA)) return false;
    const std::uint8_t status = InstrumentStatus(std::uint8_t(shortMessage & 0xFF));
    if (status == 0) return false;
    // The stamp becomes sample frames: 1000 ms at 48 per ms is 48000. The first event sets offset
    // so that it lands at frame 0.
    const auto t = std::int64_t(double(timeMs) * double(clock.samplesPerMs.load()));
    if (!clock.firstEventSeen.load()) {
        clock.offset.store(std::int32_t(t - sampleCounter));
        clock.firstEventSeen.store(true);
    }
    std::int64_t delta = t - sampleCounter - clock.offset.load();
    // Late or early events are reported where a debugger would see them:
    // on standard error when PELLAM_DEBUG is set.
    static const bool debug = std::getenv("PELLAM_DEBUG") != nullptr;
    if (debug && (delta < 0 || delta > blockSize))
        std::fprintf(stderr, "%lld\n", static_cast<long long>(delta));
    // Events outside the block go to its last or first frame, and the clock
    // follows them.
    if (delta >= blockSize) {
        // With a block of 256 and a delta of 300, offset grows by 44 and the event goes to frame
        // 255; later events are then measured against the shifted clock.
        clock.offset.store(std::int32_t(clock.offset.load() + delta - blockSize));
        delta = blockSize - 1;
    }
    if (delta < 0) {
        clock.offset.store(std::int32_t(clock.offset.load() + delta));
        delta = 0;
    }
    const int w = ring.write.load(std::memory_order_relaxed);
    vst2::VstMidiEvent& e = ring.entries[std::size_t(w)];
    e = {};
    e.type = vst2::kVstMidiType;
    e.byteSize = sizeof(vst2::VstMidiEvent);
    e.deltaFrames = std::int32_t(delta); // never negative by now
    e.midiData[0] = char(status);
    e.midiData[1] = char(shortMessage >> 8 & 0xFF);
    e.midiData[2] = char(shortMessage >> 16 & 0xFF);
    ring.write.store(w + 1 == kRingSize ? 0 : w + 1, std::memory_order_release);
    return true;
}

void CollectPending(MidiEventRing& ring, PendingEvents& pending) {
    const int w = ring.write.load(std::memory_order_acquire);
    int r = ring.read.load(std::memory_order_relaxed);
    // The count wraps: write 3 and read 998 give 5. Equal indices mean empty, so the count never
    // exceeds 999, which is kMaxPendingEvents.
    int count = w - r;
    if (count < 0) count += kRingSize;
    pending.numEvents = count;
    for (int i = 0; i < count; ++i) {
        pending.events[i] = reinterpret_cast<vst2::VstEvent*>(&ring.entries[std::size_t(r)]);
        r = r + 1 == kRingSize ? 0 : r + 1;
    }
    ring.read.store(w, std::memory_order_relaxed);
}

} // namespace pellam

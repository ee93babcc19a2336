#pragma once
// MIDI between the input thread and the audio callback: a ring of 1000
// events with one writer and one reader, the clock that places events inside
// the audio block, and the per-block list of pending events.
#include <array>
#include <atomic>
#include <cstdint>

#include "vst2/abi.h"

namespace pellam {

constexpr int kRingSize = 1000;
constexpr int kMaxPendingEvents = 999;

struct MidiEventRing {
    std::array<vst2::VstMidiEvent, kRingSize> entries{};
    std::atomic<int> write{0}; // written by the input thread only
    std::atomic<int> read{0};  // written by the audio callback only
};

// Laid out as VstEvents with room for kMaxPendingEvents pointers.
struct PendingEvents {
    std::int32_t numEvents = 0;
    std::intptr_t reserved = 0;
    vst2::VstEvent* events[kMaxPendingEvents] = {};
    vst2::VstEvents* AsVstEvents() { return reinterpret_cast<vst2::VstEvents*>(this); }
};

struct MidiClock {
    std::atomic<bool> ready{false};          // input accepted once the plug-in is set up
    std::atomic<bool> firstEventSeen{false}; // cleared at every driver start
    std::atomic<std::int32_t> offset{0};     // MIDI time stamps to the sample counter
    std::atomic<float> samplesPerMs{0.0f};   // 48 from the first driver start on
};

// Windows' MIDI input message codes, as the input procedure receives them.
constexpr unsigned MIM_DATA = 0x3C3;
constexpr unsigned MIM_MOREDATA = 0x3CC;

// The MIDI input procedure: a short message (status, data 1, data 2 in its
// low three bytes) stamped `timeMs` after the port started. Every channel
// becomes channel 1; only note off/on, controllers, program change, channel
// pressure and pitch bend pass. Returns true when the event entered the ring.
bool MidiInput(unsigned message, std::uint32_t shortMessage, std::uint32_t timeMs,
               MidiEventRing& ring, MidiClock& clock, std::int64_t sampleCounter, int blockSize);

// The status a message from a MIDI input keeps: its kind on channel 1, or 0
// for a message the instrument is not sent (everything but note off/on,
// controllers, program change, channel pressure and pitch bend).
std::uint8_t InstrumentStatus(std::uint8_t status);

// Takes every event written since the last block (the audio callback).
void CollectPending(MidiEventRing& ring, PendingEvents& pending);

} // namespace pellam

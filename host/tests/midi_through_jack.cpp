// A MIDI port of a real MIDI system: a JACK client sends a note on channel 10
// and the host's port hands it to the input procedure, which puts it on
// channel 1 into the ring. Run by scripts/with-jack.
#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "MidiEvents.h"
#include "MidiPort.h"

using namespace pellam;

int main() {
    RtMidiOut sender(RtMidi::UNIX_JACK, "keyboard-test");
    sender.openVirtualPort("keys");
    // The pause gives the JACK server time to register the virtual port before MidiPort lists the
    // ports.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    MidiPort port;
    const auto names = port.PortNames();
    int index = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find("keyboard-test") != std::string::npos) index = int(i);
    if (index < 0) {
        std::fprintf(stderr, "midi_through_jack: the sending port is not listed\n");
        return 1;
    }
    MidiEventRing ring;
    MidiClock clock;
    // MidiInput drops every message until the clock is ready; 48 samples per ms corresponds to
    // 48000 Hz.
    clock.ready = true;
    clock.samplesPerMs = 48.0f;
    std::atomic<int> received{0};
    if (!port.Open(index, [&](unsigned message, std::uint32_t data, std::uint32_t ms) {
            // The callback counts only the messages that MidiInput places in the ring, so the
            // dropped aftertouch never counts and the wait below ends at 2.
            if (MidiInput(message, data, ms, ring, clock, 0, 256)) ++received;
        })) {
        std::fprintf(stderr, "midi_through_jack: the port did not open\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<unsigned char> noteOn = {0x99, 60, 100}, pressure = {0xA9, 60, 50},
                                     noteOff = {0x89, 60, 0};
    sender.sendMessage(&noteOn);
    sender.sendMessage(&pressure); // dropped
    sender.sendMessage(&noteOff);
    // The loop waits at most 100 × 10 ms = 1 s for both events.
    for (int i = 0; i < 100 && received.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    port.Close();
    PendingEvents pending;
    CollectPending(ring, pending);
    std::printf("midi_through_jack: %d events from \"%s\"\n", pending.numEvents,
                names[std::size_t(index)].c_str());
    // Only the note-on and note-off are expected, because polyphonic aftertouch is filtered out.
    if (pending.numEvents != 2) return 1;
    const auto* on = reinterpret_cast<const vst2::VstMidiEvent*>(pending.events[0]);
    const auto* off = reinterpret_cast<const vst2::VstMidiEvent*>(pending.events[1]);
    // The uint8_t cast is needed because midiData holds chars, and 0x90 would not compare equal if
    // char is signed; channel 10 (0x99, 0x89) must come out as channel 1 (0x90, 0x80).
    if (std::uint8_t(on->midiData[0]) != 0x90 || on->midiData[1] != 60 || on->midiData[2] != 100 ||
        std::uint8_t(off->midiData[0]) != 0x80) {
        std::fprintf(stderr, "midi_through_jack: wrong events\n");
        return 1;
    }
    return 0;
}

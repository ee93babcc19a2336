#pragma once
// What the host does for the audio engine: MIDI clock and recorder rate on a
// driver start, the plug-in's rate and block size after it, and in each block
// the pending MIDI events, the plug-in's render and the recording. A
// sequence of timed events (a MIDI file) may be played in place of a port.
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "MidiEvents.h"
#include "PluginHost.h"
#include "WavRecorder.h"
#include "asio_engine.h"
#include "platform/spsc_ring.h"

namespace pellam {

// Events at sample frames from the driver's start, played in order; then the
// sound's tail until it falls silent (or kMaxTail seconds have passed).
struct MidiSequence {
    struct Event {
        std::int64_t frame;
        std::uint8_t bytes[3];
    };
    std::vector<Event> events; // sorted by frame
    std::size_t next = 0;
    std::int64_t position = 0;     // frames played
    std::int64_t tail = 0;         // frames played after the last event
    std::int64_t silent = 0;       // frames of silence at the end of the tail
    std::atomic<bool> done{false}; // the tail has ended
    std::vector<vst2::VstMidiEvent> eventSlots;
};

class HostAudio : public AsioHostClient {
public:
    explicit HostAudio(PluginHost& plugin) : m_plugin(plugin) {}

    void DriverStarting(double recorderRate, int framesPerMillisecond) override;
    void DriverStarted(float pluginRate, int blockSize) override;
    void CollectEvents(const AsioMidiEvent* driverEvents, int count) override;
    void RunPlugin(float* const* inputs, float* const* outputs, int n) override;

    // Switches recording off and closes the file once the audio callback is
    // no longer writing to it; false when the file could not be completed.
    bool EndRecording();
    // A message from the computer keyboard (the user-interface thread). While
    // the driver runs it joins the next block's events, at its start, as an
    // instrument expects its events from the audio thread just before the
    // block (some keep only the last list they were given); otherwise it is
    // sent to the instrument at once.
    void SendKeyboardMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    // Plays `sequence` from the next block on (set before the driver starts).
    void Play(MidiSequence* sequence) {
        sequence->eventSlots.resize(kMaxPendingEvents);
        m_sequence = sequence;
    }

    // The events the next render passes to the instrument.
    const PendingEvents& Pending() const { return m_pending; }

    MidiEventRing ring;
    MidiClock clock;
    WavRecorder recorder;
    std::atomic<int> recordingMode{0}; // 0 off, 1 16-bit, 2 32-bit float
    std::atomic<int> recordSampleRate{0};

private:
    void TakeSequenceEvents(int n);
    void FollowTail(const float* const* outputs, int n);

    struct KeyMessage {
        std::uint8_t bytes[3];
    };
    static constexpr std::size_t kKeyboardSlots = 256;

    PluginHost& m_plugin;
    PendingEvents m_pending;
    platform::SpscRing<KeyMessage, kKeyboardSlots> m_keyboard;
    std::array<vst2::VstMidiEvent, kKeyboardSlots> m_keyboardEvents{};     // the callback's
    std::array<vst2::VstMidiEvent, kMaxDriverMidiEvents> m_driverEvents{}; // the callback's
    MidiSequence* m_sequence = nullptr;
    float m_nRate = 48000.0f;
    std::atomic<bool> m_bWriting{false}; // the callback is between its mode check and its write
};

} // namespace pellam

#pragma once
// What the host does for the audio engine: MIDI clock and recorder rate on a
// driver start, the plug-in's rate and block size after it, and in each block
// the pending MIDI events, the plug-in's render and the recording.
#include <atomic>

#include "MidiEvents.h"
#include "PluginHost.h"
#include "WavRecorder.h"
#include "asio_engine.h"

namespace pellam {

class HostAudio : public AsioHostClient {
public:
    explicit HostAudio(PluginHost& plugin) : m_plugin(plugin) {}

    void DriverStarting(double recorderRate, int framesPerMillisecond) override;
    void DriverStarted(float pluginRate, int blockSize) override;
    void CollectEvents() override;
    void RunPlugin(float* const* inputs, float* const* outputs, int n) override;

    // Switches recording off and closes the file once the audio callback is
    // no longer writing to it.
    void EndRecording();

    MidiEventRing ring;
    MidiClock clock;
    WavRecorder recorder;
    std::atomic<int> recordingMode{0}; // 0 off, 1 16-bit, 2 32-bit float
    std::atomic<int> recordSampleRate{0};

private:
    PluginHost& m_plugin;
    PendingEvents m_pending;
    std::atomic<bool> m_bWriting{false}; // the callback is between its mode check and its write
};

} // namespace pellam

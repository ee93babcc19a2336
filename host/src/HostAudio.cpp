#include "HostAudio.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace pellam {

namespace {

constexpr float kSilence = 1e-5f;      // -100 dBFS
constexpr double kSilentSeconds = 0.5; // of silence end a sequence's tail
constexpr double kMaxTailSeconds = 20.0;

} // namespace

void HostAudio::DriverStarting(double recorderRate, int framesPerMillisecond) {
    recordSampleRate.store(int(recorderRate));
    clock.samplesPerMs.store(float(framesPerMillisecond));
}

void HostAudio::DriverStarted(float pluginRate, int blockSize) {
    clock.firstEventSeen.store(false);
    m_nRate = pluginRate > 0 ? pluginRate : 48000.0f;
    if (!m_plugin.Effect()) return;
    // Rate and block size change while the instrument is suspended, as the
    // interface asks; some instruments rebuild their engine on either.
    m_plugin.Dispatch(vst2::effMainsChanged, 0, 0);
    m_plugin.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, pluginRate);
    m_plugin.Dispatch(vst2::effSetBlockSize, 0, blockSize);
    m_plugin.Dispatch(vst2::effMainsChanged, 0, 1);
}

void HostAudio::CollectEvents(const AsioMidiEvent* driverEvents, int count) {
    CollectPending(ring, m_pending);
    KeyMessage key;
    std::size_t slot = 0;
    while (m_pending.numEvents < kMaxPendingEvents && slot < kKeyboardSlots &&
           m_keyboard.Pop(key)) {
        vst2::VstMidiEvent& v = m_keyboardEvents[slot++];
        v = {};
        v.type = vst2::kVstMidiType;
        v.byteSize = sizeof(vst2::VstMidiEvent);
        for (int i = 0; i < 3; ++i)
            v.midiData[i] = char(key.bytes[i]);
        m_pending.events[m_pending.numEvents++] = reinterpret_cast<vst2::VstEvent*>(&v);
    }
    // The driver's own MIDI input, at the frames the events arrived in the
    // block; filtered as the input procedure filters a port's messages.
    if (!clock.ready.load(std::memory_order_relaxed)) return;
    for (int i = 0;
         i < count && i < kMaxDriverMidiEvents && m_pending.numEvents < kMaxPendingEvents; ++i) {
        const AsioMidiEvent& d = driverEvents[i];
        const std::uint8_t status = InstrumentStatus(d.data[0]);
        if (status == 0) continue;
        vst2::VstMidiEvent& v = m_driverEvents[std::size_t(i)];
        v = {};
        v.type = vst2::kVstMidiType;
        v.byteSize = sizeof(vst2::VstMidiEvent);
        v.deltaFrames = std::max(0, d.frame);
        v.midiData[0] = char(status);
        v.midiData[1] = char(d.size > 1 ? d.data[1] & 0x7F : 0);
        v.midiData[2] = char(d.size > 2 ? d.data[2] & 0x7F : 0);
        m_pending.events[m_pending.numEvents++] = reinterpret_cast<vst2::VstEvent*>(&v);
    }
}

void HostAudio::SendKeyboardMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const AsioHostValues& host = GetAsioEngine().host;
    if (host.driverStarted.load() && host.running.load() &&
        m_keyboard.Push(KeyMessage{{status, data1, data2}}))
        return;
    m_plugin.SendMidi(status, data1, data2);
}

void HostAudio::TakeSequenceEvents(int n) {
    MidiSequence& s = *m_sequence;
    if (s.eventSlots.size() < std::size_t(kMaxPendingEvents)) return; // not prepared
    const std::int64_t end = s.position + n;
    std::size_t slot = 0;
    // Events beyond what one block can take wait for the next block.
    while (s.next < s.events.size() && s.events[s.next].frame < end &&
           m_pending.numEvents < kMaxPendingEvents) {
        const MidiSequence::Event& e = s.events[s.next++];
        vst2::VstMidiEvent& v = s.eventSlots[slot++];
        v = {};
        v.type = vst2::kVstMidiType;
        v.byteSize = sizeof(vst2::VstMidiEvent);
        v.deltaFrames = std::int32_t(std::clamp<std::int64_t>(e.frame - s.position, 0, n - 1));
        for (int i = 0; i < 3; ++i)
            v.midiData[i] = char(e.bytes[i]);
        m_pending.events[m_pending.numEvents++] = reinterpret_cast<vst2::VstEvent*>(&v);
    }
    s.position = end;
}

void HostAudio::FollowTail(const float* const* outputs, int n) {
    MidiSequence& s = *m_sequence;
    if (s.next < s.events.size() || s.done.load(std::memory_order_relaxed)) return;
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(outputs[c][i]));
    s.tail += n;
    s.silent = peak < kSilence ? s.silent + n : 0;
    if (s.silent >= std::int64_t(kSilentSeconds * m_nRate) ||
        s.tail >= std::int64_t(kMaxTailSeconds * m_nRate))
        s.done.store(true, std::memory_order_release);
}

void HostAudio::RunPlugin(float* const* inputs, float* const* outputs, int n) {
    if (!m_plugin.Effect()) return;
    // The sequence moves on only with blocks the instrument plays; once its
    // tail has ended nothing more is recorded, however soon the caller stops.
    if (m_sequence && m_sequence->done.load(std::memory_order_relaxed)) return;
    if (m_sequence) TakeSequenceEvents(n);
    m_plugin.Process(m_pending.AsVstEvents(), inputs, outputs, n);
    m_bWriting.store(true);
    if (recordingMode.load() != 0) recorder.Write(outputs[0], outputs[1], n);
    m_bWriting.store(false);
    if (m_sequence) FollowTail(outputs, n);
}

bool HostAudio::EndRecording() {
    // Both flags are sequentially consistent: either the callback sees the
    // mode off, or this thread sees it writing and waits.
    recordingMode.store(0);
    while (m_bWriting.load())
        std::this_thread::yield();
    return recorder.Close();
}

} // namespace pellam

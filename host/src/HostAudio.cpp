#include "HostAudio.h"

#include <thread>

namespace pellam {

void HostAudio::DriverStarting(double recorderRate, int framesPerMillisecond) {
    recordSampleRate.store(int(recorderRate));
    clock.samplesPerMs.store(float(framesPerMillisecond));
}

void HostAudio::DriverStarted(float pluginRate, int blockSize) {
    clock.firstEventSeen.store(false);
    if (!m_plugin.Effect()) return;
    m_plugin.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, pluginRate);
    m_plugin.Dispatch(vst2::effSetBlockSize, 0, blockSize);
}

void HostAudio::CollectEvents() {
    CollectPending(ring, m_pending);
}

void HostAudio::RunPlugin(float* const* inputs, float* const* outputs, int n) {
    vst2::AEffect* effect = m_plugin.Effect();
    if (!effect) return;
    effect->dispatcher(effect, vst2::effProcessEvents, 0, 0, m_pending.AsVstEvents(), 0.0f);
    effect->processReplacing(effect, const_cast<float**>(inputs), const_cast<float**>(outputs), n);
    m_bWriting.store(true);
    if (recordingMode.load() != 0) recorder.Write(outputs[0], outputs[1], n);
    m_bWriting.store(false);
}

void HostAudio::EndRecording() {
    // Both flags are sequentially consistent: either the callback sees the
    // mode off, or this thread sees it writing and waits.
    recordingMode.store(0);
    while (m_bWriting.load())
        std::this_thread::yield();
    recorder.Close();
}

} // namespace pellam

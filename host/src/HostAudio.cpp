#include "HostAudio.h"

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
    if (recordingMode.load(std::memory_order_acquire) != 0)
        recorder.Write(outputs[0], outputs[1], n);
}

} // namespace pellam

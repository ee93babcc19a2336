#pragma once
// Opens RtAudio on the first audio system that has devices, in RtAudio's own
// order (JACK, PulseAudio, ALSA ...). RtAudio's default constructor probes
// every system before its warnings can be turned off, so each start without a
// sound server printed a screen of them; here each system is opened by name
// and warned about only when `verbose`.
#include <rtaudio/RtAudio.h>

#include <memory>
#include <vector>

namespace platform {

inline std::unique_ptr<RtAudio> OpenRtAudio(bool verbose) {
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    std::unique_ptr<RtAudio> first;
    for (const RtAudio::Api api : apis) {
        if (api == RtAudio::RTAUDIO_DUMMY) continue;
        auto audio = std::make_unique<RtAudio>(api);
        audio->showWarnings(verbose);
        if (audio->getDeviceCount() > 0) return audio;
        if (!first) first = std::move(audio);
    }
    if (!first) {
        first = std::make_unique<RtAudio>(RtAudio::RTAUDIO_DUMMY);
        first->showWarnings(verbose);
    }
    return first;
}

} // namespace platform

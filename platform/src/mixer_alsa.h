#pragma once
// The system's mixers through ALSA's simple mixer interface: one device per
// sound card that has a "Master" element.
#include <memory>
#include <vector>

#include "platform/mixer.h"

namespace platform {

std::vector<std::shared_ptr<MixerDevice>> AlsaMixerDevices();

} // namespace platform

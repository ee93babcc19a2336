/*
 * Sets the PulseAudio icon-name property through the environment, keeping any value already set.
 */
#include "platform/qt/sound_identity.h"

#include <cstdlib>

namespace platform::qt {

void SetSoundIdentity(const char* iconName) {
    ::setenv("PULSE_PROP_application.icon_name", iconName, 0);
}

} // namespace platform::qt

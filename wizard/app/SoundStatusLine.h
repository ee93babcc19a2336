#pragma once
// The line on Orvane's windows that says when nothing can be heard (a sound
// server that went away, no sound device at all): along the bottom of the
// page area, above the pages.
#include <QRect>

#include "platform/qt/sound_status_label.h"

platform::qt::SoundStatusLabel* AddSoundStatus(QWidget* window, const QRect& pageArea);

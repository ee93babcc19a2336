/*
 * Creates the sound status label two text lines tall plus 10 pixels, inset 8 pixels inside the
 * page area's bottom edge, and raises it above the pages.
 */
#include "SoundStatusLine.h"

platform::qt::SoundStatusLabel* AddSoundStatus(QWidget* window, const QRect& pageArea) {
    auto* line = new platform::qt::SoundStatusLabel(window);
    const int height = 2 * line->fontMetrics().height() + 10;
    line->setGeometry(pageArea.left() + 8, pageArea.bottom() - 8 - height, pageArea.width() - 16,
                      height);
    line->raise();
    return line;
}

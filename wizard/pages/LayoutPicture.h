#pragma once
// The pictures of the hardware pages: a listener seen from above with the
// loudspeakers (or headphones) of one hardware choice around it.
#include <QPainter>
#include <QRect>

// hardware: 0 headphone, 2 two speakers, 4 four channels, 5 5.1 channels.
void DrawSpeakerLayout(QPainter& painter, const QRect& area, int hardware);

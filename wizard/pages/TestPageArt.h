#pragma once
// Pictures of the speaker and headphone test pages, painted with QPainter:
// loudspeakers, headphone cups, the listener, a monitor, sound waves, and
// the 3D test's still picture and animation strip.
#include <QPainter>
#include <QRectF>
#include <QString>

namespace test_art {

inline const QColor kInk(0x1A, 0x57, 0x88);  // text and outlines
inline const QColor kGlow(0xF0, 0x98, 0x28); // a sounding icon

// Frames of a sounding icon's animation (its waves grow, then start again).
constexpr int kIconFrames = 3;

// Heading and one line of hint at the top of a page.
void DrawHeading(QPainter& p, const QRect& page, const QString& title, const QString& hint);

// A loudspeaker box in r; lit draws it sounding, with `frame` of its waves
// towards `towards` (a point the sound travels to).
void DrawSpeaker(QPainter& p, const QRectF& r, const QString& label, bool lit, int frame,
                 QPointF towards);
// A headphone ear cup in r marked with `letter`, opening to the right when
// facingRight, else to the left.
void DrawHeadphoneCup(QPainter& p, const QRectF& r, const QString& letter, bool facingRight,
                      bool lit, int frame);
// Arcs of sound from origin in the direction of `angle` degrees (0 right,
// 90 down), `count` of them, 60 degrees wide.
void DrawWaves(QPainter& p, QPointF origin, double angle, double spacing, int count,
               const QColor& colour);

// The listener seen from behind, head in r: their left is the picture's
// left, as it is for a user facing the screen.
void DrawListenerBack(QPainter& p, const QRectF& r);
// The listener seen from above (nose to the top).
void DrawListenerTop(QPainter& p, QPointF centre, double radius);
// A monitor in r; builtIn draws small speaker grilles in its frame.
void DrawMonitor(QPainter& p, const QRectF& r, bool builtIn);

// The 3D test: the still picture (197 x 160) and frame 0..5 of the strip
// (197 x 80, the lower half of the still picture while the sound moves).
constexpr int kStripFrames = 6;
void DrawSound3DStill(QPainter& p, QPoint at, bool internalSpeakers);
void DrawSound3DFrame(QPainter& p, QPoint at, int frame);

} // namespace test_art

#pragma once
// The program icon, painted at run time: a listener's head seen from above
// with a sound source beside it and its waves reaching the head.
#include <QIcon>
#include <QImage>

// The icon at one size (square, in pixels).
QImage PaintVentrelIcon(int size);
// The icon at the sizes desktops ask for.
QIcon VentrelIcon();

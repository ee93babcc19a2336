#pragma once
// Windows laid out in fixed pixels over pictures of their own (the wizard's
// pages, the placement dialog): their text must stay dark on their light
// paper whatever palette the desktop sets, and no larger than the layout
// has room for whatever font size the desktop asks.
#include <QPalette>

class QWidget;

namespace platform::qt {

// Dark text on light window, field and button colours, for every colour
// group; disabled text stays readable grey.
QPalette LightPalette();
// Gives widget and its children LightPalette().
void UseLightPalette(QWidget* widget);

// The largest font, in points, the fixed layouts have room for.
inline constexpr double kFixedLayoutMaxPoints = 9.0;
// Gives widget (and so its children) the desktop's font, made no larger
// than maxPoints.
void CapFontSize(QWidget* widget, double maxPoints = kFixedLayoutMaxPoints);

// WCAG contrast ratio of two colours: 1 (same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

} // namespace platform::qt

#pragma once
// Windows laid out in fixed pixels over pictures of their own (the wizard's
// pages, the placement dialog): their text must stay dark on their light
// paper whatever palette the desktop sets, and no larger than the layout
// has room for whatever font size the desktop asks.
#include <QPalette>
#include <QString>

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

// The largest desktop font, in points, the fixed layouts try to follow.
inline constexpr double kFixedLayoutFollowPoints = 12.0;
// Whether every text control under widget (labels, buttons, group titles,
// fields) has room for its text in the rectangle it was given.
bool TextFits(const QWidget* widget);
// The first control under widget whose text has no room, in a few words
// (its class, text and size); empty when all fit.
QString TextMisfit(const QWidget* widget);
// Each time widget is shown: its text (and every font a child set for
// itself, in proportion) takes the desktop's font size, up to maxPoints, or
// the largest size from the capped one up at which TextFits still holds.
// Call after CapFontSize, so the layout is made at the size it was drawn for.
void FollowDesktopFont(QWidget* widget, double maxPoints = kFixedLayoutFollowPoints);

// WCAG contrast ratio of two colours: 1 (same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

} // namespace platform::qt

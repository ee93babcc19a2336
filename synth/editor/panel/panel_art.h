#pragma once
// The panel's pictures, drawn with Cairo when a panel is made: the background with its labelled
// sections and the keyboard, two knob film strips of 61 frames 37 × 45, and the two-frame strips
// of the on/off buttons, the switches and the program step buttons.
#include "panel/panel_layout.h"
#include "toolkit/cairo_ptr.h"

#include <array>

namespace quillon::editor {

struct CPanelArt {
    ui::CSharedSurface m_background;               // 682 × 463
    std::array<ui::CSharedSurface, 2> m_knobStrip; // 37 × 2745 each
    ui::CSharedSurface m_button;                   // 22 × 24: off, on
    ui::CSharedSurface m_switch;                   // 26 × 26: left, right
    ui::CSharedSurface m_previous;                 // 15 × 34: resting, pressed
    ui::CSharedSurface m_next;
};

// scale: pixels per panel unit (2 on a screen of twice the usual density).
CPanelArt drawPanelArt(double scale = 1.0);

// Captions under the controls are drawn at 8.5 px, or smaller down to 8 px (the smallest size
// that stays legible) when they would be wider than their column.
inline constexpr double kCaptionSize = 8.5;
inline constexpr double kMinCaptionSize = 8.0;
// The size a caption is drawn at within maxWidth pixels; leaves that font set on cr.
double fitCaption(cairo_t* cr, const char* text, double maxWidth);
// Width in pixels a control's caption may take.
double captionWidth(const CControlPlace& place);

} // namespace quillon::editor

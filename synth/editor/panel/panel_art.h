#pragma once
// The panel's pictures, drawn with Cairo when a panel is made: the background with its labelled
// sections and the keyboard, two knob film strips of 61 frames 37 × 45, and the two-frame strips
// of the on/off buttons, the switches and the program step buttons.
#include "toolkit/cairo_ptr.h"

#include <array>

namespace quillon::editor {

struct CPanelArt {
    ui::CSharedSurface m_background;               // 682 × 435
    std::array<ui::CSharedSurface, 2> m_knobStrip; // 37 × 2745 each
    ui::CSharedSurface m_button;                   // 22 × 24: off, on
    ui::CSharedSurface m_switch;                   // 26 × 26: left, right
    ui::CSharedSurface m_previous;                 // 15 × 34: resting, pressed
    ui::CSharedSurface m_next;
};

CPanelArt drawPanelArt();

} // namespace quillon::editor

#pragma once
// Input as plain structs: the X11 window translates its events into these, and tests build them
// directly to drive a frame without a display.
#include <string>

namespace quillon::ui {

enum Modifier : unsigned {
    kModShift = 1u,
    kModControl = 2u,
    kModAlt = 4u,
};

// The wheel turns as presses of two buttons of its own.
enum class EButton { Left, Middle, Right, WheelUp, WheelDown };

struct CMouseEvent {
    enum EKind { Down, Move, Up };
    EKind m_kind = Down;
    double m_x = 0.0; // pixels from the frame's top-left corner
    double m_y = 0.0;
    EButton m_button = EButton::Left;
    unsigned m_modifiers = 0; // Modifier bits
};

struct CKeyEvent {
    enum EKey {
        Text,
        Enter,
        Escape,
        Backspace,
        Delete,
        Left,
        Right,
        Home,
        End,
        Up,
        Down,
        PageUp,
        PageDown,
        Menu, // the Menu key or F10: opens the panel's menu
    };
    EKey m_key = Text;
    std::string m_text; // UTF-8, for Text
    unsigned m_modifiers = 0;
};

struct CRect {
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    bool contains(double px, double py) const noexcept {
        return px >= x && py >= y && px < x + w && py < y + h;
    }
    double right() const noexcept { return x + w; }
    double bottom() const noexcept { return y + h; }
    double centreX() const noexcept { return x + w / 2; }
    double centreY() const noexcept { return y + h / 2; }
};

} // namespace quillon::ui

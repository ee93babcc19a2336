#pragma once
// The editing state of a one-line text box: text, caret and a length limit (in bytes; the texts
// edited here are names, kept to printable ASCII).
#include "toolkit/events.h"

#include <cairo.h>

#include <cstddef>
#include <string>

namespace quillon::ui {

class CTextEdit {
public:
    explicit CTextEdit(std::size_t maxLength = 255) : m_nMaxLength(maxLength) {}

    const std::string& text() const noexcept { return m_text; }
    void setText(std::string text);
    std::size_t caret() const noexcept { return m_nCaret; }
    // Applies an editing key (text, Backspace, Delete, Left, Right, Home, End); false for others.
    bool key(const CKeyEvent& event);
    // Draws the text in box with the caret when shown; font and colour come from cr.
    void paint(cairo_t* cr, double x, double baseline, bool showCaret) const;

private:
    std::string m_text;
    std::size_t m_nCaret = 0;
    std::size_t m_nMaxLength;
};

} // namespace quillon::ui

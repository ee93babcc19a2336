#pragma once
// Text drawing with Cairo's simple font interface: one sans family, measured and placed in pixels.
#include <cairo.h>

#include <string>
#include <string_view>

namespace quillon::ui {

inline constexpr const char* kFontFamily = "DejaVu Sans";
inline constexpr const char* kCondensedFamily = "DejaVu Sans Condensed";

enum class EAlign { Left, Centre, Right };

void setFont(cairo_t* cr, double size, bool bold = false, bool condensed = false);
// Width in pixels of text in the font currently set on cr.
double textWidth(cairo_t* cr, std::string_view text);
// Draws text with its baseline at y, aligned around x.
void drawText(cairo_t* cr, std::string_view text, double x, double y, EAlign align = EAlign::Left);
// A menu caption without its mnemonic markers: "&Load" shows as "Load", "&&" as "&".
std::string withoutMnemonics(std::string_view caption);

} // namespace quillon::ui

#pragma once
// Text drawing with Cairo's simple font interface: one sans family, measured and placed in pixels.
#include <cairo.h>

#include <string>
#include <string_view>

namespace quillon::ui {

inline constexpr const char* kFontFamily = "DejaVu Sans";
inline constexpr const char* kCondensedFamily = "DejaVu Sans Condensed";

enum class EAlign { Left, Centre, Right };

// text as Cairo can take it: UTF-8 unchanged, anything else read byte by byte as Latin-1
// (Cairo draws nothing more on a context that was given bytes that are not UTF-8).
std::string displayText(std::string_view text);

void setFont(cairo_t* cr, double size, bool bold = false, bool condensed = false);
// Width in pixels of text in the font currently set on cr. Both take any bytes (displayText).
double textWidth(cairo_t* cr, std::string_view text);
// Draws text with its baseline at y, aligned around x.
void drawText(cairo_t* cr, std::string_view text, double x, double y, EAlign align = EAlign::Left);
// A menu caption without its mnemonic markers: "&Load" shows as "Load", "&&" as "&".
std::string withoutMnemonics(std::string_view caption);

} // namespace quillon::ui

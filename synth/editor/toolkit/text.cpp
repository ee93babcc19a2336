#include "toolkit/text.h"

namespace quillon::ui {

void setFont(cairo_t* cr, double size, bool bold, bool condensed) {
    cairo_select_font_face(cr, condensed ? kCondensedFamily : kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, std::string_view text) {
    const std::string s(text);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

void drawText(cairo_t* cr, std::string_view text, double x, double y, EAlign align) {
    const std::string s(text);
    const double w = textWidth(cr, s);
    if (align == EAlign::Centre) x -= w / 2;
    if (align == EAlign::Right) x -= w;
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
}

std::string withoutMnemonics(std::string_view caption) {
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

} // namespace quillon::ui

#include "toolkit/text.h"

namespace quillon::ui {

namespace {

// The next code point of valid UTF-8 at text[i] (advancing i), as Cairo decodes it: shortest
// form only, no surrogates and no non-characters. -1 when the bytes there are not such UTF-8.
long nextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    long c;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
    } else {
        return -1;
    }
    if (i + length > text.size()) return -1;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return -1;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    const std::size_t shortest = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const bool valid = c < 0x110000 && (c & 0xFFFFF800) != 0xD800 && (c < 0xFDD0 || c > 0xFDEF) &&
                       (c & 0xFFFE) != 0xFFFE;
    if (length != shortest || !valid) return -1;
    i += length;
    return c;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (nextCodePoint(text, i) < 0) return false;
    return true;
}

} // namespace

std::string displayText(std::string_view text) {
    if (isUtf8(text)) return std::string(text);
    // Names from program files and banks of the old 8-bit world: each byte is a Latin-1
    // character, and bytes without a printable one show as '?'.
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b < 0x7F) {
            out += ch;
        } else if (b >= 0xA0) {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

void setFont(cairo_t* cr, double size, bool bold, bool condensed) {
    cairo_select_font_face(cr, condensed ? kCondensedFamily : kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double textWidth(cairo_t* cr, std::string_view text) {
    const std::string s = displayText(text);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

void drawText(cairo_t* cr, std::string_view text, double x, double y, EAlign align) {
    const std::string s = displayText(text);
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

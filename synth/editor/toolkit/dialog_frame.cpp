/*
 * Draws the common look of the modal dialogs with Cairo. A translucent black wash covers the whole
 * panel, then comes a light box with a one-unit border and a blue title bar. Push buttons get a
 * grey fill, a darker outline and a centred caption.
 */
#include "toolkit/dialog_frame.h"

#include "toolkit/text.h"

namespace quillon::ui {

void paintDialogFrame(cairo_t* cr, const CRect& panel, const CRect& box, std::string_view title) {
    cairo_rectangle(cr, 0, 0, panel.w, panel.h);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_set_source_rgb(cr, 0.93, 0.92, 0.89);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, kDialogTitleHeight);
    cairo_set_source_rgb(cr, 0.18, 0.36, 0.62);
    cairo_fill(cr);
    setFont(cr, 11.5, true);
    cairo_set_source_rgb(cr, 1, 1, 1);
    drawText(cr, title, box.x + 8, box.y + 15);
}

void paintDialogButton(cairo_t* cr, const CRect& r, std::string_view caption) {
    // The half-unit offset and the one unit taken off the size place the one-unit outline on whole
    // pixels inside r.
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1);
    cairo_set_source_rgb(cr, 0.86, 0.85, 0.82);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    drawText(cr, caption, r.centreX(), r.bottom() - 6, EAlign::Centre);
}

} // namespace quillon::ui

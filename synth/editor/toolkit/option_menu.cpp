/*
 * Shows the item name picked by the control's value and, on a left click, opens a pop-up menu of
 * all items with the current one checked. Choosing an item stores index × m_step as one edit, and
 * currentItem reads the index back as value × m_scale, truncated. For example, with m_step 0.25
 * and m_scale 4, item 3 stores 0.75 and reads back 3.
 */
#include "toolkit/option_menu.h"

#include "toolkit/frame.h"
#include "toolkit/popup_menu.h"
#include "toolkit/text.h"

#include <algorithm>

namespace quillon::ui {

COptionMenu::COptionMenu(const CRect& rect, int tag, std::vector<std::string> items, double step,
                         double scale, IControlListener* listener)
    : CControl(rect, tag, listener), m_items(std::move(items)), m_step(step), m_scale(scale) {}

int COptionMenu::currentItem() const noexcept {
    const int item = static_cast<int>(m_scale * value()); // truncates toward zero
    // The result is held to valid indices; a value of 1.0 with m_scale 4 gives 4, which clamps to
    // 3.
    return std::clamp(item, 0, static_cast<int>(m_items.size()) - 1);
}

void COptionMenu::choose(int item) {
    beginEdit();
    setValue(static_cast<float>(item * m_step));
    changed();
    endEdit();
}

bool COptionMenu::onMouseDown(const CMouseEvent& event) {
    if (event.m_button != EButton::Left || !frame()) return false;
    std::vector<CMenuItem> list;
    for (std::size_t i = 0; i < m_items.size(); ++i)
        list.push_back(
            {m_items[i], static_cast<int>(i), static_cast<int>(i) == currentItem(), false, {}});
    // The menu opens below the control's left edge, and the picked id is the item's index, which
    // goes to choose.
    frame()->openOverlay(std::make_unique<CPopupMenu>(frame()->bounds(), std::move(list), m_rect.x,
                                                      m_rect.bottom(),
                                                      [this](int id) { choose(id); }));
    // Returning false keeps the frame from capturing this control; the overlay now takes all
    // events.
    return false;
}

void COptionMenu::paint(cairo_t* cr) {
    const CRect& r = m_rect;
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1);
    cairo_set_source_rgb(cr, 0.07, 0.09, 0.08);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.45, 0.47, 0.45);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    // The clip stops the text 11 pixels short of the right edge, leaving room for the arrow.
    cairo_rectangle(cr, r.x + 1, r.y + 1, r.w - 12, r.h - 2);
    cairo_clip(cr);
    setFont(cr, 9.5, false, true);
    cairo_set_source_rgb(cr, 0.55, 0.95, 0.7);
    drawText(cr, m_items[static_cast<std::size_t>(currentItem())], r.x + 4, r.bottom() - 4);
    cairo_reset_clip(cr);
    // A small downward triangle, 5 pixels wide and 4 high, is drawn in the same green as the text.
    cairo_move_to(cr, r.right() - 9, r.y + r.h / 2 - 2);
    cairo_line_to(cr, r.right() - 4, r.y + r.h / 2 - 2);
    cairo_line_to(cr, r.right() - 6.5, r.y + r.h / 2 + 2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

} // namespace quillon::ui

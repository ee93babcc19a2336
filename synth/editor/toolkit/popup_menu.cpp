/*
 * Lays out, draws and drives a cascading pop-up menu as a stack of levels. Level 0 is the menu
 * itself, and each further level is the submenu opened from the hovered item of the level before
 * it. openLevel measures a list, packs it into columns that fit the bounds and pushes a level
 * whose item rectangles are in frame coordinates. at() maps a point to a level and item, searching
 * the innermost level first. hover and the keys set each level's highlighted item and trim or
 * extend the stack, so only the path to the hovered item stays open. choose closes the menu, then
 * reports the id.
 */
#include "toolkit/popup_menu.h"

#include "toolkit/cairo_ptr.h"
#include "toolkit/frame.h"
#include "toolkit/text.h"

#include <algorithm>
#include <cmath>

namespace quillon::ui {

namespace {
constexpr double kPadLeft = 20.0;  // room for the check mark
constexpr double kPadRight = 22.0; // room for the submenu arrow
constexpr double kBorder = 3.0;
} // namespace

CPopupMenu::CPopupMenu(const CRect& bounds, std::vector<CMenuItem> items, double x, double y,
                       Handler onChoose)
    : CControl(bounds, -1), m_items(std::move(items)), m_onChoose(std::move(onChoose)) {
    // Level 0 points into m_items, not into the moved-from argument; every level keeps a pointer
    // into this tree of items, so m_items must not change while levels exist.
    openLevel(m_items, x, y, -1.0);
}

void CPopupMenu::openLevel(const std::vector<CMenuItem>& items, double x, double y,
                           double avoidLeft) {
    // A 1×1 scratch image gives a Cairo context for measuring captions in the menu font before
    // anything is painted.
    CSurfacePtr scratch = makeImage(1, 1);
    CContextPtr cr(cairo_create(scratch.get()));
    setFont(cr.get(), kFontSize);
    // Columns are at least 60 wide; each caption widens them by its text plus room for the check
    // mark and the arrow, and separators are not measured.
    double columnWidth = 60.0;
    for (const CMenuItem& item : items)
        if (!item.m_bSeparator)
            columnWidth =
                std::max(columnWidth, textWidth(cr.get(), withoutMnemonics(item.m_caption)) +
                                          kPadLeft + kPadRight);
    // Rounded up so every column has a whole-number width.
    columnWidth = std::ceil(columnWidth);

    // Items go down a column until the next would leave the frame, then a new column starts.
    const double maxHeight = m_rect.h - 2 * kBorder - 4;
    CLevel level;
    level.m_pItems = &items;
    double cx = 0, cy = 0, height = 0;
    int columns = 1;
    for (const CMenuItem& item : items) {
        const double h = item.m_bSeparator ? kSeparatorHeight : kItemHeight;
        // cy > 0 keeps at least one item in each column, so an item taller than maxHeight still
        // gets placed. With maxHeight 100 and items 17 high, five items reach 85; the sixth would
        // reach 102, so it starts a second column at cx = columnWidth.
        if (cy + h > maxHeight && cy > 0) {
            cx += columnWidth;
            cy = 0;
            ++columns;
        }
        level.m_rects.push_back({cx, cy, columnWidth, h});
        cy += h;
        height = std::max(height, cy);
    }
    // Two columns of 120 with borders of 3 give a box 246 wide; the height comes from the tallest
    // column.
    const double w = columns * columnWidth + 2 * kBorder;
    const double h = height + 2 * kBorder;
    // A submenu (avoidLeft ≥ 0) that would pass the right edge is moved so that its right side
    // sits 2 past the parent item's left edge.
    if (avoidLeft >= 0 && x + w > m_rect.right()) x = avoidLeft - w + 2; // open to the left
    // The max keeps the upper clamp limit from dropping below m_rect.x, so a box wider than the
    // bounds is pinned to the left edge; the next line pins a box that is too tall to the top.
    x = std::clamp(x, m_rect.x, std::max(m_rect.x, m_rect.right() - w));
    y = std::clamp(y, m_rect.y, std::max(m_rect.y, m_rect.bottom() - h));
    level.m_box = {x, y, w, h};
    // Item rects were laid out from (0, 0); this moves them into frame coordinates inside the
    // border.
    for (CRect& r : level.m_rects) {
        r.x += x + kBorder;
        r.y += y + kBorder;
    }
    m_levels.push_back(std::move(level));
    invalidate();
}

std::optional<int> CPopupMenu::find(int level, const std::string& caption) const {
    const auto& list = items(level);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].m_bSeparator && withoutMnemonics(list[i].m_caption) == caption)
            return static_cast<int>(i);
    return std::nullopt;
}

std::pair<int, int> CPopupMenu::at(double x, double y) const {
    // Innermost level first, since submenus are drawn over their parents and may overlap them.
    for (int l = levelCount() - 1; l >= 0; --l) {
        const CLevel& level = m_levels[static_cast<std::size_t>(l)];
        if (!level.m_box.contains(x, y)) continue;
        for (std::size_t i = 0; i < level.m_rects.size(); ++i)
            if (level.m_rects[i].contains(x, y)) return {l, static_cast<int>(i)};
        // Inside a box but on no item, as on the border, gives index -1, which still counts as
        // inside the menu.
        return {l, -1};
    }
    return {-1, -1};
}

void CPopupMenu::hover(int l, int index) {
    CLevel& level = m_levels[static_cast<std::size_t>(l)];
    // Returns early only when the item is unchanged and a deeper level is already open; with no
    // deeper level it goes on, so that a submenu can open.
    if (level.m_nHover == index && levelCount() > l + 1) return;
    level.m_nHover = index;
    // True when the next level already shows this item's submenu, found by comparing that level's
    // item pointer with the address of the item's m_submenu; that level and those below it then
    // stay open.
    const bool sameSubmenu = levelCount() > l + 1 && index >= 0 &&
                             m_levels[std::size_t(l) + 1].m_pItems ==
                                 &(*level.m_pItems)[static_cast<std::size_t>(index)].m_submenu;
    // Otherwise every level deeper than l closes, which also happens when index is -1.
    if (!sameSubmenu) m_levels.resize(static_cast<std::size_t>(l) + 1);
    if (index >= 0 && !sameSubmenu) {
        const CMenuItem& item = (*level.m_pItems)[static_cast<std::size_t>(index)];
        if (!item.m_submenu.empty()) {
            const CRect r = level.m_rects[static_cast<std::size_t>(index)];
            // The submenu opens 1 inside the item's right edge, and its box starts one border
            // above the item, so its first item lines up with the item; r.x is the edge to open
            // leftwards from.
            openLevel(item.m_submenu, r.right() - 1, r.y - kBorder, r.x);
        }
    }
    invalidate();
}

void CPopupMenu::onMouseMove(const CMouseEvent& event) {
    const auto [l, index] = at(event.m_x, event.m_y);
    // Outside every level the highlight stays as it is.
    if (l >= 0) hover(l, index);
}

bool CPopupMenu::onMouseDown(const CMouseEvent& event) {
    // Wheel presses are absorbed, so they neither choose an item nor close the menu.
    if (event.m_button == EButton::WheelUp || event.m_button == EButton::WheelDown) return true;
    const auto [l, index] = at(event.m_x, event.m_y);
    if (l < 0) {
        if (frame()) frame()->closeOverlay();
        return true;
    }
    // A press on a border or a separator is absorbed without effect.
    if (index < 0) return true;
    const CMenuItem& item = (*m_levels[static_cast<std::size_t>(l)].m_pItems)[std::size_t(index)];
    if (item.m_bSeparator) return true;
    // A press on a submenu item opens the submenu, as hovering does, and chooses nothing.
    if (!item.m_submenu.empty()) {
        hover(l, index);
        return true;
    }
    choose(item.m_nId);
    return true;
}

bool CPopupMenu::onKey(const CKeyEvent& event) {
    const int l = levelCount() - 1; // the keys work in the innermost level
    // The stack always holds at least level 0: the constructor opens it, and neither pop_back nor
    // resize here or in hover removes it.
    CLevel& level = m_levels[static_cast<std::size_t>(l)];
    const auto& items = *level.m_pItems;
    const int n = static_cast<int>(items.size());
    switch (event.m_key) {
    case CKeyEvent::Escape:
    case CKeyEvent::Left:
        // Escape and Left close the innermost submenu; at the top level only Escape closes the
        // menu, and Left does nothing.
        if (levelCount() > 1) {
            m_levels.pop_back();
            invalidate();
        } else if (event.m_key == CKeyEvent::Escape && frame()) {
            frame()->closeOverlay();
        }
        return true;
    case CKeyEvent::Down:
    case CKeyEvent::Up: {
        // The next item that is not a separator, round the end.
        const int step = event.m_key == CKeyEvent::Down ? 1 : n - 1;
        int i = level.m_nHover;
        for (int k = 0; k < n; ++k) {
            // With nothing hovered the search starts at the first item for Down and at the last
            // item for Up.
            i = i < 0 ? (step == 1 ? 0 : n - 1) : (i + step) % n;
            if (!items[static_cast<std::size_t>(i)].m_bSeparator) break;
        }
        level.m_nHover = i;
        // A submenu opens on Right or Enter, not while the keys pass over it.
        m_levels.resize(static_cast<std::size_t>(l) + 1);
        invalidate();
        return true;
    }
    case CKeyEvent::Right:
    case CKeyEvent::Enter: {
        // Does nothing when no item is hovered or the index is past the list.
        if (level.m_nHover < 0 || level.m_nHover >= n) return true;
        const CMenuItem& item = items[static_cast<std::size_t>(level.m_nHover)];
        if (!item.m_submenu.empty()) {
            const int index = level.m_nHover;
            level.m_nHover = -1; // so that hover opens it
            hover(l, index);
            // The keys go on in the new submenu, with its first item highlighted.
            m_levels.back().m_nHover = 0;
        } else if (event.m_key == CKeyEvent::Enter && !item.m_bSeparator) {
            choose(item.m_nId);
        }
        return true;
    }
    default:
        return true; // a menu is modal: no key passes it
    }
}

void CPopupMenu::choose(int id) {
    Handler handler = m_onChoose; // this object goes away with the overlay
    // The handler runs from the local copy, after the menu has been closed.
    if (frame()) frame()->closeOverlay();
    if (handler) handler(id);
}

void CPopupMenu::paint(cairo_t* cr) {
    setFont(cr, kFontSize);
    // Levels are painted in stack order, so each submenu covers its parent.
    for (const CLevel& level : m_levels) {
        const CRect& b = level.m_box;
        cairo_rectangle(cr, b.x + 3, b.y + 3, b.w, b.h); // shadow
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        cairo_fill(cr);
        cairo_rectangle(cr, b.x, b.y, b.w, b.h);
        cairo_set_source_rgb(cr, 0.95, 0.94, 0.91);
        // fill_preserve keeps the path, so the same rectangle is stroked as the border.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        for (std::size_t i = 0; i < level.m_rects.size(); ++i) {
            const CMenuItem& item = (*level.m_pItems)[i];
            const CRect& r = level.m_rects[i];
            if (item.m_bSeparator) {
                // Flooring the centre and adding 0.5 puts the 1-pixel line on a pixel centre.
                cairo_move_to(cr, r.x + 4, std::floor(r.centreY()) + 0.5);
                cairo_line_to(cr, r.right() - 4, std::floor(r.centreY()) + 0.5);
                cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
                cairo_stroke(cr);
                continue;
            }
            const bool hot = static_cast<int>(i) == level.m_nHover;
            if (hot) {
                cairo_rectangle(cr, r.x, r.y, r.w, r.h);
                cairo_set_source_rgb(cr, 0.18, 0.36, 0.62);
                cairo_fill(cr);
            }
            // White ink on the highlight and near-black elsewhere; the check mark, caption and
            // arrow all use it.
            const double ink = hot ? 1.0 : 0.08;
            cairo_set_source_rgb(cr, ink, ink, ink);
            // The baseline sits 5 above the item's bottom, which is 12 down in a 17-high item.
            const double base = r.y + r.h - 5;
            if (item.m_bChecked) drawText(cr, "\u2713", r.x + 5, base);
            drawText(cr, withoutMnemonics(item.m_caption), r.x + kPadLeft, base);
            if (!item.m_submenu.empty()) {
                cairo_move_to(cr, r.right() - 12, r.y + 5);
                cairo_line_to(cr, r.right() - 7, r.centreY());
                cairo_line_to(cr, r.right() - 12, r.bottom() - 5);
                cairo_close_path(cr);
                cairo_fill(cr);
            }
        }
    }
}

} // namespace quillon::ui

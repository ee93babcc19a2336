#pragma once
// Pop-up menus with check marks, separators and cascading submenus, drawn as the frame's modal
// overlay. Lists too long for the frame break into columns. Choosing an item closes the menu and
// calls the handler with the item's id; a click outside closes it without a choice.
#include "toolkit/control.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon::ui {

struct CMenuItem {
    std::string m_caption; // '&' marks a mnemonic and is not shown
    int m_nId = 0;
    bool m_bChecked = false;
    bool m_bSeparator = false;
    std::vector<CMenuItem> m_submenu;

    static CMenuItem separator() {
        CMenuItem item;
        item.m_bSeparator = true;
        return item;
    }
};

class CPopupMenu : public CControl {
public:
    using Handler = std::function<void(int id)>;
    static constexpr double kItemHeight = 17.0;
    static constexpr double kSeparatorHeight = 7.0;
    static constexpr double kFontSize = 11.0;

    // Opens at (x, y), moved as needed to stay inside bounds.
    CPopupMenu(const CRect& bounds, std::vector<CMenuItem> items, double x, double y,
               Handler onChoose);

    void paint(cairo_t* cr) override;
    bool hitTest(double, double) const override { return true; }
    bool onMouseDown(const CMouseEvent& event) override;
    void onMouseMove(const CMouseEvent& event) override;
    bool onKey(const CKeyEvent& event) override;

    // The open levels (0 is the menu itself, then each open submenu).
    int levelCount() const noexcept { return static_cast<int>(m_levels.size()); }
    const std::vector<CMenuItem>& items(int level) const { return *m_levels.at(level).m_pItems; }
    CRect itemRect(int level, int index) const { return m_levels.at(level).m_rects.at(index); }
    // Index of the item shown with this caption (mnemonics removed) at a level.
    std::optional<int> find(int level, const std::string& caption) const;

private:
    struct CLevel {
        const std::vector<CMenuItem>* m_pItems = nullptr;
        std::vector<CRect> m_rects;
        CRect m_box;
        int m_nHover = -1;
    };
    void openLevel(const std::vector<CMenuItem>& items, double x, double y, double avoidLeft);
    // Level and item under (x, y); level −1 when outside every level.
    std::pair<int, int> at(double x, double y) const;
    void hover(int level, int index);
    void choose(int id);

    std::vector<CMenuItem> m_items;
    std::vector<CLevel> m_levels;
    Handler m_onChoose;
};

} // namespace quillon::ui

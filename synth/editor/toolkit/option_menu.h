#pragma once
// A text field showing one item of a list; a click opens the list as a pop-up menu. The value
// written for item i is i × step, and the item shown for a value v is trunc(scale × v).
#include "toolkit/control.h"

#include <string>
#include <vector>

namespace quillon::ui {

class COptionMenu : public CControl {
public:
    COptionMenu(const CRect& rect, int tag, std::vector<std::string> items, double step,
                double scale, IControlListener* listener = nullptr);

    // The item shown for the current value, held to the list.
    int currentItem() const noexcept;
    const std::vector<std::string>& items() const noexcept { return m_items; }
    // Selects item i as a user would: value i × step, listener told.
    void choose(int item);

    void paint(cairo_t* cr) override;
    bool onMouseDown(const CMouseEvent& event) override;

private:
    std::vector<std::string> m_items;
    double m_step;
    double m_scale;
};

} // namespace quillon::ui

#pragma once
// A message box drawn as the frame's modal overlay: a caption bar, the text (one line per '\n',
// long lines wrapped at spaces) and an OK button. A click on OK, Enter or Escape closes it.
#include "toolkit/control.h"

#include <functional>
#include <string>

namespace quillon::ui {

class CMessageBox : public CControl {
public:
    static constexpr double kWidth = 320.0;

    // onClosed (optional) runs after the box has left the frame.
    CMessageBox(const CRect& bounds, std::string text, std::string caption,
                std::function<void()> onClosed = {});

    const std::string& text() const noexcept { return m_text; }
    const std::string& caption() const noexcept { return m_caption; }
    const CRect& box() const noexcept { return m_box; }
    CRect okRect() const;

    void paint(cairo_t* cr) override;
    bool hitTest(double, double) const override { return true; }
    bool onMouseDown(const CMouseEvent& event) override;
    bool onKey(const CKeyEvent& event) override;

private:
    void close();

    std::string m_text;
    std::string m_caption;
    std::function<void()> m_onClosed;
    CRect m_box;
};

} // namespace quillon::ui

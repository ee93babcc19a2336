#pragma once
// An editable one-line text field. A click starts editing; Enter, or a click elsewhere, commits
// a changed text to the listener (valueChanged); Escape restores the text it had.
#include "toolkit/control.h"
#include "toolkit/text_edit.h"

namespace quillon::ui {

class CTextField : public CControl {
public:
    CTextField(const CRect& rect, int tag, std::size_t maxLength,
               IControlListener* listener = nullptr)
        : CControl(rect, tag, listener), m_edit(maxLength) {}

    const std::string& text() const noexcept { return m_edit.text(); }
    // Shows a text set from outside (ignored while the user edits).
    void setText(std::string text);
    bool isEditing() const noexcept { return m_bEditing; }
    // Takes the focus and starts editing, as a click on the field does.
    void startEditing();

    // The text is drawn at 10 px, or smaller down to 8 px so that a long text shows whole in
    // textSpace() pixels. Sets that font on cr and returns its size.
    static constexpr double kFontSize = 10.0;
    static constexpr double kMinFontSize = 8.0;
    double fitFont(cairo_t* cr) const;
    double textSpace() const noexcept { return m_rect.w - 6; }

    void paint(cairo_t* cr) override;
    bool onMouseDown(const CMouseEvent& event) override;
    bool onKey(const CKeyEvent& event) override;
    void onFocusLost() override;

private:
    void commit();

    CTextEdit m_edit;
    std::string m_saved;
    bool m_bEditing = false;
};

} // namespace quillon::ui

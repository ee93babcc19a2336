#pragma once
// The on-screen keyboard across the bottom band: a press plays the key under the mouse, moving
// across keys with the button held ends the old note and starts the new one, and the release
// ends the last note.
#include "toolkit/control.h"

#include <functional>

namespace quillon::editor {

class CKeyboardStrip : public ui::CControl {
public:
    // note on (velocity 127) and note off.
    using NoteHandler = std::function<void(int note, bool on)>;

    CKeyboardStrip(const ui::CRect& rect, NoteHandler onNote)
        : CControl(rect, -1), m_onNote(std::move(onNote)) {}

    int sounding() const noexcept { return m_nNote; }

    void paint(cairo_t* cr) override;
    bool onMouseDown(const ui::CMouseEvent& event) override;
    void onMouseMove(const ui::CMouseEvent& event) override;
    void onMouseUp(const ui::CMouseEvent& event) override;

private:
    NoteHandler m_onNote;
    int m_nNote = -1;
};

} // namespace quillon::editor

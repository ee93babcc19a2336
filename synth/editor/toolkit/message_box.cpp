/*
 * Lays out, draws and closes a modal message box. layoutLines runs twice with the same font and
 * width: once in the constructor on a scratch surface to size the box, and once in paint to draw
 * the text, so the drawn lines fit the height computed earlier. Closing copies the callback,
 * leaves the frame and then runs the callback.
 */
#include "toolkit/message_box.h"

#include "toolkit/dialog_frame.h"
#include "toolkit/frame.h"
#include "toolkit/text.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillon::ui {

namespace {

constexpr double kLineHeight = 16.0;
constexpr double kTextSize = 11.0;
constexpr int kMaxLines = 8;

// The text's lines: one per '\n', each wrapped at spaces to maxWidth (a word wider than that
// keeps its own line), at most kMaxLines with "..." ending the last one when there are more.
std::vector<std::string> layoutLines(cairo_t* cr, const std::string& text, double maxWidth) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splitting stops only past the end, so an empty text gives one empty line and a trailing '\n'
    // gives a trailing empty line. A missing '\n' makes find return npos, which min turns into the
    // text's end.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string paragraph = text.substr(start, end - start);
        std::string line;
        std::size_t word = 0;
        while (word <= paragraph.size()) {
            const std::size_t space = std::min(paragraph.find(' ', word), paragraph.size());
            const std::string next = paragraph.substr(word, space - word);
            const std::string joined = line.empty() ? next : line + " " + next;
            // A line breaks only when it already holds a word, so a word wider than maxWidth gets
            // a line to itself.
            if (!line.empty() && textWidth(cr, joined) > maxWidth) {
                lines.push_back(line);
                line = next;
            } else {
                line = joined;
            }
            word = space + 1;
        }
        lines.push_back(line);
        start = end + 1;
    }
    // Ten lines, for example, keep the first eight, and the eighth gets " ..." appended.
    if (static_cast<int>(lines.size()) > kMaxLines) {
        lines.resize(kMaxLines);
        lines.back() += " ...";
    }
    return lines;
}

} // namespace

CMessageBox::CMessageBox(const CRect& bounds, std::string text, std::string caption,
                         std::function<void()> onClosed)
    : CControl(bounds, -1), m_text(std::move(text)), m_caption(std::move(caption)),
      m_onClosed(std::move(onClosed)) {
    // The height follows the text; measured on a scratch surface with the font the box uses.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    setFont(cr, kTextSize);
    // The 32 leaves the 16-pixel margin on each side that paint uses.
    const auto lines = static_cast<double>(layoutLines(cr, m_text, kWidth - 32).size());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // With 3 lines the box is the title height + 18 + 48 + 44. The last 44 holds the OK button,
    // which sits 32 pixels above the bottom and is 22 pixels high.
    const double height = kDialogTitleHeight + 18 + lines * kLineHeight + 44;
    m_box = {std::floor(bounds.centreX() - kWidth / 2), std::floor(bounds.centreY() - height / 2),
             kWidth, height};
}

CRect CMessageBox::okRect() const {
    // A 70-pixel button centred under the text, with its top 32 pixels above the box's bottom.
    return {std::floor(m_box.centreX() - 35), m_box.bottom() - 32, 70, 22};
}

void CMessageBox::close() {
    std::function<void()> onClosed = m_onClosed; // this object goes away with the overlay
    if (frame()) frame()->closeOverlay();
    // The box has already left the frame when onClosed runs, so onClosed may open another overlay.
    if (onClosed) onClosed();
}

bool CMessageBox::onMouseDown(const CMouseEvent& event) {
    if (event.m_button == EButton::Left && okRect().contains(event.m_x, event.m_y)) close();
    return true; // modal: clicks elsewhere do nothing
}

bool CMessageBox::onKey(const CKeyEvent& event) {
    // Every key is reported handled, so other keys are swallowed while the box is open.
    if (event.m_key == CKeyEvent::Enter || event.m_key == CKeyEvent::Escape) close();
    return true;
}

void CMessageBox::paint(cairo_t* cr) {
    const CRect& b = m_box;
    paintDialogFrame(cr, m_rect, b, m_caption);

    setFont(cr, kTextSize);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    // The first baseline sits 22 pixels below the title bar, and each line then adds 16, matching
    // the 18 + lines × 16 used to size the box.
    double y = b.y + kDialogTitleHeight + 22;
    for (const std::string& line : layoutLines(cr, m_text, kWidth - 32)) {
        drawText(cr, line, b.x + 16, y);
        y += kLineHeight;
    }

    paintDialogButton(cr, okRect(), "OK");
}

} // namespace quillon::ui

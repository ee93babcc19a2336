/*
 * Runs a modal file chooser drawn over the panel. open normalises a folder, and readFolder lists
 * it as "../", then sub-folders with a trailing slash, then files with the wanted extension, each
 * group sorted. Clicks and keys move between folders, select a file or type a name. accept turns
 * the name into a target path, checks that it exists or asks before an overwrite, and passes it to
 * the optional onAccept check. finish closes the overlay and hands the path, or nothing on cancel,
 * to the done handler.
 */
#include "toolkit/file_dialog.h"

#include "toolkit/dialog_frame.h"
#include "toolkit/frame.h"
#include "toolkit/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quillon::ui {

namespace fs = std::filesystem;

namespace {

constexpr double kListTop = 50.0; // below the title bar and the folder line
constexpr int kVisibleRows = 11;

// Compares the suffix without regard to case, so "A.TXT" matches ".txt". A string shorter than the
// suffix never matches.
bool endsWithNoCase(const std::string& s, const std::string& end) {
    if (s.size() < end.size()) return false;
    return std::equal(
        end.begin(), end.end(), s.end() - static_cast<std::ptrdiff_t>(end.size()),
        [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

} // namespace

CFileDialog::CFileDialog(const CRect& bounds, COptions options, Handler onDone)
    : CControl(bounds, -1), m_options(std::move(options)), m_onDone(std::move(onDone)),
      m_name(255) {
    // Centres the fixed-size box in bounds, floored to whole units.
    m_box = {std::floor(bounds.centreX() - kWidth / 2), std::floor(bounds.centreY() - kHeight / 2),
             kWidth, kHeight};
    open(m_options.m_folder);
}

void CFileDialog::readFolder() {
    // Selection and scroll are reset with every listing, because old indexes would point into the
    // previous folder's entries.
    m_entries.clear();
    m_nSelected = -1;
    m_nTop = 0;
    std::vector<std::string> folders, files;
    std::error_code ec;
    // Errors end the listing quietly instead of throwing, so an unreadable folder shows fewer
    // entries or none.
    for (fs::directory_iterator it(m_options.m_folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        // An entry whose type cannot be read counts as a file, so it is listed only if its name
        // ends with the extension.
        if (it->is_directory(typeError))
            folders.push_back(name + "/");
        else if (endsWithNoCase(name, m_options.m_extension))
            files.push_back(name);
    }
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    // "../" is added only when there is a folder above, never at the root path.
    if (m_options.m_folder.has_parent_path() &&
        m_options.m_folder != m_options.m_folder.root_path())
        m_entries.push_back("../");
    m_entries.insert(m_entries.end(), folders.begin(), folders.end());
    m_entries.insert(m_entries.end(), files.begin(), files.end());
    invalidate();
}

void CFileDialog::open(const fs::path& folder) {
    std::error_code ec;
    fs::path path = fs::weakly_canonical(folder, ec);
    // If the path cannot be resolved, it is only cleaned up as text, so "a/b/../c/" becomes
    // "a/c/".
    if (ec) path = folder.lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
        path = path.parent_path(); // no trailing separator, so "../" goes up
    m_options.m_folder = path;
    m_error.clear();
    readFolder();
}

CRect CFileDialog::entryRect(int index) const {
    // Rows are placed relative to the scroll. Entry m_nTop sits 2 units below the list's top edge,
    // and each later entry sits kRowHeight lower.
    return {m_box.x + 10, m_box.y + kListTop + 2 + (index - m_nTop) * kRowHeight, m_box.w - 20,
            kRowHeight};
}

bool CFileDialog::isShown(int index) const noexcept {
    // Loops that start at m_nTop stop at the first index that is past the visible rows or past the
    // end of the entries.
    return index >= m_nTop && index < m_nTop + kVisibleRows &&
           index < static_cast<int>(m_entries.size());
}

CRect CFileDialog::okRect() const {
    // OK and Cancel are each 65 wide with a gap of 10 between them. Cancel ends 10 in from the
    // box's right edge, and both sit 30 above its bottom.
    return {m_box.right() - 150, m_box.bottom() - 30, 65, 22};
}

CRect CFileDialog::cancelRect() const {
    return {m_box.right() - 75, m_box.bottom() - 30, 65, 22};
}

void CFileDialog::accept() {
    const std::string& name = m_name.text();
    if (name.empty()) return;
    const fs::path typed(name);
    // A relative name is taken inside the shown folder; an absolute one is used as typed.
    const fs::path path = typed.is_absolute() ? typed : m_options.m_folder / typed;
    std::error_code ec;
    // A name that points to a folder opens that folder and clears the field, instead of being
    // chosen.
    if (fs::is_directory(path, ec)) {
        m_name.setText({});
        open(path);
        return;
    }
    // The extension is appended only when it is missing, so a name already ending in it, in any
    // case, stays as it is.
    const fs::path target = endsWithNoCase(path.string(), m_options.m_extension)
                                ? path
                                : fs::path(path.string() + m_options.m_extension);
    if (m_options.m_bMustExist && !fs::is_regular_file(target, ec)) {
        m_error = "File not found.";
        invalidate();
        return;
    }
    // An existing target is not committed yet. It is kept in m_replace, and the question waits for
    // answer.
    if (m_options.m_bConfirmOverwrite && fs::exists(target, ec)) {
        m_replace = target;
        m_question = target.filename().string() + " already exists. Replace it?";
        m_error.clear();
        invalidate();
        return;
    }
    commit(target);
}

void CFileDialog::commit(const fs::path& target) {
    // onAccept can refuse the path by returning a message, and the dialog then stays open and
    // shows it.
    if (m_options.m_onAccept) {
        m_error = m_options.m_onAccept(target);
        if (!m_error.empty()) {
            invalidate();
            return;
        }
    }
    finish(target);
}

void CFileDialog::answer(bool replace) {
    // The path is copied first because m_replace is cleared before commit uses it.
    const fs::path target = m_replace;
    m_question.clear();
    m_replace.clear();
    invalidate();
    if (replace) commit(target);
}

void CFileDialog::finish(std::optional<fs::path> result) {
    Handler handler = m_onDone; // this object goes away with the overlay
    if (frame()) frame()->closeOverlay();
    if (handler) handler(std::move(result));
}

bool CFileDialog::onMouseDown(const CMouseEvent& event) {
    if (event.m_button == EButton::WheelUp || event.m_button == EButton::WheelDown) {
        // Scrolls three rows per wheel step, kept between 0 and the last top that still fills the
        // list. With 20 entries and 11 rows, m_nTop stays within 0..9.
        const int last = std::max(0, static_cast<int>(m_entries.size()) - kVisibleRows);
        m_nTop = std::clamp(m_nTop + (event.m_button == EButton::WheelUp ? -3 : 3), 0, last);
        invalidate();
        return true;
    }
    // Every press is taken, even one that hits nothing.
    if (event.m_button != EButton::Left) return true;
    if (!m_question.empty()) {
        // Only the answer counts while the question is shown.
        if (okRect().contains(event.m_x, event.m_y)) answer(true);
        if (cancelRect().contains(event.m_x, event.m_y)) answer(false);
        return true;
    }
    if (okRect().contains(event.m_x, event.m_y)) {
        accept();
        return true;
    }
    if (cancelRect().contains(event.m_x, event.m_y)) {
        finish(std::nullopt);
        return true;
    }
    for (int i = m_nTop; isShown(i); ++i) {
        if (!entryRect(i).contains(event.m_x, event.m_y)) continue;
        const std::string& entry = m_entries[static_cast<std::size_t>(i)];
        // A trailing slash marks a folder, which opens on one click; "../" goes to the parent.
        if (entry.back() == '/') {
            open(entry == "../" ? m_options.m_folder.parent_path()
                                : m_options.m_folder / entry.substr(0, entry.size() - 1));
        } else if (m_nSelected == i) {
            m_name.setText(entry);
            accept();
        } else {
            m_nSelected = i;
            m_name.setText(entry);
            m_error.clear();
            invalidate();
        }
        return true;
    }
    return true;
}

bool CFileDialog::onKey(const CKeyEvent& event) {
    if (!m_question.empty()) {
        // "No" is the default answer: a file is replaced only by choosing "Yes".
        if (event.m_key == CKeyEvent::Enter || event.m_key == CKeyEvent::Escape) answer(false);
        return true;
    }
    if (event.m_key == CKeyEvent::Enter)
        accept();
    else if (event.m_key == CKeyEvent::Escape)
        finish(std::nullopt);
    else {
        m_error.clear();
        m_name.key(event);
        invalidate();
    }
    return true;
}

void CFileDialog::paint(cairo_t* cr) {
    const CRect& b = m_box;
    paintDialogFrame(cr, m_rect, b, m_options.m_title);

    setFont(cr, 10.5);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    std::string folder = m_options.m_folder.string();
    // Each pass swaps the first four characters for "...", shortening the path by one until it
    // fits beside the label or is down to 8 characters.
    while (folder.size() > 8 && textWidth(cr, folder) > b.w - 70)
        folder = "..." + folder.substr(4);
    drawText(cr, "Folder:", b.x + 10, b.y + 40);
    drawText(cr, folder, b.x + 60, b.y + 40);

    const CRect list{b.x + 10, b.y + kListTop, b.w - 20, kVisibleRows * kRowHeight + 4};
    cairo_rectangle(cr, list.x + 0.5, list.y + 0.5, list.w - 1, list.h - 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_stroke(cr);
    for (int i = m_nTop; isShown(i); ++i) {
        const CRect r = entryRect(i);
        if (i == m_nSelected) {
            cairo_rectangle(cr, r.x + 1, r.y, r.w - 2, r.h);
            cairo_set_source_rgb(cr, 0.18, 0.36, 0.62);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
        } else {
            // Folders are drawn bluish, and files near black.
            const bool folderEntry = m_entries[std::size_t(i)].back() == '/';
            cairo_set_source_rgb(cr, folderEntry ? 0.2 : 0.05, folderEntry ? 0.3 : 0.05,
                                 folderEntry ? 0.55 : 0.05);
        }
        drawText(cr, m_entries[static_cast<std::size_t>(i)], r.x + 5, r.bottom() - 4);
    }

    const double nameY = list.bottom() + 10;
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    drawText(cr, "File name:", b.x + 10, nameY + 13);
    const CRect box{b.x + 80, nameY, b.w - 90, 18};
    cairo_rectangle(cr, box.x + 0.5, box.y + 0.5, box.w - 1, box.h - 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    m_name.paint(cr, box.x + 4, box.bottom() - 5, true);
    drawText(cr, "Files of type:", b.x + 10, nameY + 36);
    drawText(cr, m_options.m_filterLabel, b.x + 90, nameY + 36);
    if (!m_error.empty()) {
        cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
        drawText(cr, m_error, b.x + 10, b.bottom() - 15);
    }
    if (!m_question.empty()) {
        std::string text = m_question;
        // The question is shortened the same way to fit left of the OK button, but never below 30
        // characters.
        while (text.size() > 30 && textWidth(cr, text) > okRect().x - b.x - 16)
            text = "..." + text.substr(4);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        drawText(cr, text, b.x + 10, b.bottom() - 15);
    }
    // While the question is shown, the same two buttons read Yes and No, matching answer(true) and
    // answer(false) in onMouseDown.
    paintDialogButton(cr, okRect(), m_question.empty() ? "OK" : "Yes");
    paintDialogButton(cr, cancelRect(), m_question.empty() ? "Cancel" : "No");
}

} // namespace quillon::ui

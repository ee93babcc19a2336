#pragma once
// A small file dialog drawn as the frame's modal overlay: the folder, its sub-folders and the
// files of one type, a file-name box, OK and Cancel. Typing goes to the name box; Enter is OK,
// Escape is Cancel. A click on a folder opens it, a click on a file puts its name in the box and
// a second click on it is OK. The chosen name gets the dialog's extension when it lacks it (in
// any case), and a dialog for loading accepts only a file of that name that exists. A dialog
// for saving asks before it replaces a file: "Yes" replaces it, "No" (also Enter and Escape)
// returns to the dialog.
#include "toolkit/control.h"
#include "toolkit/text_edit.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillon::ui {

class CFileDialog : public CControl {
public:
    // The chosen path (relative names resolved against the folder, the extension appended when
    // missing), or nothing.
    using Handler = std::function<void(std::optional<std::filesystem::path>)>;
    static constexpr double kWidth = 420.0;
    static constexpr double kHeight = 300.0;
    static constexpr double kRowHeight = 15.0;

    struct COptions {
        std::string m_title;       // "Load Program Bank"
        std::string m_filterLabel; // "Program Bank (*.fxb)"
        std::string m_extension;   // ".fxb"
        std::filesystem::path m_folder;
        bool m_bMustExist = false;
        bool m_bConfirmOverwrite = false; // ask before choosing a file that exists
        // When set, runs on the chosen path before the dialog closes; a non-empty result is shown
        // on the dialog's error line and the dialog stays open (a save that failed).
        std::function<std::string(const std::filesystem::path&)> m_onAccept;
    };

    CFileDialog(const CRect& bounds, COptions options, Handler onDone);

    const COptions& options() const noexcept { return m_options; }
    const std::filesystem::path& folder() const noexcept { return m_options.m_folder; }
    const std::string& fileName() const noexcept { return m_name.text(); }
    // Entries of the list ("../", "name/" for folders, then the files); the wheel scrolls them.
    const std::vector<std::string>& entries() const noexcept { return m_entries; }
    // Where entry index is shown (outside the list when scrolled out of view).
    CRect entryRect(int index) const;
    bool isShown(int index) const noexcept;
    CRect okRect() const;
    CRect cancelRect() const;
    const std::string& error() const noexcept { return m_error; }
    // The question while a file that exists waits to be replaced, else empty. OK and Cancel
    // then read "Yes" and "No".
    const std::string& question() const noexcept { return m_question; }

    void paint(cairo_t* cr) override;
    bool hitTest(double, double) const override { return true; }
    bool onMouseDown(const CMouseEvent& event) override;
    bool onKey(const CKeyEvent& event) override;

private:
    void readFolder();
    void open(const std::filesystem::path& folder);
    void accept();
    void answer(bool replace);
    // Runs the accept check on target; closes with it, or stays open with the check's error.
    void commit(const std::filesystem::path& target);
    void finish(std::optional<std::filesystem::path> result);

    COptions m_options;
    Handler m_onDone;
    CRect m_box;
    CTextEdit m_name;
    std::vector<std::string> m_entries;
    int m_nSelected = -1;
    int m_nTop = 0; // first entry shown
    std::string m_error;
    std::string m_question;
    std::filesystem::path m_replace; // the file the question is about
};

} // namespace quillon::ui

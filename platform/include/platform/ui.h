#pragma once
// User-facing prompts: message boxes, file-open and file-save dialogs and a
// one-line string prompt. The process has one current implementation; tests
// install a recording double.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Message box styles and answers, with the values the callers pass and test.
enum MessageBoxStyle : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum MessageBoxAnswer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Shows text with caption; returns the button chosen (IDOK, IDYES, ...).
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;

    // File dialogs. filter uses the "Name (*.ext)|*.ext|...||" form; defExt
    // (without a dot) is appended to a typed name that has no extension;
    // initialName may hold a folder, a name or a pattern. The chosen path, or
    // nothing when the user cancels. The defaults cancel.
    virtual std::optional<std::string> GetOpenFileName(const std::string& filter,
                                                       const std::string& initialName,
                                                       const std::string& defExt);
    virtual std::optional<std::string> GetSaveFileName(const std::string& filter,
                                                       const std::string& initialName,
                                                       const std::string& defExt);
    // One-line prompt (template 117): the text typed, at most maxLength
    // characters, or nothing on Cancel. The default cancels.
    virtual std::optional<std::string>
    PromptString(const std::string& caption, const std::string& label, std::size_t maxLength);
};

// Text and limit of the string prompt (template 117).
inline constexpr const char* kPromptLabel = "Input String :";
inline constexpr std::size_t kPromptMaxLength = 256;

// The current implementation; by default one that writes to standard error
// and answers with the first button.
UserInterface& Ui();

// Makes ui current (null restores the default). The caller keeps ownership.
void SetUi(UserInterface* ui);

// Shorthand for Ui().MessageBox.
int MessageBox(const std::string& text, const std::string& caption = {}, unsigned style = MB_OK);

// Test double: records every message box, file dialog and prompt and answers
// from scripts (IDOK, and cancel for dialogs and prompts, when a script is
// exhausted). Installs itself while it lives.
class RecordingUi : public UserInterface {
public:
    struct Box {
        std::string text;
        std::string caption;
        unsigned style;
    };

    RecordingUi();
    ~RecordingUi() override;
    RecordingUi(const RecordingUi&) = delete;
    RecordingUi& operator=(const RecordingUi&) = delete;

    // One file dialog or prompt as it was asked.
    struct Request {
        std::string kind;    // "open", "save" or "prompt"
        std::string filter;  // file dialogs: filter; prompt: caption
        std::string initial; // file dialogs: initial name; prompt: label
        std::string defExt;
        std::size_t maxLength = 0;
    };

    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
    std::optional<std::string> GetOpenFileName(const std::string& filter,
                                               const std::string& initialName,
                                               const std::string& defExt) override;
    std::optional<std::string> GetSaveFileName(const std::string& filter,
                                               const std::string& initialName,
                                               const std::string& defExt) override;
    std::optional<std::string> PromptString(const std::string& caption, const std::string& label,
                                            std::size_t maxLength) override;

    std::vector<Box> boxes;
    std::vector<int> answers; // consumed front to back
    std::vector<Request> requests;
    // Answers of file dialogs and prompts, consumed front to back (shared by
    // the three kinds); nothing means the user cancelled. Prompt answers are
    // cut to the prompt's limit, as its edit box would.
    std::vector<std::optional<std::string>> texts;

private:
    std::optional<std::string> NextText(std::size_t maxLength);

    UserInterface* m_previous;
    std::size_t m_nextAnswer = 0;
    std::size_t m_nextText = 0;
};

} // namespace platform

#pragma once
// User-facing prompts: message boxes now, file dialogs and prompts later.
// The process has one current implementation; tests install a recording double.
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
};

// The current implementation; by default one that writes to standard error
// and answers with the first button.
UserInterface& Ui();

// Makes ui current (null restores the default). The caller keeps ownership.
void SetUi(UserInterface* ui);

// Shorthand for Ui().MessageBox.
int MessageBox(const std::string& text, const std::string& caption = {}, unsigned style = MB_OK);

// Test double: records every message box and answers from a script
// (IDOK when the script is exhausted). Installs itself while it lives.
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

    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;

    std::vector<Box> boxes;
    std::vector<int> answers; // consumed front to back

private:
    UserInterface* m_previous;
    std::size_t m_nextAnswer = 0;
};

} // namespace platform

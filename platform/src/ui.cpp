/*
 * Holds the current UserInterface in a global pointer that starts at a printer to standard error;
 * SetUi swaps it, and null restores the printer. The base class answers every file and text prompt
 * with nothing. RecordingUi installs itself when constructed and puts back the previous interface
 * when destroyed, so nested ones must end in reverse order. While installed it logs each message
 * box and request, and answers from its queued answers and texts in order.
 */
#include "platform/ui.h"

#include <cstdio>

namespace platform {
namespace {

// Default for programs without a GUI: print and take the first button.
class StderrUi : public UserInterface {
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override {
        if (caption.empty())
            std::fprintf(stderr, "%s\n", text.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        // The low four bits choose the button set: a Yes/No box gets IDYES, and any other gets
        // IDOK.
        return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
    }
};

StderrUi g_stderrUi;
UserInterface* g_current = &g_stderrUi;

} // namespace

std::optional<std::string> UserInterface::GetOpenFileName(const std::string&, const std::string&,
                                                          const std::string&) {
    return std::nullopt;
}

std::optional<std::string> UserInterface::GetSaveFileName(const std::string&, const std::string&,
                                                          const std::string&) {
    return std::nullopt;
}

std::optional<std::string> UserInterface::PromptString(const std::string&, const std::string&,
                                                       std::size_t) {
    return std::nullopt;
}

UserInterface& Ui() {
    return *g_current;
}

void SetUi(UserInterface* ui) {
    g_current = ui ? ui : &g_stderrUi;
}

int MessageBox(const std::string& text, const std::string& caption, unsigned style) {
    return Ui().MessageBox(text, caption, style);
}

RecordingUi::RecordingUi() : m_previous(&Ui()) {
    SetUi(this);
}

RecordingUi::~RecordingUi() {
    // A previous pointer equal to this would dangle once this object is gone, so null is passed
    // instead and SetUi falls back to the printer.
    SetUi(m_previous == this ? nullptr : m_previous);
}

int RecordingUi::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
    boxes.push_back({text, caption, style});
    // Answers are used up in order; once none are left, each further box gets IDOK.
    return m_nextAnswer < answers.size() ? answers[m_nextAnswer++] : IDOK;
}

std::optional<std::string> RecordingUi::NextText(std::size_t maxLength) {
    if (m_nextText >= texts.size()) return std::nullopt;
    std::optional<std::string> text = texts[m_nextText++];
    // A queued nullopt stands for a cancelled dialog. A maxLength of 0 means no cut; with 4,
    // "abcdef" becomes "abcd".
    if (text && maxLength && text->size() > maxLength) text->resize(maxLength);
    return text;
}

std::optional<std::string> RecordingUi::GetOpenFileName(const std::string& filter,
                                                        const std::string& initialName,
                                                        const std::string& defExt) {
    requests.push_back({"open", filter, initialName, defExt, 0});
    return NextText(0);
}

std::optional<std::string> RecordingUi::GetSaveFileName(const std::string& filter,
                                                        const std::string& initialName,
                                                        const std::string& defExt) {
    requests.push_back({"save", filter, initialName, defExt, 0});
    return NextText(0);
}

std::optional<std::string> RecordingUi::PromptString(const std::string& caption,
                                                     const std::string& label,
                                                     std::size_t maxLength) {
    requests.push_back({"prompt", caption, label, {}, maxLength});
    return NextText(maxLength);
}

} // namespace platform

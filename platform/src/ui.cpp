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
        return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
    }
};

StderrUi g_stderrUi;
UserInterface* g_current = &g_stderrUi;

} // namespace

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
    SetUi(m_previous == this ? nullptr : m_previous);
}

int RecordingUi::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
    boxes.push_back({text, caption, style});
    return m_nextAnswer < answers.size() ? answers[m_nextAnswer++] : IDOK;
}

} // namespace platform

#pragma once
// Qt implementations of the user-facing prompts and of the message loop.
#include "platform/ui.h"

#include <QString>

class QWidget;

namespace platform::qt {

// Message boxes, file dialogs and the string prompt as Qt dialogs, owned by
// the active window. Install with SetUi (or InstallQtUi).
class QtUi : public UserInterface {
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
    std::optional<std::string> GetOpenFileName(const std::string& filter,
                                               const std::string& initialName,
                                               const std::string& defExt) override;
    std::optional<std::string> GetSaveFileName(const std::string& filter,
                                               const std::string& initialName,
                                               const std::string& defExt) override;
    std::optional<std::string> PromptString(const std::string& caption, const std::string& label,
                                            std::size_t maxLength) override;
};

// Makes a process-wide QtUi current.
void InstallQtUi();

// "Wave Files (*.wav)|*.wav|All Files (*.*)|*.*||" to Qt's
// "Wave Files (*.wav);;All Files (*)": each pair gives its description, whose
// pattern list is rewritten from the second field ("*.*" matches every file).
QString ConvertFileFilter(const std::string& filter);

// The string prompt (template 117): caption, label and an edit (1078) that
// takes at most maxLength characters. Made visible by PromptString; exposed
// so tests can drive it.
QWidget* CreatePromptDialog(QWidget* parent, const QString& caption, const QString& label,
                            int maxLength);

// Lets the calling thread's Qt event loop drain its platform message queue:
// every post schedules one queued pump on this thread, so window timers and
// posted messages arrive on the UI thread. Call once, after the
// QApplication exists, on the thread that owns the windows.
void InstallMessagePump();

} // namespace platform::qt

#include "platform/qt/sound_status_label.h"

namespace platform::qt {

SoundStatusLabel::SoundStatusLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
    setObjectName("soundStatus");
    setStyleSheet("QLabel#soundStatus { background: #FFF3C4; color: #3B2C00; "
                  "border: 1px solid #C9A23F; padding: 3px; }");
    WatchSoundStatus(this);
    Show(GetSoundStatus());
}

SoundStatusLabel::~SoundStatusLabel() {
    UnwatchSoundStatus(this);
}

LRESULT SoundStatusLabel::WindowProc(UINT message, WPARAM, LPARAM) {
    if (message != WM_SOUND_STATE) return 0;
    // The message says that something changed; what holds now is read here,
    // so messages that waited in the queue cannot show an old state.
    const SoundStatus status = GetSoundStatus();
    const bool changed = status.state != m_state;
    Show(status);
    if (changed && onChange) onChange(status.state);
    return 0;
}

void SoundStatusLabel::Show(const SoundStatus& status) {
    m_state = status.state;
    setText(QString::fromStdString(status.text));
    setVisible(status.state != SoundState::Ready);
}

} // namespace platform::qt

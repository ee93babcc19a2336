#pragma once
// A line in a program's window that says what has become of the sound output
// (platform/sound_status.h): hidden while sound can be heard, shown with the
// reason when it cannot (a sound server that went away, no sound device at
// all). The window that holds it hears of each change through onChange, for
// what else it does then (a progress clock that waits for the sound).
#include <QLabel>
#include <functional>

#include "platform/message.h"
#include "platform/sound_status.h"

namespace platform::qt {

class SoundStatusLabel : public QLabel, public platform::Window {
public:
    explicit SoundStatusLabel(QWidget* parent);
    ~SoundStatusLabel() override;

    std::function<void(SoundState)> onChange;
    SoundState State() const { return m_state; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Show(const SoundStatus& status);
    SoundState m_state = SoundState::Ready;
};

} // namespace platform::qt

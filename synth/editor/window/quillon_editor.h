#pragma once
// The instrument's editor: the panel, and its window while the host has the editor open.
//
// Threads: parameterChanged may come from any thread (the audio thread for MIDI-learn changes and
// program change messages), so it only records the value in lock-free slots. idle, on the
// host's editor thread, moves the recorded values to the controls, handles the window's events
// and redraws. The panel itself is only touched from that thread.
#include "panel/quillon_panel.h"
#include "window/x11_window.h"

#include "quillon_instrument/instrument_interface.h"

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace quillon::editor {

class CQuillonEditor final : public IQuillonEditor {
public:
    explicit CQuillonEditor(IQuillonInstrument& instrument);
    ~CQuillonEditor() override;

    // The panel's size times the scale.
    int width() const override;
    int height() const override;
    void setScaleFactor(double scale) override;
    // Pixels per panel unit: the larger of the host's and the screen's (CX11Window::screenScale).
    double scale() const;
    // parentWindow: the host's X11 window id.
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    void parameterChanged(int index, float value) override;
    void programAction(int action) override;
    void showMessage(const std::string& text, const std::string& caption) override;
    bool takeKeyboard() override;

    bool isOpen() const noexcept { return m_window != nullptr; }
    // The panel, made on first use (without a window for tests).
    CQuillonPanel& panel();
    // Moves the values recorded by parameterChanged to the controls (done by idle).
    void applyUpdates();
    const CX11Window* window() const noexcept { return m_window.get(); }

private:
    // Opens the oldest waiting message as the panel's message box while the editor is open and
    // no other dialog or menu is shown.
    void showWaitingMessages();

    IQuillonInstrument& m_instrument;
    std::unique_ptr<CQuillonPanel> m_panel;
    std::unique_ptr<CX11Window> m_window;
    std::array<std::atomic<float>, kNumParameters> m_fPending{};
    std::array<std::atomic<bool>, kNumParameters> m_bPending{};
    std::atomic<bool> m_bAnyPending{false};
    std::atomic<bool> m_bProgramChanged{false};
    double m_fHostScale = 1.0;     // as the host gave it
    mutable double m_fScale = 0.0; // 0 until the screen is asked
    double m_fPanelScale = 1.0;    // the scale the panel's art was drawn at
    bool m_bOpen = false;          // between open and close (with a window, or a panel for tests)
    // Messages not shown yet (text, caption); at most kMaxWaitingMessages, the oldest dropped.
    static constexpr std::size_t kMaxWaitingMessages = 8;
    std::mutex m_messageLock;
    std::deque<std::pair<std::string, std::string>> m_messages;
};

std::unique_ptr<IQuillonEditor> makeEditor(IQuillonInstrument& instrument);

} // namespace quillon::editor

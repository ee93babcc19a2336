#pragma once
// The plug-in's editor: the panel, and its window while the host has the editor open.
//
// Threads: parameterChanged may come from any thread (the audio thread for MIDI-learn changes and
// program change messages), so it only records the value in lock-free slots. idle, on the
// host's editor thread, moves the recorded values to the controls, handles the window's events
// and redraws. The panel itself is only touched from that thread.
#include "panel/quillon_panel.h"
#include "window/x11_window.h"

#include "quillon_plugin/plugin.h"

#include <array>
#include <atomic>
#include <memory>

namespace quillon::editor {

class CQuillonEditor final : public IQuillonEditor {
public:
    explicit CQuillonEditor(CQuillonPlugin& plugin);
    ~CQuillonEditor() override;

    vst2::ERect* getRect() override { return &m_rect; }
    // parentWindow: the host's X11 window id.
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    void parameterChanged(int index, float value) override;
    void programAction(int action) override;

    bool isOpen() const noexcept { return m_window != nullptr; }
    // The panel, made on first use (without a window for tests).
    CQuillonPanel& panel();
    // Moves the values recorded by parameterChanged to the controls (done by idle).
    void applyUpdates();
    const CX11Window* window() const noexcept { return m_window.get(); }

private:
    CQuillonPlugin& m_plugin;
    vst2::ERect m_rect{0, 0, kPanelHeight, kPanelWidth};
    std::unique_ptr<CQuillonPanel> m_panel;
    std::unique_ptr<CX11Window> m_window;
    std::array<std::atomic<float>, kNumParameters> m_fPending{};
    std::array<std::atomic<bool>, kNumParameters> m_bPending{};
    std::atomic<bool> m_bAnyPending{false};
    std::atomic<bool> m_bProgramChanged{false};
};

std::unique_ptr<IQuillonEditor> makeEditor(CQuillonPlugin& plugin);

} // namespace quillon::editor

#include "window/quillon_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillon::editor {

CQuillonEditor::CQuillonEditor(IQuillonInstrument& instrument) : m_instrument(instrument) {}

CQuillonEditor::~CQuillonEditor() {
    m_window.reset();
}

CQuillonPanel& CQuillonEditor::panel() {
    if (!m_panel) m_panel = std::make_unique<CQuillonPanel>(m_instrument, m_fPanelScale);
    return *m_panel;
}

double CQuillonEditor::scale() const {
    // The larger of the host's and the screen's: a host that passes its own default of 1 on a
    // screen set to twice the density (Xft.dpi 192) would otherwise show the panel tiny.
    if (!(m_fScale > 0.0)) m_fScale = std::max(m_fHostScale, CX11Window::screenScale());
    return m_fScale;
}

void CQuillonEditor::setScaleFactor(double scale) {
    if (!std::isfinite(scale) || !(scale > 0.0)) return;
    m_fHostScale = std::clamp(scale, 1.0, 4.0);
    m_fScale = 0.0; // asked again
}

int CQuillonEditor::width() const {
    return static_cast<int>(std::lround(kPanelWidth * scale()));
}

int CQuillonEditor::height() const {
    return static_cast<int>(std::lround(kPanelHeight * scale()));
}

bool CQuillonEditor::open(void* parentWindow) {
    m_window.reset();
    // The window first: without one the panel and its artwork are not needed yet.
    m_window = CX11Window::create(reinterpret_cast<std::uintptr_t>(parentWindow), kPanelWidth,
                                  kPanelHeight, scale());
    if (m_window && m_window->scale() != m_fPanelScale) {
        // The artwork is drawn for the window's pixels.
        m_fPanelScale = m_window->scale();
        m_panel.reset();
    }
    if (m_window || m_panel) {
        m_bOpen = true;
        panel().setKnobSettings(readKnobSettings());
        parameterChanged(kProgramChangedIndex, 0.0f); // it starts from the current program
        applyUpdates();
        showWaitingMessages(); // told while the editor was closed
    }
    return m_window != nullptr;
}

void CQuillonEditor::close() {
    m_bOpen = false;
    m_window.reset();
    if (!m_panel) return;
    m_panel->frame().releaseMouse(); // a drag ends with its end-edit, a held key with its note off
    m_panel->frame().closeOverlay();
    // A name being edited is committed as by a click elsewhere; left editing, the field would
    // ignore the names of later programs and take the keyboard when the editor opens again.
    m_panel->frame().setFocus(nullptr);
}

void CQuillonEditor::parameterChanged(int index, float value) {
    if (index == kProgramChangedIndex) {
        m_bProgramChanged.store(true, std::memory_order_release);
    } else if (index >= 0 && index < kNumParameters) {
        const auto i = static_cast<std::size_t>(index);
        m_fPending[i].store(value, std::memory_order_relaxed);
        m_bPending[i].store(true, std::memory_order_release);
    } else {
        return;
    }
    m_bAnyPending.store(true, std::memory_order_release);
}

void CQuillonEditor::applyUpdates() {
    if (!m_panel || !m_bAnyPending.exchange(false, std::memory_order_acq_rel)) return;
    if (m_bProgramChanged.exchange(false, std::memory_order_acq_rel)) {
        // Every control is read from the program; single values recorded before are stale.
        for (auto& flag : m_bPending)
            flag.store(false, std::memory_order_relaxed);
        m_panel->refreshAll();
        return;
    }
    for (std::size_t i = 0; i < m_bPending.size(); ++i)
        if (m_bPending[i].exchange(false, std::memory_order_acq_rel))
            m_panel->showParameter(static_cast<int>(i),
                                   m_fPending[i].load(std::memory_order_relaxed));
}

void CQuillonEditor::showMessage(const std::string& text, const std::string& caption) {
    const std::lock_guard<std::mutex> lock(m_messageLock);
    if (m_messages.size() == kMaxWaitingMessages) m_messages.pop_front();
    m_messages.emplace_back(text, caption);
}

void CQuillonEditor::showWaitingMessages() {
    if (!m_bOpen || !m_panel || m_panel->frame().overlay()) return;
    std::pair<std::string, std::string> message;
    {
        const std::lock_guard<std::mutex> lock(m_messageLock);
        if (m_messages.empty()) return;
        message = std::move(m_messages.front());
        m_messages.pop_front();
    }
    m_panel->showMessage(message.first, message.second);
}

void CQuillonEditor::idle() {
    applyUpdates();
    showWaitingMessages();
    if (!m_window) return;
    m_window->handleEvents(m_panel->frame());
    applyUpdates();        // what the events changed, such as a new program
    showWaitingMessages(); // such as a damaged bank chosen in the panel's file dialog
    m_window->present(m_panel->frame());
}

bool CQuillonEditor::takeKeyboard() {
    if (!m_window) return false;
    panel().focusProgramBox();
    // The window asks for the input focus now, not at the next idle, so the keys that follow
    // reach it.
    idle();
    return true;
}

void CQuillonEditor::programAction(int action) {
    if (m_window)
        panel().programAction(action);
    else
        m_instrument.runProgramAction(action);
}

std::unique_ptr<IQuillonEditor> makeEditor(IQuillonInstrument& instrument) {
    return std::make_unique<CQuillonEditor>(instrument);
}

} // namespace quillon::editor

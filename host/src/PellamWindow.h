#pragma once
// Pellam's main window: the instrument's editor (or, for an instrument
// without one, a panel with the set-up and the keyboard's layout), the menus
// for program and bank files, driver, output pair, MIDI port and recording,
// the computer keyboard, and the 50 ms idle timer.
#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <memory>
#include <string>

#include "HostAudio.h"
#include "Keyboard.h"
#include "MidiPort.h"
#include "PluginHost.h"
#include "asio_drivers.h"

class QAction;
class QLabel;
class QMenu;

namespace pellam {

// Menu command ids.
enum : int {
    kIdLoadBank = 30000,
    kIdSaveBank = 30001,
    kIdLoadProgram = 30002,
    kIdSaveProgram = 30003,
    kIdExit = 30004,
    kIdDriverFirst = 40000,
    kIdControlPanel = 40030,
    kIdOutputFirst = 2000,
    kIdMidiFirst = 50000,
    kIdRecord16 = 5000,
    kIdRecord32 = 5001,
    kIdStopRecording = 5002,
};

// Registry key of the host's choices.
inline constexpr const char* kSettingsKey = "Software\\Velmont\\Dromel I";
// The ASIO menu's name of the driver on a JACK server, the default while a
// JACK server runs.
inline constexpr const char* kJackDriverName = "JACK";

class PellamWindow : public QMainWindow, public KeyboardTarget {
public:
    explicit PellamWindow(std::string pluginPath);
    ~PellamWindow() override;

    // The driver to start with, by name, in place of the last one chosen.
    void UseDriver(const std::string& name) { m_strDriverOverride = name; }
    // Start-up from the menus on: false when the instrument cannot be loaded
    // (the program then ends at once; Plugin().Error() says why).
    bool StartUp();
    // Everything the program releases when it ends; the host log is written.
    void Shutdown();

    void Command(int id);
    QAction* FindAction(int id) const;
    QMenu* OutputsMenu() const { return m_outputs; }
    QMenu* MidiMenu() const { return m_midiMenu; }
    // Help > About: the version and the licence.
    void ShowAbout();
    HostAudio& Audio() { return m_audio; }
    PluginHost& Plugin() { return m_plugin; }
    int CurrentDriver() const { return m_nCurrentDriver; }
    int OutputLeft() const;
    bool EditorIsOpen() const { return m_bEditorOpen; }
    // The line below the panel: the audio driver and its state.
    QString StatusText() const;

    // KeyboardTarget
    void SendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) override;
    void EditorClose() override;
    void EditorOpen() override;
    int CurrentProgram() override;
    // Hands the keyboard to the editor's program box, where PageUp/PageDown and the arrows step
    // the program and Enter or Esc give the keyboard back; false without an open editor.
    bool FocusProgramBox();
    void SetProgram(int program) override;

    // Qt key codes as Windows virtual-key codes (0 for keys without one).
    static int VirtualKeyOf(int qtKey);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // Tab (and Shift+Tab) from the window: the editor's program box takes the keyboard.
    bool focusNextPrevChild(bool next) override;

private:
    // The native window the instrument's editor opens in.
    void* EditorParent() const;
    void BuildFileMenu();
    void BuildAsioMenu();
    void BuildOutputsMenu();
    void BuildMidiMenu();
    // The MIDI menu for the running driver: its own MIDI input when it has
    // one (no port of the MIDI system is opened then), else the MIDI
    // system's ports with the stored one opened.
    void FillMidiMenu();
    void ReplaceOutputsMenu();
    // Stops the current driver and starts it again by name (after its
    // control panel, or when it asked for a reset).
    void RestartDriver();
    std::string DefaultDriver() const;
    void BuildRecordMenu();
    void BuildHelpMenu();
    void ShowStopRecording(bool recording);
    void OpenMidi(int index, bool atStartUp);
    void StartRecording(int bits);
    void StopRecording();
    void UpdatePanel();
    void UpdateStatus();
    void ShowPanel(bool editor);
    void CheckRecording();
    void Quit();

    std::string m_strPluginPath;
    PluginHost m_plugin;
    HostAudio m_audio{m_plugin};
    Keyboard m_keyboard{*this};
    std::unique_ptr<AsioDrivers> m_drivers;
    MidiPort m_midi;
    std::vector<std::string> m_midiNames;
    int m_nCurrentDriver = -1;
    int m_nMidiDevice = -1;
    std::string m_strLastRecording;
    std::string m_strDriverOverride;
    bool m_bEditorOpen = false;
    int m_nTimer = 0;
    bool m_bShown = false;
    bool m_bShutDown = false;
    bool m_bMidiFilled = false;
    std::string m_strMidiSource; // the driver's MIDI port the menu shows, "" for the ports
    bool m_bDriverLost = false;  // the driver stopped by itself and did not start again
    // While it is lost the driver is started again now and then: the first
    // time 250 ms after it stopped, then after pauses doubled up to 2 s, so
    // it runs again within about 2 s of its server's return.
    std::chrono::steady_clock::time_point m_nextDriverTry;
    std::chrono::milliseconds m_driverRetryPause{0};

    QMenu* m_outputs = nullptr;
    QMenu* m_asio = nullptr;
    QMenu* m_midiMenu = nullptr;
    QMenu* m_record = nullptr;
    QAction* m_recordMenuAction = nullptr;
    QAction* m_stopRecording = nullptr;
    QWidget* m_editorHost = nullptr; // the editor's parent window
    QLabel* m_panel = nullptr;
    QLabel* m_status = nullptr; // the audio line below the panel
    QSize m_editorSize;         // the editor's size when it fixes the window's, else empty
};

} // namespace pellam

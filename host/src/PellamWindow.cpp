/*
 * The main window of the host. StartUp builds the menus (File, ASIO, Outputs, MIDI, Record, Help),
 * starts the remembered audio driver and loads the instrument. It then puts the instrument's
 * editor in a native child widget, or shows a text panel instead. Every menu sends its action's
 * integer data to Command, which switches drivers, output pairs and MIDI ports, starts or stops
 * recordings, and passes the file commands to the instrument. State shared with the audio and MIDI
 * threads lives in the engine returned by GetAsioEngine(); host.running is cleared around each
 * driver change. A 50 ms timer idles the editor, watches the recording, and restarts a lost or
 * reset driver with a growing pause.
 */
#include "PellamWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/winpath.h"

namespace pellam {

namespace {

using platform::RegistryRoot;

// A missing value reads as an empty string; any value is cut to 259 characters.
std::string ReadSetting(const char* name) {
    return platform::RegQueryString(RegistryRoot::LocalMachine, kSettingsKey, name)
        .value_or(std::string())
        .substr(0, 259);
}

void WriteSetting(const char* name, const std::string& value) {
    platform::RegSetString(RegistryRoot::LocalMachine, kSettingsKey, name, value);
}

// Text that std::stoi rejects, or that is out of range, gives 0; a leading number is still taken,
// so "12abc" gives 12.
int ToInt(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

// The id goes into the action's data, where the menus' triggered handlers and FindAction read it
// back.
QAction* AddItem(QMenu* menu, const QString& text, int id, bool checkable = false) {
    QAction* action = menu->addAction(text);
    action->setData(id);
    action->setCheckable(checkable);
    return action;
}

// The keyboard's layout, for an instrument without an editor.
const char* const kKeyboardHelp =
    "Computer keyboard\n"
    "  Z S X D C V G B H N J M , L . ` -   notes from C4\n"
    "  Q 2 W 3 E 4 R T 6 Y 7 U I 9 O 0 P [ ; =   notes from F5\n"
    "  F5 F6 F7 F8   transpose -12 -1 +1 +12\n"
    "  Left/Right   pitch bend     Up   modulation     Down   breath\n"
    "  Space   pressure     Esc   all notes off\n"
    "  F11 F12   previous/next program     F1 F2   close/open editor\n"
    "  Tab, Alt+P   the editor's program box (PageUp/PageDown; Esc returns)";

// The MIDI menu when no input port exists.
const char* const kNoMidiPort = "No MIDI input port found";
const char* const kNoMidiHint = "Connect a MIDI keyboard and open this menu again; "
                                "the computer keyboard plays notes meanwhile";

// Gives the next file dialog that opens its title, whichever user interface
// runs it.
class DialogTitle : public QObject {
public:
    // The filter is installed on the whole application, so it sees the dialog made inside the
    // call; it lasts only as long as this object's scope.
    explicit DialogTitle(QString title) : m_title(std::move(title)) {
        qApp->installEventFilter(this);
    }
    ~DialogTitle() override { qApp->removeEventFilter(this); }

protected:
    // Set at the dialog's first event, before it shows (a native dialog takes
    // the title when it opens).
    bool eventFilter(QObject* watched, QEvent*) override {
        // Every event of every object passes here while installed. Only file dialogs are touched,
        // and the comparison keeps the title from being set again on each event.
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (dialog && dialog->windowTitle() != m_title) dialog->setWindowTitle(m_title);
        // Events are never consumed.
        return false;
    }

private:
    QString m_title;
};

} // namespace

PellamWindow::PellamWindow(std::string pluginPath) : m_strPluginPath(std::move(pluginPath)) {
    setWindowTitle("pellam");
    // There is no maximise button; UpdateStatus later fixes the window's size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    move(100, 60);
    // The instrument's editor opens in a native window of its own below the
    // menu bar; without an editor that area shows the keyboard's layout.
    m_editorHost = new QWidget(this);
    // The native window gives m_editorHost a window id of its own, which EditorParent hands the
    // instrument as the editor's parent.
    m_editorHost->setAttribute(Qt::WA_NativeWindow);
    m_panel = new QLabel(m_editorHost);
    m_panel->setMargin(12);
    m_panel->setTextFormat(Qt::PlainText);
    m_panel->setFont(QFont("Monospace", 9));
    auto* layout = new QVBoxLayout(m_editorHost);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    setCentralWidget(m_editorHost);
    // Keys must reach keyPressEvent so the computer keyboard can play notes.
    setFocusPolicy(Qt::StrongFocus);
    auto* programBox = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_P), this);
    connect(programBox, &QShortcut::activated, this, [this] { FocusProgramBox(); });
}

PellamWindow::~PellamWindow() {
    Shutdown();
}

int PellamWindow::OutputLeft() const {
    return GetAsioEngine().host.outputLeft.load();
}

bool PellamWindow::StartUp() {
    BuildFileMenu();
    // Output pair L, R = L + 1 from the last choice; a number no driver can
    // have counts as none (it is checked against the driver's outputs once
    // the driver runs).
    int left = ToInt(ReadSetting("Last Output #"));
    // Example: a stored "3" stays 3, making the pair 3 and 4. A stored "-1", text that is not a
    // number, or a value of 2 * kMaxAsioBuffers or more becomes 0.
    if (left < 0 || left >= 2 * kMaxAsioBuffers) left = 0;
    GetAsioEngine().host.outputLeft.store(left);
    GetAsioEngine().host.outputRight.store(left + 1);
    // The engine is pointed at m_audio before any driver starts.
    GetAsioEngine().client = &m_audio;

    m_drivers = std::make_unique<AsioDrivers>();
    SetAsioDrivers(m_drivers.get());
    BuildAsioMenu();
    // BuildAsioMenu sets this only when a listed driver's name matched the stored or default one.
    if (m_nCurrentDriver >= 0) {
        std::string name;
        m_drivers->list().asioGetDriverName(m_nCurrentDriver, name, 64);
        StartAudioDriver(name);
    }
    BuildOutputsMenu();
    BuildMidiMenu();
    BuildRecordMenu();
    BuildHelpMenu();

    // On failure the menus and driver are already up; the destructor's Shutdown stops them.
    if (!m_plugin.Load(m_strPluginPath)) {
        std::fprintf(stderr, "pellam: cannot load the instrument %s\n", m_strPluginPath.c_str());
        return false;
    }
    // The editor draws at the screen's scale (QT_SCALE_FACTOR, a high-density screen): told
    // before it opens, with the vendor request hosts commonly use for it ("PreS"). Its
    // rectangle is then in device pixels.
    const double scale = devicePixelRatioF();
    m_plugin.Dispatch(vst2::effVendorSpecific, vst2::fourCharacters("PreS"), 0, nullptr,
                      static_cast<float>(scale));
    const vst2::ERect* rect = nullptr;
    // The product name returned here becomes the window title, and rect receives the editor's size
    // in device pixels.
    const std::string product = m_plugin.StartUp(EditorParent(), &rect);
    statusBar()->setSizeGripEnabled(false);
    // A permanent line: a menu's status tips would wipe a message.
    m_status = new QLabel(this);
    // A long sentence (why nothing sounds) wraps rather than being cut at
    // the window's edge.
    m_status->setWordWrap(true);
    statusBar()->addWidget(m_status, 1);
    // The editor counts as open only when its rectangle is non-empty. Example: at scale 2, a
    // rectangle of 800 by 600 gives a window area of 400 by 300.
    if (rect && rect->right > rect->left && rect->bottom > rect->top) {
        m_bEditorOpen = true;
        m_panel->hide();
        const int width = static_cast<int>(std::lround((rect->right - rect->left) / scale));
        const int height = static_cast<int>(std::lround((rect->bottom - rect->top) / scale));
        m_editorSize = QSize(width, height);
    }
    // The driver started before the instrument was there: tell it now.
    if (GetAsioEngine().host.driverStarted.load())
        m_audio.DriverStarted(float(GetAsioEngine().state.sampleRate),
                              GetAsioEngine().state.preferredSize);
    // The window is shown on the first tick of this timer, after its size has been fixed below.
    m_nTimer = startTimer(50);
    setWindowTitle(QString::fromStdString(product));
    UpdatePanel();
    UpdateStatus(); // also fixes the window's size to the editor's
    // These are set only after all the set-up above; Shutdown clears them first.
    m_audio.clock.ready.store(true);
    GetAsioEngine().host.running.store(true);
    return true;
}

void PellamWindow::Shutdown() {
    // Runs once, whether from Quit's path or the destructor. m_bShutDown also silences
    // UpdateStatus and StopRecording's message.
    if (m_bShutDown) return;
    m_bShutDown = true;
    // The order is: stop the flags, then MIDI input, then finish the recording, then stop the
    // driver and let the driver list go. The client pointer and the instrument go last, and the
    // engine's log is saved.
    GetAsioEngine().host.running.store(false);
    m_audio.clock.ready.store(false);
    m_midi.Close();
    StopRecording();
    if (m_drivers) {
        StopAudioDriver();
        SetAsioDrivers(nullptr);
        m_drivers.reset();
    }
    GetAsioEngine().client = nullptr;
    m_plugin.Unload();
    GetAsioEngine().log.Save(platform::MapWindowsPath("C:\\ASIO.LOG"));
}

// ------------------------------------------------------------------ menus

void PellamWindow::BuildFileMenu() {
    QMenu* file = menuBar()->addMenu("&File");
    AddItem(file, "&Load Bank (.fxb)", kIdLoadBank);
    AddItem(file, "&Save Bank (.fxb)", kIdSaveBank);
    file->addSeparator();
    AddItem(file, "Loa&d Program (.fxp)", kIdLoadProgram);
    AddItem(file, "Sa&ve Program (.fxp)", kIdSaveProgram);
    file->addSeparator();
    AddItem(file, "E&xit", kIdExit);
    connect(file, &QMenu::triggered, this, [this](QAction* a) { Command(a->data().toInt()); });
}

void PellamWindow::BuildAsioMenu() {
    m_asio = menuBar()->addMenu("&ASIO");
    // A driver override, when set, wins over the stored choice; if both are empty, DefaultDriver
    // picks one.
    std::string stored =
        m_strDriverOverride.empty() ? ReadSetting("Last ASIO") : m_strDriverOverride;
    DriverRegistryList& list = m_drivers->list();
    if (stored.empty()) stored = DefaultDriver();
    // At most 30 drivers are listed, the range of driver ids Command accepts.
    for (int i = 0; i < std::min(list.asioGetNumDev(), 30); ++i) {
        std::string name;
        list.asioGetDriverName(i, name, 64);
        GetAsioEngine().log.Write("ENUMERATING DRIVERS: " + name + "\n");
        QAction* a = AddItem(m_asio, QString::fromStdString(name), kIdDriverFirst + i, true);
        // When no name matches, nothing is checked and m_nCurrentDriver is left as it was.
        if (name == stored) {
            a->setChecked(true);
            m_nCurrentDriver = i;
        }
    }
    m_asio->addSeparator();
    AddItem(m_asio, "&ASIO Control Panel...", kIdControlPanel);
    connect(m_asio, &QMenu::triggered, this, [this](QAction* a) { Command(a->data().toInt()); });
}

// Nothing chosen yet: the JACK driver while a JACK server runs, else the first
// other driver, so that a new installation sounds.
std::string PellamWindow::DefaultDriver() const {
    DriverRegistryList& list = m_drivers->list();
    bool jack = false;
    std::string first;
    for (int i = 0; i < std::min(list.asioGetNumDev(), 30); ++i) {
        std::string name;
        list.asioGetDriverName(i, name, 64);
        if (name == kJackDriverName)
            jack = true;
        else if (first.empty())
            first = name;
    }
    // Example: with the JACK driver and one other driver, and no server running, the other driver
    // is chosen. With the JACK driver alone, it is chosen even without a server.
    if (jack && (first.empty() || JackServerRunning())) return kJackDriverName;
    return first;
}

void PellamWindow::ReplaceOutputsMenu() {
    if (m_outputs) {
        menuBar()->removeAction(m_outputs->menuAction());
        // deleteLater frees the old menu once control returns to the event loop.
        m_outputs->deleteLater();
        m_outputs = nullptr;
    }
    BuildOutputsMenu();
}

void PellamWindow::BuildOutputsMenu() {
    // Inserting before the MIDI menu keeps a rebuilt Outputs menu in its place; with no MIDI menu
    // yet, it is appended.
    QAction* before = m_midiMenu ? m_midiMenu->menuAction() : nullptr;
    auto* menu = new QMenu("&Outputs", this);
    menuBar()->insertMenu(before, menu);
    m_outputs = menu;
    const DriverState& s = GetAsioEngine().state;
    const bool started = GetAsioEngine().host.driverStarted.load();
    int k = 0;
    if (started)
        for (int b = s.inputBuffers; b < s.inputBuffers + s.outputBuffers && k < 30; ++b) {
            if (s.channelInfos[b].name[0] == '\0') continue;
            QAction* a =
                AddItem(menu, QString::fromUtf8(s.channelInfos[b].name), kIdOutputFirst + k, true);
            a->setChecked(k == OutputLeft());
            ++k;
        }
    // A stored pair the driver does not have becomes the first pair.
    if (OutputLeft() == 0 || (started && OutputLeft() + 1 >= s.outputBuffers)) {
        GetAsioEngine().host.outputLeft.store(0);
        GetAsioEngine().host.outputRight.store(1);
        for (QAction* a : menu->actions())
            a->setChecked(a->data().toInt() == kIdOutputFirst);
    }
    // Without a running driver the menu is empty and disabled.
    menu->setEnabled(started);
    connect(menu, &QMenu::triggered, this, [this](QAction* a) { Command(a->data().toInt()); });
}

void PellamWindow::BuildMidiMenu() {
    m_midiMenu = menuBar()->addMenu("&MIDI");
    connect(m_midiMenu, &QMenu::triggered, this,
            [this](QAction* a) { Command(a->data().toInt()); });
    // A menu that found no port looks again each time it opens, so a
    // keyboard plugged in later shows up.
    connect(m_midiMenu, &QMenu::aboutToShow, this, [this] {
        // A rescan happens only when the last fill found no port and the driver brings no MIDI
        // port of its own.
        if (!m_midiNames.empty() || GetAsioEngine().driverMidiPort[0] != '\0') return;
        // Clearing the flag gets FillMidiMenu past its early return.
        m_bMidiFilled = false;
        FillMidiMenu();
    });
    FillMidiMenu();
}

void PellamWindow::FillMidiMenu() {
    const std::string driverPort = GetAsioEngine().driverMidiPort;
    // A change of the driver's MIDI port, such as after a driver starts or stops, rebuilds the
    // menu.
    if (m_bMidiFilled && driverPort == m_strMidiSource) return; // nothing changed
    m_bMidiFilled = true;
    m_strMidiSource = driverPort;
    m_midiMenu->clear();
    m_midiNames.clear();
    if (!driverPort.empty()) {
        // The driver's MIDI input is the one; connections to it are made on
        // its server.
        m_midi.Release();
        m_nMidiDevice = -1;
        QAction* a = AddItem(m_midiMenu, QString::fromStdString(driverPort), -1, true);
        a->setChecked(true);
        a->setEnabled(false);
        return;
    }
    const std::string stored = ReadSetting("Last MIDI");
    m_midiNames = m_midi.PortNames();
    int chosen = -1;
    // At most 20 ports are listed, the range of MIDI ids Command accepts.
    for (int i = 0; i < std::min(int(m_midiNames.size()), 20); ++i) {
        QAction* a = AddItem(m_midiMenu, QString::fromStdString(m_midiNames[std::size_t(i)]),
                             kIdMidiFirst + i, true);
        if (!stored.empty() && m_midiNames[std::size_t(i)] == stored) {
            a->setChecked(true);
            chosen = i;
        }
    }
    // The remembered port opens by name, so it is found even if its index changed.
    if (chosen >= 0) OpenMidi(chosen, true);
    if (m_midiNames.empty()) {
        // Say why the menu is empty and what still plays notes.
        for (const char* line : {kNoMidiPort, kNoMidiHint})
            AddItem(m_midiMenu, line, 0)->setEnabled(false);
    }
}

void PellamWindow::RestartDriver() {
    if (m_nCurrentDriver < 0 || !m_drivers) return;
    AsioHostValues& host = GetAsioEngine().host;
    const bool wasLost = m_bDriverLost;
    // A driver that was lost counts as running, so a failed retry keeps it marked lost.
    const bool wasRunning = host.driverStarted.load() || wasLost;
    std::string name;
    m_drivers->list().asioGetDriverName(m_nCurrentDriver, name, 64);
    // No block reaches the instrument while the start sequence tells it the
    // new rate and block size.
    host.running.store(false);
    StopAudioDriver();
    StartAudioDriver(name);
    host.running.store(true);
    // The driver is lost only if it ran before and did not start now.
    m_bDriverLost = wasRunning && !host.driverStarted.load();
    using std::chrono::milliseconds;
    // The pause doubles up to 2 s while the driver stays lost: 250, 500, 1000, 2000, 2000 ms. A
    // successful start resets it to 0.
    m_driverRetryPause = !m_bDriverLost ? milliseconds(0)
                         : m_driverRetryPause.count() == 0
                             ? milliseconds(250)
                             : std::min(2 * m_driverRetryPause, milliseconds(2000));
    m_nextDriverTry = std::chrono::steady_clock::now() + m_driverRetryPause;
    // Another try that failed changes nothing the menus show.
    if (wasLost && m_bDriverLost) return;
    ReplaceOutputsMenu();
    FillMidiMenu();
    UpdatePanel();
    UpdateStatus();
}

void PellamWindow::BuildRecordMenu() {
    m_record = menuBar()->addMenu("&Record WAV file");
    AddItem(m_record, "&16-bit...", kIdRecord16);
    AddItem(m_record, "&32-bit IEEE float...", kIdRecord32);
    connect(m_record, &QMenu::triggered, this, [this](QAction* a) { Command(a->data().toInt()); });
    // Kept so ShowStopRecording can swap this menu and the Stop action in the menu bar.
    m_recordMenuAction = m_record->menuAction();
    // The Stop action belongs to no menu; it sits directly in the menu bar while recording.
    m_stopRecording = new QAction("&Stop Recording", this);
    m_stopRecording->setData(int(kIdStopRecording));
    connect(m_stopRecording, &QAction::triggered, this, [this] { Command(kIdStopRecording); });
}

void PellamWindow::BuildHelpMenu() {
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction("&About Pellam...", this, [this] { ShowAbout(); });
}

void PellamWindow::ShowAbout() {
    QMessageBox box(this);
    box.setWindowTitle("About Pellam");
    box.setText(QString("Pellam %1").arg(BUNDLE_VERSION));
    box.setInformativeText("Plays the Quillon II instrument from a MIDI keyboard or the "
                           "computer keyboard, through JACK or the system's audio, and "
                           "records it to WAV files.\n\n"
                           "Released under the MIT licence.");
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void PellamWindow::ShowStopRecording(bool recording) {
    if (recording) {
        // Inserting the new action before the old one, then removing the old one, keeps the
        // position in the bar.
        menuBar()->insertAction(m_recordMenuAction, m_stopRecording);
        menuBar()->removeAction(m_recordMenuAction);
    } else {
        menuBar()->insertAction(m_stopRecording, m_recordMenuAction);
        menuBar()->removeAction(m_stopRecording);
    }
}

QAction* PellamWindow::FindAction(int id) const {
    // A top-level action matches only when it has no menu, as with the Stop action; otherwise one
    // level of menu items is searched. Separators are skipped, and the first match wins.
    for (QAction* top : menuBar()->actions()) {
        if (top->data().toInt() == id && !top->menu()) return top;
        if (QMenu* m = top->menu())
            for (QAction* a : m->actions())
                if (!a->isSeparator() && a->data().toInt() == id) return a;
    }
    return nullptr;
}

void PellamWindow::Command(int id) {
    AsioHostValues& host = GetAsioEngine().host;
    if (id >= kIdOutputFirst && id < kIdOutputFirst + 30) {
        const int k = id - kIdOutputFirst;
        // Choosing the pair already in use changes nothing.
        if (k != OutputLeft()) {
            for (QAction* a : m_outputs->actions())
                a->setChecked(a->data().toInt() == id);
            QAction* chosen = FindAction(id);
            // The chosen item's text is stored, cut to 64 characters.
            const std::string text = chosen ? chosen->text().toStdString().substr(0, 64) : "";
            WriteSetting("Last Output Name", text);
            WriteSetting("Last Output #", std::to_string(k));
            host.outputLeft.store(k);
            host.outputRight.store(k + 1);
        }
    } else if (id == kIdRecord16 || id == kIdRecord32) {
        StartRecording(id == kIdRecord16 ? 16 : 32);
    } else if (id == kIdStopRecording) {
        StopRecording();
    } else if (id >= kIdLoadBank && id <= kIdSaveProgram) {
        // The instrument shows its file dialogs on its panel: a closed panel
        // opens again for them.
        if (m_plugin.HasEditor() && !m_bEditorOpen) EditorOpen();
        m_plugin.Dispatch(vst2::effVendorSpecific, id, 0, nullptr, 0.0f);
    } else if (id == kIdExit) {
        Quit();
    } else if (id >= kIdDriverFirst && id < kIdDriverFirst + 30) {
        // running is cleared for the switch and set again below, even when nothing was switched.
        host.running.store(false);
        const int i = id - kIdDriverFirst;
        // The current driver is started again when it is not running.
        if ((i != m_nCurrentDriver || !host.driverStarted.load()) && m_drivers) {
            for (QAction* a : m_asio->actions())
                a->setChecked(a->data().toInt() == id);
            StopAudioDriver();
            std::string name;
            m_drivers->list().asioGetDriverName(i, name, 64);
            StartAudioDriver(name);
            m_nCurrentDriver = i;
            WriteSetting("Last ASIO", name);
            // A new driver starts on its first output pair, and the state for retrying a lost
            // driver is reset.
            host.outputLeft.store(0);
            host.outputRight.store(1);
            ReplaceOutputsMenu();
            m_bDriverLost = false;
            m_driverRetryPause = {};
            // The new driver may bring a MIDI port of its own, which replaces the program's.
            FillMidiMenu();
        }
        host.running.store(true);
        UpdatePanel();
        UpdateStatus();
    } else if (id == kIdControlPanel) {
        if (m_nCurrentDriver >= 0 && m_drivers) {
            ASIOControlPanel();
            // Settings changed in the control panel take effect when the driver starts again.
            RestartDriver();
        }
    } else if (id >= kIdMidiFirst && id < kIdMidiFirst + 20) {
        const int i = id - kIdMidiFirst;
        // Choosing the open port again does nothing. m_nMidiDevice is set even when the open
        // fails.
        if (i != m_nMidiDevice) {
            for (QAction* a : m_midiMenu->actions())
                a->setChecked(a->data().toInt() == id);
            OpenMidi(i, false);
            m_nMidiDevice = i;
            if (i < int(m_midiNames.size())) WriteSetting("Last MIDI", m_midiNames[std::size_t(i)]);
        }
        host.running.store(true);
        UpdatePanel();
    }
}

void PellamWindow::OpenMidi(int index, bool atStartUp) {
    m_midi.Close();
    const bool opened =
        m_midi.Open(index, [this](unsigned message, std::uint32_t data, std::uint32_t timeMs) {
            const AsioEngine& e = GetAsioEngine();
            MidiInput(message, data, timeMs, m_audio.ring, m_audio.clock,
                      e.host.sampleCounter.load(), e.state.preferredSize);
        });
    // At start-up the index is recorded here, since Command is not the caller.
    if (atStartUp) {
        m_nMidiDevice = index;
        if (!opened) platform::MessageBox("Error opening MIDI device.", "midiInOpen()");
    } else if (!opened) {
        platform::MessageBox("Error opening MIDI device, device might be in use.",
                             "MIDI device Open error", platform::MB_ICONWARNING);
    }
}

void PellamWindow::StartRecording(int bits) {
    std::optional<std::string> chosen;
    {
        // The title filter lives only for the dialog call.
        DialogTitle title("Record WAV file");
        chosen = platform::Ui().GetSaveFileName("Windows PCM (*.wav)|*.wav|All files (*.*)|*.*||",
                                                m_strLastRecording, "wav");
    }
    if (!chosen || chosen->empty()) return;
    std::string path = *chosen;
    const auto dot = path.find_last_of('.');
    // Example: "take" becomes "take.wav". The check is case-sensitive, so "take.WAV" becomes
    // "take.WAV.wav".
    if (dot == std::string::npos || path.substr(dot) != ".wav") path += ".wav";
    m_strLastRecording = path;
    if (m_audio.recorder.Open(
            path, m_audio.recordSampleRate.load() > 0 ? m_audio.recordSampleRate.load() : 48000,
            bits, 2) != 0) {
        platform::MessageBox(
            "Unable to open file for writing.\n(File is probably in use by another application)",
            "Create File Error", platform::MB_ICONERROR);
        return;
    }
    ShowStopRecording(true);
    // 1 means 16-bit and 2 means float; the mode is set only once the file is open.
    m_audio.recordingMode.store(bits == 16 ? 1 : 2);
    UpdatePanel();
    UpdateStatus();
}

void PellamWindow::StopRecording() {
    if (!m_audio.recorder.IsOpen()) return;
    // Read before EndRecording, so a failure CheckRecording already reported is not reported
    // twice.
    const bool failed = m_audio.recorder.Failed(); // already told
    const bool closed = m_audio.EndRecording();
    ShowStopRecording(false);
    UpdatePanel();
    UpdateStatus();
    // No message is shown while shutting down.
    if (!closed && !failed && !m_bShutDown)
        platform::MessageBox("The recording " + m_strLastRecording +
                                 " could not be completed on disk; the file may lack its end.",
                             "Record WAV file", platform::MB_ICONERROR);
}

// A recording whose write failed stops, and the user is told what is kept.
void PellamWindow::CheckRecording() {
    if (!m_audio.recorder.IsOpen() || !m_audio.recorder.Failed()) return;
    // The error text is copied before StopRecording closes the recorder.
    const std::string why = m_audio.recorder.Error();
    StopRecording();
    platform::MessageBox(why, "Record WAV file", platform::MB_ICONERROR);
}

QString PellamWindow::StatusText() const {
    const AsioEngine& e = GetAsioEngine();
    std::string driver;
    if (m_nCurrentDriver >= 0 && m_drivers)
        m_drivers->list().asioGetDriverName(m_nCurrentDriver, driver, 64);
    if (!e.host.driverStarted.load()) {
        if (!m_drivers || m_drivers->list().asioGetNumDev() == 0)
            return "No audio device: nothing will sound. No audio driver is installed.";
        // Why the chosen driver is not running, when it says.
        if (!driver.empty() && !e.startFailure.empty()) {
            std::string why = e.startFailure;
            // Example: "server gone" becomes "server gone."; the string is known to be non-empty
            // here.
            if (why.back() != '.') why += '.';
            return "No audio device: nothing will sound. " + QString::fromStdString(driver) +
                   (m_bDriverLost ? " stopped: " : ": ") + QString::fromStdString(why) +
                   (m_bDriverLost ? " It starts again by itself when its sound server is back."
                                  : " Choose the driver in the ASIO menu to try again.");
        }
        return "No audio device: nothing will sound. Choose a driver in the ASIO menu.";
    }
    // Outputs are shown counted from 1: a left of 0 shows "outputs 1+2".
    QString text = QString::fromStdString(driver) + QString(": %1 Hz, blocks of %2, outputs %3+%4")
                                                        .arg(int(e.state.sampleRate))
                                                        .arg(e.state.preferredSize)
                                                        .arg(OutputLeft() + 1)
                                                        .arg(OutputLeft() + 2);
    // The driver's output latency: on a sound server, what the server granted.
    if (e.state.outputLatency > 0 && e.state.sampleRate > 0)
        text += QString(", latency %1 ms")
                    .arg(1000.0 * e.state.outputLatency / e.state.sampleRate, 0, 'f', 1);
    if (m_audio.recordingMode.load() != 0) text += "   recording";
    return text;
}

void PellamWindow::UpdateStatus() {
    if (m_bShutDown || !m_status) return;
    const QString text = StatusText();
    // Nothing is done when the text is unchanged and the width already matches; without an editor
    // the text is always set.
    if (text == m_status->text() && !m_editorSize.isEmpty() &&
        size().width() == m_editorSize.width())
        return;
    m_status->setText(text);
    if (m_editorSize.isEmpty()) return;
    // The window takes the editor's width; its height grows with the lines
    // the status needs at that width.
    const int frame = statusBar()->sizeHint().height() - m_status->sizeHint().height();
    // The label's height when wrapped to the editor's width.
    const int lines = m_status->heightForWidth(m_editorSize.width() - frame);
    const int status = std::max(statusBar()->sizeHint().height(), lines + frame);
    // The window's size is fixed to the editor plus the menu bar plus the status lines.
    setFixedSize(m_editorSize.width(),
                 m_editorSize.height() + menuBar()->sizeHint().height() + status);
}

void PellamWindow::UpdatePanel() {
    if (!m_panel || m_panel->isHidden()) return;
    const AsioEngine& e = GetAsioEngine();
    std::string driver = "none";
    if (m_nCurrentDriver >= 0 && m_drivers)
        m_drivers->list().asioGetDriverName(m_nCurrentDriver, driver, 64);
    // The window title is the product name set in StartUp.
    std::string text = windowTitle().toStdString() + "\n\n";
    text += "Audio:  " + driver +
            (e.host.driverStarted.load()
                 ? ", " + std::to_string(int(e.state.sampleRate)) + " Hz, blocks of " +
                       std::to_string(e.state.preferredSize) + ", outputs " +
                       std::to_string(OutputLeft() + 1) + "+" + std::to_string(OutputLeft() + 2)
                 : " (not running)") +
            "\n";
    text += "MIDI:   " +
            (!m_strMidiSource.empty() ? m_strMidiSource
             : m_nMidiDevice >= 0 && m_nMidiDevice < int(m_midiNames.size()) && m_midi.IsOpen()
                 ? m_midiNames[std::size_t(m_nMidiDevice)]
                 : std::string("none")) +
            "\n";
    if (m_audio.recordingMode.load() != 0) text += "Recording to " + m_strLastRecording + "\n";
    text += std::string("\n") + kKeyboardHelp;
    m_panel->setText(QString::fromStdString(text));
}

void PellamWindow::Quit() {
    GetAsioEngine().host.running.store(false);
    close();
}

// ------------------------------------------------------------------ keyboard target

void PellamWindow::SendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    m_audio.SendKeyboardMidi(status, data1, data2);
}

void PellamWindow::EditorClose() {
    // The editor is closed with the same parent it was opened with.
    m_plugin.Dispatch(vst2::effEditClose, 0, 0, EditorParent());
    // The window shows the set-up and the keyboard's layout in its place.
    m_bEditorOpen = false;
    m_panel->show();
    UpdatePanel();
}

void PellamWindow::EditorOpen() {
    if (!m_plugin.HasEditor()) return;
    // The editor counts as open only when the instrument's dispatcher returns non-zero; otherwise
    // the panel stays.
    m_bEditorOpen = m_plugin.Dispatch(vst2::effEditOpen, 0, 0, EditorParent()) != 0;
    if (m_bEditorOpen) m_panel->hide();
}

void* PellamWindow::EditorParent() const {
    // Asking for winId makes sure the widget has its native window.
    return reinterpret_cast<void*>(m_editorHost->winId());
}

int PellamWindow::CurrentProgram() {
    return int(m_plugin.Dispatch(vst2::effGetProgram));
}

bool PellamWindow::FocusProgramBox() {
    // The window has no control of its own to take the focus; Tab leads to the editor.
    return m_bEditorOpen &&
           m_plugin.Dispatch(vst2::effEditKeyDown, '\t', vst2::VKEY_TAB, nullptr, 0.0f) != 0;
}

bool PellamWindow::focusNextPrevChild(bool /*next*/) {
    // Tab never moves Qt's focus; it always goes to the editor's program box.
    FocusProgramBox();
    return true;
}

void PellamWindow::SetProgram(int program) {
    m_plugin.Dispatch(vst2::effSetProgram, 0, program);
}

int PellamWindow::VirtualKeyOf(int key) {
    // The result is a Windows virtual-key code for m_keyboard, or 0 for a key it does not use.
    // Letters and digits use their upper-case ASCII codes, as the virtual-key codes do.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Comma:
    // Qt reports the shifted symbol, so both symbols of a key map to the same code; for example,
    // '<' and ',' both give VK_OEM_COMMA.
    case Qt::Key_Less:
        return VK_OEM_COMMA;
    case Qt::Key_Period:
    case Qt::Key_Greater:
        return VK_OEM_PERIOD;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return VK_OEM_MINUS;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        return VK_OEM_PLUS;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
        return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
        return VK_OEM_4;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
        return VK_OEM_1;
    default:
        return 0;
    }
}

void PellamWindow::keyPressEvent(QKeyEvent* event) {
    const int vk = VirtualKeyOf(event->key());
    // Keys that are not mapped go to the base class.
    if (vk == 0) return QMainWindow::keyPressEvent(event);
    m_keyboard.KeyDown(vk, event->isAutoRepeat());
}

void PellamWindow::keyReleaseEvent(QKeyEvent* event) {
    const int vk = VirtualKeyOf(event->key());
    if (vk == 0) return QMainWindow::keyReleaseEvent(event);
    // X11 reports an auto-repeat as a release and a press; only the real
    // release counts.
    if (event->isAutoRepeat()) return;
    m_keyboard.KeyUp(vk);
    // F5 to F8 are the transpose keys in the keyboard help.
    if (vk >= VK_F5 && vk <= VK_F8) UpdatePanel();
}

void PellamWindow::closeEvent(QCloseEvent* event) {
    GetAsioEngine().host.running.store(false);
    event->accept();
    // Shutdown follows later, from the destructor.
    QApplication::quit();
}

void PellamWindow::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_nTimer) return QMainWindow::timerEvent(event);
    // The first tick shows the window, after StartUp has fixed its size.
    if (!m_bShown) {
        m_bShown = true;
        show();
        activateWindow();
        setFocus();
    }
    // The editor is idled every 50 ms.
    m_plugin.Dispatch(vst2::effEditIdle);
    CheckRecording();
    // The driver asked to be started again: its server changed the block
    // size or rate, or went away.
    if (TakeDriverResetRequest() ||
        (m_bDriverLost && std::chrono::steady_clock::now() >= m_nextDriverTry))
        RestartDriver();
    // Once per start of the driver, from here rather than from the driver's
    // thread, so the menus stay in reach.
    if (TakeUnsupportedOutputNotice())
        platform::MessageBox("ASIOSTInt24LSB", "Unsupported streaming model---", platform::MB_OK);
}

} // namespace pellam

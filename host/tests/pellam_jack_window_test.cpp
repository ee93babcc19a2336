// Pellam's window under Qt's offscreen platform on a JACK server (run by
// scripts/with-jack): with nothing stored it chooses the JACK driver over
// the other one, its MIDI menu shows the driver's midi_in (no port of the
// MIDI system is opened), and when the server goes away the window says so
// and keeps working.
#include "PellamWindow.h"
#include "asio_list.h"
#include "platform/ui.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

int g_failures = 0;
void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++g_failures;
    }
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* serverPid = std::getenv("WITH_JACK_PID");
    if (!serverPid) {
        std::fprintf(stderr, "run under scripts/with-jack\n");
        return 2;
    }
    QApplication app(argc, argv);
    char pattern[] = "/tmp/pellam_jack_window-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    ::setenv("REGISTRY_FILE", (dir + "/registry").c_str(), 1);
    ::setenv("WINPATH_ROOT", (dir + "/drives").c_str(), 1);
    RegisterAsioDriver("File Driver", "{6A1F3E20-94B7-4C1D-8E55-0B2C4D6E8F10}", ASIO_FILE_DRIVER,
                       "");
    RegisterAsioDriver(pellam::kJackDriverName, "{9D3B6C12-7E4A-4B85-9F21-3A6E0C8D5B74}",
                       ASIO_JACK_DRIVER, "");
    platform::RecordingUi ui;
    {
        pellam::PellamWindow window(PLUGIN_FILE);
        Check(window.StartUp(), "the window did not start");
        Check(window.CurrentDriver() == 1, "the JACK driver was not chosen while a server runs");
        const QString running = window.StatusText();
        std::printf("running: %s\n", running.toUtf8().constData());
        Check(running == "JACK: 48000 Hz, blocks of 256, outputs 1+2", "status while running");
        QList<QAction*> midi = window.MidiMenu()->actions();
        Check(midi.size() == 1 && midi[0]->text() == "Pellam:midi_in" && midi[0]->isChecked() &&
                  !midi[0]->isEnabled(),
              "the MIDI menu does not show the driver's midi_in alone");

        ::kill(pid_t(std::atoi(serverPid)), SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!window.StatusText().startsWith("No audio device") &&
               std::chrono::steady_clock::now() < until)
            QTest::qWait(50);
        const QString gone = window.StatusText();
        std::printf("server gone: %s\n", gone.toUtf8().constData());
        Check(gone == "No audio device: nothing will sound. JACK stopped: No JACK server is "
                      "running.",
              "status once the server went away");
        Check(!window.OutputsMenu()->isEnabled(), "the Outputs menu stayed enabled");
        midi = window.MidiMenu()->actions();
        Check(midi.isEmpty() || midi[0]->text() != "Pellam:midi_in",
              "the MIDI menu still shows the driver's port");
        Check(ui.boxes.empty(), "a message box was shown");
        window.Shutdown();
    }
    std::filesystem::remove_all(dir);
    return g_failures ? 1 : 0;
}

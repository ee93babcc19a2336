// Pellam's window under Qt's offscreen platform on a JACK server (run by
// scripts/with-jack with monitor ports): with nothing stored it chooses the
// JACK driver over the other one, its MIDI menu shows the driver's midi_in
// (no port of the MIDI system is opened), when the server goes away the
// window says so and keeps working, and when the server comes back the
// driver runs again by itself, with the connections the user made and the
// program chosen, and a note sounds again.
#include "PellamWindow.h"
#include "asio_list.h"
#include "platform/ui.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "../../platform/tests/jack_server.h"

namespace {

int g_failures = 0;
void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++g_failures;
    }
}

// The loudest sample at the server's first monitor port since the last Take().
struct Meter {
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    std::atomic<float> peak{0.0f};
    static int Process(jack_nframes_t frames, void* self) {
        auto* m = static_cast<Meter*>(self);
        const auto* x = static_cast<const float*>(jack_port_get_buffer(m->in, frames));
        float p = m->peak.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames; ++i)
            p = std::max(p, std::fabs(x[i]));
        m->peak.store(p, std::memory_order_relaxed);
        return 0;
    }
    bool Open() {
        client = jack_client_open("meter", JackNoStartServer, nullptr);
        if (!client) return false;
        in = jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &Process, this);
        return jack_activate(client) == 0 &&
               jack_connect(client, "system:monitor_1", jack_port_name(in)) == 0;
    }
    void Close() {
        if (client) jack_client_close(client);
        client = nullptr;
    }
    float Take() { return peak.exchange(0.0f); }
};

// The ports a port is connected to, sorted, joined by spaces.
std::string Peers(jack_client_t* client, const char* port) {
    std::string peers;
    if (const char** list =
            jack_port_get_all_connections(client, jack_port_by_name(client, port))) {
        for (const char** p = list; *p; ++p)
            peers += (peers.empty() ? "" : " ") + std::string(*p);
        jack_free(list);
    }
    return peers;
}

// Plays a note on the computer keyboard's path and reports the loudest
// sample heard meanwhile.
float NoteLevel(pellam::PellamWindow& window, Meter& meter) {
    meter.Take();
    window.SendMidi(0x90, 60, 100);
    QTest::qWait(700);
    window.SendMidi(0x80, 60, 0);
    return meter.Take();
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
        Check(running == "JACK: 48000 Hz, blocks of 256, outputs 1+2, latency 5.3 ms",
              "status while running");
        QList<QAction*> midi = window.MidiMenu()->actions();
        Check(midi.size() == 1 && midi[0]->text() == "Pellam:midi_in" && midi[0]->isChecked() &&
                  !midi[0]->isEnabled(),
              "the MIDI menu does not show the driver's midi_in alone");

        // The user's own patch: both outputs to the first playback port, and
        // another program.
        Meter meter;
        Check(meter.Open(), "the meter did not connect to the monitor port");
        jack_disconnect(meter.client, "Pellam:out_right", "system:playback_2");
        jack_connect(meter.client, "Pellam:out_right", "system:playback_1");
        window.SetProgram(5);
        QTest::qWait(300);
        const float before = NoteLevel(window, meter);
        std::printf("note level before the restart: %.3f\n", before);
        Check(before > 0.01f, "no sound from a note while the server ran");
        meter.Close();

        Check(jack_server::Stop(pid_t(std::atoi(serverPid))), "the server did not stop");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!window.StatusText().startsWith("No audio device") &&
               std::chrono::steady_clock::now() < until)
            QTest::qWait(50);
        const QString gone = window.StatusText();
        std::printf("server gone: %s\n", gone.toUtf8().constData());
        Check(gone == "No audio device: nothing will sound. JACK stopped: No JACK server is "
                      "running. It starts again by itself when its sound server is back.",
              "status once the server went away");
        // The whole sentence is in view: one line that fits, or lines wrapped
        // within the window's width and all shown.
        QTest::qWait(200);
        const auto* line = window.statusBar()->findChild<QLabel*>();
        Check(line && line->text() == gone, "the status line does not show the status");
        if (line) {
            const QFontMetrics metrics(line->font());
            const QRect wrapped = metrics.boundingRect(
                QRect(0, 0, line->contentsRect().width(), 10000), Qt::TextWordWrap, gone);
            const bool fits =
                metrics.horizontalAdvance(gone) <= line->contentsRect().width() ||
                (line->wordWrap() && wrapped.height() <= line->contentsRect().height());
            std::printf("status line %dx%d in a window %dx%d\n", line->width(), line->height(),
                        window.width(), window.height());
            Check(fits && line->geometry().right() < window.width(),
                  "the status sentence is cut at the window's edge");
        }
        Check(!window.OutputsMenu()->isEnabled(), "the Outputs menu stayed enabled");
        midi = window.MidiMenu()->actions();
        Check(midi.isEmpty() || midi[0]->text() != "Pellam:midi_in",
              "the MIDI menu still shows the driver's port");
        // A few tries meet no server.
        QTest::qWait(1500);

        const pid_t server = jack_server::Start();
        Check(server > 0, "the server did not start again");
        const auto back = std::chrono::steady_clock::now();
        const auto give_up = back + std::chrono::seconds(30);
        while (window.StatusText() != running && std::chrono::steady_clock::now() < give_up)
            QTest::qWait(50);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
        std::printf("running again %.2f s after the server: %s\n", seconds,
                    window.StatusText().toUtf8().constData());
        Check(window.StatusText() == running, "the driver did not start again with the server");
        Check(window.OutputsMenu()->isEnabled(), "the Outputs menu stayed greyed");
        Check(window.CurrentProgram() == 5, "the program changed");
        Check(meter.Open(), "the meter did not connect again");
        const std::string left = Peers(meter.client, "Pellam:out_left");
        const std::string right = Peers(meter.client, "Pellam:out_right");
        std::printf("connections again: out_left -> %s; out_right -> %s\n", left.c_str(),
                    right.c_str());
        Check(left == "system:playback_1" && right == "system:playback_1",
              "the user's connections were not restored");
        const float after = NoteLevel(window, meter);
        std::printf("note level after the restart: %.3f\n", after);
        Check(after > 0.01f, "no sound from a note after the restart");
        meter.Close();
        Check(ui.boxes.empty(), "a message box was shown");
        window.Shutdown();
        if (server > 0) jack_server::Stop(server);
    }
    std::filesystem::remove_all(dir);
    return g_failures ? 1 : 0;
}

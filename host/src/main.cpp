// Pellam: the instrument on its own, played from a MIDI port or the computer
// keyboard through an audio driver, with recording to WAV files.
//
//   pellam [INSTRUMENT.so]      (default: "Quillon II.so" beside the program)
#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <filesystem>

#include "PellamWindow.h"
#include "asio_list.h"
#include "platform/qt/qt_ui.h"
#include "platform/registry.h"
#include "platform/winpath.h"

namespace {

// Message boxes asked for on another thread (the audio callback's "unsupported
// streaming model") are shown on the user-interface thread, one at a time,
// without holding up the caller.
class HostUi : public platform::qt::QtUi {
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override {
        if (QThread::currentThread() == qApp->thread())
            return QtUi::MessageBox(text, caption, style);
        if (!m_pending.exchange(true))
            QMetaObject::invokeMethod(
                qApp,
                [this, text, caption, style] {
                    QtUi::MessageBox(text, caption, style);
                    m_pending.store(false);
                },
                Qt::QueuedConnection);
        return platform::IDOK;
    }

private:
    std::atomic<bool> m_pending{false};
};

// The driver module that comes with the program, registered under the name
// the ASIO menu shows, and registered again when the program moved.
void RegisterBundledDriver() {
    const std::string path = platform::ProgramDirectory() + "asio_rtaudio.so";
    const char* clsid = "{5C0E7A41-2B9D-4F36-A8E2-71D94B0C3E58}";
    const auto known =
        platform::RegQueryString(platform::RegistryRoot::ClassesRoot,
                                 std::string("clsid\\") + clsid + "\\InprocServer32", "");
    std::error_code error;
    if (known && std::filesystem::exists(*known, error)) return;
    if (std::filesystem::exists(path, error)) RegisterAsioDriver("System Audio", clsid, path, "");
}

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop.store(true);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    HostUi ui;
    platform::SetUi(&ui);
    RegisterBundledDriver();
    const std::string plugin =
        argc > 1 ? std::string(argv[1]) : platform::ProgramDirectory() + "Quillon II.so";
    pellam::PellamWindow window(plugin);
    if (!window.StartUp()) {
        window.Shutdown();
        return 0;
    }
    // Ctrl-C and SIGTERM end the program as closing the window does, so the
    // recording, the driver and the log are closed properly.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&window] {
        if (g_stop.load()) window.close();
    });
    watch.start(100);
    const int code = app.exec();
    window.Shutdown();
    platform::SetUi(nullptr);
    return code;
}

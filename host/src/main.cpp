// Pellam: the instrument on its own, played from a MIDI port or the computer
// keyboard through an audio driver, with recording to WAV files; or, with
// --midi-file, a MIDI file played through it into a WAV file without a window.
//
//   pellam [--plugin PATH] [--driver NAME] [--rate HZ] [--block N]
//   pellam [--plugin PATH] --midi-file IN.mid --out OUT.wav [--rate HZ] [--block N]
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "HostAudio.h"
#include "MidiFile.h"
#include "PellamWindow.h"
#include "asio_drivers.h"
#include "asio_list.h"
#include "platform/qt/command_line.h"
#include "platform/qt/qt_ui.h"
#include "platform/qt/sound_identity.h"
#include "platform/registry.h"
#include "platform/verbose.h"
#include "platform/winpath.h"

namespace {

// Message boxes asked for on another thread are shown on the user-interface
// thread, one at a time, without holding up the caller.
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

// A driver module that comes with the program, registered under the name the
// ASIO menu shows, and registered again when the program moved.
void RegisterBundledDriver(const char* name, const char* file, const char* clsid) {
    const std::string path = platform::ProgramDirectory() + file;
    const auto known =
        platform::RegQueryString(platform::RegistryRoot::ClassesRoot,
                                 std::string("clsid\\") + clsid + "\\InprocServer32", "");
    std::error_code error;
    if (known && std::filesystem::exists(*known, error)) return;
    if (std::filesystem::exists(path, error)) RegisterAsioDriver(name, clsid, path, "");
}

// The system's default audio output (ALSA, PulseAudio or JACK through
// RtAudio, with MIDI ports of the MIDI system) and the JACK driver (audio and
// MIDI in one client), in that order.
void RegisterBundledDrivers() {
    RegisterBundledDriver("System Audio", "asio_rtaudio.so",
                          "{5C0E7A41-2B9D-4F36-A8E2-71D94B0C3E58}");
    RegisterBundledDriver(pellam::kJackDriverName, "asio_jack.so",
                          "{9D3B6C12-7E4A-4B85-9F21-3A6E0C8D5B74}");
}

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop.store(true);
}

struct Options {
    std::string plugin;
    std::string driver;
    std::string midiFile;
    std::string out;
    int rate = 48000;
    bool rateGiven = false; // else the window follows a driver that runs at another rate
    int block = 0;
    int maxSeconds = 3600; // the longest render done without asking
};

int Fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "pellam: %s\n", message.c_str());
    return code;
}

// --------------------------------------------------------------- without a window

// "2 h 05 min", "3 min 20 s", "12.5 s".
std::string Duration(double seconds) {
    char text[64];
    const auto whole = static_cast<long long>(seconds);
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld h %02lld min", whole / 3600, whole % 3600 / 60);
    else if (whole >= 60)
        std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// "107.4 GB", "1.3 MB".
std::string Size(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, bytes >= 1e9 ? "%.1f GB" : "%.1f MB",
                  bytes >= 1e9 ? bytes / 1e9 : bytes / 1e6);
    return text;
}

// Why a render of `seconds` of MIDI events is not started: longer than a WAV
// file holds, or than the limit the user allowed. The tail after the last
// event (at most kMaxTailSeconds) comes on top.
std::optional<std::string> RenderTooLong(const Options& o, double seconds) {
    constexpr double kMaxTailSeconds = 20.0;
    constexpr double kFrameBytes = 8.0; // stereo 32-bit float
    constexpr double kMaxWavBytes = 4294967295.0 - 256;
    const double bytes = seconds * o.rate * kFrameBytes;
    const std::string what = o.midiFile + " would render " + Duration(seconds) + " (" +
                             Size(bytes) + " at " + std::to_string(o.rate) + " Hz)";
    if (bytes + kMaxTailSeconds * o.rate * kFrameBytes > kMaxWavBytes)
        return what + ", more than a WAV file can hold (" +
               Duration(kMaxWavBytes / kFrameBytes / o.rate - kMaxTailSeconds) + "); not rendered";
    if (seconds > o.maxSeconds)
        return what + ", longer than the limit of " + Duration(o.maxSeconds) + "; --max-length " +
               std::to_string(static_cast<long long>(std::ceil(seconds))) + " allows it";
    return std::nullopt;
}

// The MIDI file through the instrument on the file driver, as fast as the
// machine goes, recorded as 32-bit float into OUT (written beside it as
// OUT.part and renamed once complete, so OUT is never partial).
int RenderMidiFile(const Options& o) {
    std::string error;
    const auto messages = pellam::ReadMidiFile(o.midiFile, error);
    if (!messages) return Fail(o.midiFile + ": " + error);
    double lastSeconds = 0.0;
    for (const pellam::TimedMidiMessage& m : *messages)
        if ((m.bytes[0] & 0xF0) != 0xA0) lastSeconds = std::max(lastSeconds, m.seconds);
    if (auto why = RenderTooLong(o, lastSeconds)) return Fail(*why);
    pellam::MidiSequence sequence;
    for (const pellam::TimedMidiMessage& m : *messages) {
        // As from a MIDI port: every channel plays the instrument's channel 1,
        // and only the messages an instrument takes pass.
        const std::uint8_t status = m.bytes[0] & 0xF0;
        if (status == 0xA0) continue;
        sequence.events.push_back(
            {std::int64_t(m.seconds * o.rate + 0.5), {status, m.bytes[1], m.bytes[2]}});
    }

    pellam::PluginHost plugin;
    if (!plugin.Load(o.plugin))
        return Fail("cannot load the instrument " + o.plugin + ": " + plugin.Error());
    plugin.StartUp(nullptr, nullptr);

    const std::string driverPath = platform::ProgramDirectory() + "asio_file.so";
    AsioDrivers drivers;
    const char* const kRenderDriver = "Pellam File Render";
    if (drivers.list().addDriver(kRenderDriver, driverPath) < 0)
        return Fail("the file driver " + driverPath + " is missing");
    // The file driver's set-up: float samples, no pacing, nothing of its own
    // written, no inputs (the instrument hears silence).
    AsioEngine& engine = GetAsioEngine();
    engine.host.driverOptions = {{"type", std::to_string(ASIOSTFloat32LSB)},
                                 {"paced", "0"},
                                 {"rate", std::to_string(o.rate)},
                                 {"block", std::to_string(o.block > 0 ? o.block : 256)},
                                 {"out", ""},
                                 {"blocks", "0"},
                                 {"channels", "0,2"}};

    pellam::HostAudio audio(plugin);
    SetAsioDrivers(&drivers);
    engine.client = &audio;
    engine.host.requestedRate = o.rate;
    engine.host.requestedBlock = o.block;
    engine.host.outputLeft.store(0);
    engine.host.outputRight.store(1);
    audio.Play(&sequence);

    const std::string part = o.out + ".part";
    audio.recorder.WaitWhenFull(true);
    if (audio.recorder.Open(part, o.rate, 32, 2) != 0) {
        const std::string why = std::strerror(errno);
        SetAsioDrivers(nullptr);
        engine.client = nullptr;
        return Fail("cannot write " + o.out + ": " + why);
    }
    audio.recordingMode.store(2);
    // The reason a completed render could not be kept, as the system gave it.
    std::string keepError;
    auto finish = [&](bool keep) {
        engine.host.running.store(false, std::memory_order_release);
        const bool closed = audio.EndRecording();
        if (!closed) keepError = audio.recorder.Reason();
        StopAudioDriver();
        SetAsioDrivers(nullptr);
        engine.client = nullptr;
        plugin.Unload();
        std::error_code ignored;
        if (keep && closed) {
            std::filesystem::rename(part, o.out, ignored);
            if (!ignored) return true;
            keepError = ignored.message();
        }
        std::filesystem::remove(part, ignored);
        return false;
    };

    StartAudioDriver(kRenderDriver);
    if (!engine.host.driverStarted.load()) {
        finish(false);
        return Fail("the file driver did not start (rate " + std::to_string(o.rate) + ", block " +
                    std::to_string(o.block) + "): " + engine.startFailure);
    }
    if (int(engine.state.sampleRate) != o.rate) {
        finish(false);
        return Fail("the file driver does not run at " + std::to_string(o.rate) + " Hz");
    }
    // Blocks reach the instrument only now that the start sequence has told
    // it its rate and block size, as in the window.
    engine.host.running.store(true, std::memory_order_release);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!sequence.done.load() && !audio.recorder.Failed() && !g_stop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::string recordError = audio.recorder.Reason();
    if (g_stop.load()) {
        finish(false);
        return Fail("interrupted; " + o.out + " not written");
    }
    if (!recordError.empty()) {
        finish(false);
        return Fail("cannot write " + o.out + ": " + recordError);
    }
    if (!finish(true)) return Fail("cannot complete " + o.out + ": " + keepError);
    return 0;
}

// --------------------------------------------------------------- with a window

int RunWindow(int argc, char** argv, const QCommandLineParser& parser, const Options& o) {
    if (!platform::qt::HaveDisplay(parser))
        return Fail("no display to open the window on (DISPLAY is not set or cannot be reached); "
                    "use --midi-file to play without one");
    QApplication app(argc, argv);
    QIcon icon;
    for (const QString& file : QDir(":/pellam").entryList({"*x*"}))
        icon.addFile(":/pellam/" + file + "/pellam.png");
    QApplication::setWindowIcon(icon);
    HostUi ui;
    platform::SetUi(&ui);
    RegisterBundledDrivers();
    platform::qt::SetSoundIdentity("pellam");
    GetAsioEngine().host.requestedRate = o.rate;
    GetAsioEngine().host.followDriverRate = !o.rateGiven;
    GetAsioEngine().host.requestedBlock = o.block;
    pellam::PellamWindow window(o.plugin);
    if (!o.driver.empty()) {
        DriverRegistryList list;
        bool found = false;
        for (int i = 0; i < list.asioGetNumDev() && !found; ++i) {
            std::string name;
            list.asioGetDriverName(i, name, 64);
            found = name == o.driver;
        }
        if (!found) {
            platform::SetUi(nullptr);
            return Fail("no audio driver named \"" + o.driver + "\"", 2);
        }
        window.UseDriver(o.driver);
    }
    if (!window.StartUp()) {
        const std::string why = window.Plugin().Error();
        window.Shutdown();
        platform::MessageBox("Cannot load the instrument " + o.plugin + ":\n" + why, "pellam",
                             platform::MB_ICONERROR);
        platform::SetUi(nullptr);
        return Fail("cannot load the instrument " + o.plugin + ": " + why);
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("pellam");
    QCoreApplication::setApplicationVersion(BUNDLE_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Plays a VST 2 instrument from a MIDI port or the computer keyboard, or plays a MIDI "
        "file through it into a WAV file without a window.");
    const QCommandLineOption help({"h", "help"}, "Show this help and exit.");
    const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
    const QCommandLineOption plugin(
        "plugin", "The instrument (default: Quillon II.so beside pellam).", "PATH");
    const QCommandLineOption driver("driver", "The audio driver, by its name in the ASIO menu.",
                                    "NAME");
    const QCommandLineOption midiFile(
        "midi-file", "Play this standard MIDI file (type 0 or 1) without a window; needs --out.",
        "IN.mid");
    const QCommandLineOption out("out", "The WAV file (32-bit float) --midi-file writes.",
                                 "OUT.wav");
    const QCommandLineOption rate("rate", "Sample rate, 8000 to 192000 (default 48000).", "HZ");
    const QCommandLineOption block("block", "Block size in frames, 16 to 16384.", "N");
    const QCommandLineOption maxLength(
        "max-length",
        "The longest render --midi-file starts, in seconds of MIDI events (default 3600).",
        "SECONDS");
    const QCommandLineOption verbose(
        "verbose", "Let the audio libraries and the driver report on the terminal.");
    parser.addOptions(
        {help, version, plugin, driver, midiFile, out, rate, block, maxLength, verbose});
    platform::qt::AddQtOptions(parser);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments))
        return Fail(parser.errorText().split('\n').first().toStdString() + " (try pellam --help)",
                    2);
    if (parser.isSet(help)) {
        QCoreApplication app(argc, argv); // the help names the program from it
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("pellam %s\n", BUNDLE_VERSION);
        return 0;
    }
    if (parser.isSet(verbose)) platform::SetVerbose(true);
    if (!parser.positionalArguments().isEmpty())
        return Fail("unexpected argument \"" + parser.positionalArguments().front().toStdString() +
                        "\" (the instrument is given with --plugin; see --help)",
                    2);

    Options o;
    o.plugin = parser.isSet(plugin) ? parser.value(plugin).toStdString()
                                    : platform::ProgramDirectory() + "Quillon II.so";
    o.driver = parser.value(driver).toStdString();
    o.midiFile = parser.value(midiFile).toStdString();
    o.out = parser.value(out).toStdString();
    auto number = [&](const QCommandLineOption& option, int low, int high,
                      int& to) -> std::optional<int> {
        if (!parser.isSet(option)) return std::nullopt;
        bool ok = false;
        const int v = parser.value(option).toInt(&ok);
        if (!ok || v < low || v > high)
            return Fail("--" + option.names().front().toStdString() +
                            " takes a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", not \"" + parser.value(option).toStdString() +
                            "\"",
                        2);
        to = v;
        return std::nullopt;
    };
    if (auto failed = number(rate, 8000, 192000, o.rate)) return *failed;
    o.rateGiven = parser.isSet(rate);
    if (auto failed = number(block, 16, kHostBufferFrames, o.block)) return *failed;
    if (auto failed = number(maxLength, 1, 1000000, o.maxSeconds)) return *failed;
    if (parser.isSet(plugin) && o.plugin.empty()) return Fail("--plugin needs a path", 2);

    if (parser.isSet(midiFile) || parser.isSet(out)) {
        if (o.midiFile.empty() || o.out.empty())
            return Fail("--midi-file and --out go together (see --help)", 2);
        if (!o.driver.empty())
            return Fail("--driver cannot be used with --midi-file, which plays on the file driver",
                        2);
        return RenderMidiFile(o);
    }
    return RunWindow(argc, argv, parser, o);
}

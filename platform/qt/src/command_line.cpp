/*
 * Parses a Qt program's command line before any QApplication exists, then checks whether its
 * display answers. ParseCommandLine registers --help and --version, and AddQtOptions declares Qt's
 * own options, hidden, so the parser accepts them instead of rejecting them as unknown. The return
 * value tells the caller whether to exit or go on. HaveDisplay then reads the parsed -platform and
 * -display values, or QT_QPA_PLATFORM and DISPLAY. It probes X11 by opening and closing a display,
 * and Wayland by connecting to the compositor's socket.
 */
#include "platform/qt/command_line.h"

#include <X11/Xlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::qt {
namespace {

// An unset variable gives an empty string, so callers test for emptiness, never for null.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Qt's options that take a value, then those that take none (QGuiApplication,
// QApplication and the X11 platform). Qt's -plugin is left out: Pellam's
// --plugin names the instrument.
const char* const kQtValueOptions[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "qmljsdebugger",
    "qwindowgeometry",
    "geometry",
    "qwindowtitle",
    "title",
    "qwindowicon",
    "icon",
    "style",
    "stylesheet",
    "session",
    "display",
    "name",
    "visual",
    "dialogs",
    "fontengine",
    "qwindowscreen",
};
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool XDisplayOpens(const std::string& name) {
    // An empty name passes null, so Xlib picks its own default from DISPLAY; the connection is
    // closed at once, since only whether it opens matters.
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

// A Wayland compositor listens on a socket named by WAYLAND_DISPLAY (default
// "wayland-0"), relative to XDG_RUNTIME_DIR unless absolute.
bool WaylandAnswers() {
    std::string name = Env("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    if (name.front() != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        name = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which the zeroed address already holds; a name
    // too long counts as no compositor rather than being cut short.
    if (name.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.c_str(), name.size());
    // SOCK_CLOEXEC keeps the probe socket out of any child process started meanwhile; it is closed
    // whether or not connect succeeds.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool PlatformOpens(const QString& platform, const std::string& xDisplay) {
    // Matched by prefix, so any platform name starting with "xcb" or "wayland" is probed; any
    // other is assumed to open.
    if (platform.startsWith("xcb")) return XDisplayOpens(xDisplay);
    if (platform.startsWith("wayland")) return WaylandAnswers();
    return true; // offscreen, minimal, vnc, eglfs, linuxfb ...
}

} // namespace

void AddQtOptions(QCommandLineParser& parser) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const char* name : kQtValueOptions) {
        QCommandLineOption option(name, QString(), "value");
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption option(name);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

int ParseCommandLine(QCommandLineParser& parser, int argc, char** argv, const char* program) {
    const QCommandLineOption help({"h", "help"}, "Show these options and exit.");
    const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
    parser.addOption(help);
    parser.addOption(version);
    AddQtOptions(parser);
    QStringList arguments;
    // argv is passed whole, program name included, because QCommandLineParser::parse takes the
    // first element as the executable.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments)) {
        // Only the first line of the parser's error text is printed; exit code 2 marks a usage
        // error.
        std::fprintf(stderr, "%s: %s (try %s --help)\n", program,
                     qPrintable(parser.errorText().split('\n').first()), program);
        return 2;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The help text carries the placeholder "<executable_name>" where the program's name
        // belongs.
        text.replace("<executable_name>", program);
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", program, BUNDLE_VERSION);
        return 0;
    }
    // -1 means neither help nor version was asked for, so the caller goes on to create the
    // application.
    return -1;
}

bool HaveDisplay(const QCommandLineParser& parser) {
    const std::string xDisplay =
        parser.isSet("display") ? parser.value("display").toStdString() : Env("DISPLAY");
    QString platforms = parser.isSet("platform") ? parser.value("platform")
                                                 : QString::fromLocal8Bit(Env("QT_QPA_PLATFORM"));
    // With a list given, the first entry that opens is enough; a list that splits into nothing
    // returns false.
    if (!platforms.isEmpty()) {
        // "wayland;xcb": Qt tries each in turn.
        for (const QString& platform : platforms.split(';', Qt::SkipEmptyParts))
            if (PlatformOpens(platform, xDisplay)) return true;
        return false;
    }
    // With no platform named, Wayland is tried only when WAYLAND_DISPLAY is set, and X only when a
    // display name is known: with WAYLAND_DISPLAY unset and DISPLAY ":0", only X display :0 is
    // probed.
    if (!Env("WAYLAND_DISPLAY").empty() && WaylandAnswers()) return true;
    return !xDisplay.empty() && XDisplayOpens(xDisplay);
}

} // namespace platform::qt

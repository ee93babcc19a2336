#include "platform/qt/command_line.h"

#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform::qt {
namespace {

bool IsSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

} // namespace

int ParseCommandLine(QCommandLineParser& parser, int argc, char** argv, const char* program) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, "Show these options and exit.");
    const QCommandLineOption version({"v", "version"}, "Show the version and exit.");
    parser.addOption(help);
    parser.addOption(version);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s: %s (try %s --help)\n", program,
                     qPrintable(parser.errorText().split('\n').first()), program);
        return 2;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        text.replace("<executable_name>", program);
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", program, BUNDLE_VERSION);
        return 0;
    }
    return -1;
}

bool HaveDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view name = platform ? platform : "";
    if (name.starts_with("xcb")) return IsSet("DISPLAY");
    if (name.starts_with("wayland")) return IsSet("WAYLAND_DISPLAY");
    if (!name.empty()) return true; // offscreen, minimal, vnc, eglfs, linuxfb ...
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

} // namespace platform::qt

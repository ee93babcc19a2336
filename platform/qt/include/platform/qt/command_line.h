#pragma once
// The start of a Qt program's command line, before any QApplication exists:
// --help, --version, unknown options, and whether there is a display at all.
#include <QCommandLineParser>

namespace platform::qt {

// Adds --help and --version to parser and parses argv. Prints the help or
// "PROGRAM VERSION" on standard output and returns 0, or prints one line for
// a bad command line on standard error and returns 2; returns -1 when the
// program should go on.
int ParseCommandLine(QCommandLineParser& parser, int argc, char** argv, const char* program);

// True when Qt can be expected to open windows: a platform that needs no
// display (QT_QPA_PLATFORM offscreen, minimal, vnc ...) or a set DISPLAY or
// WAYLAND_DISPLAY for the platform in use.
bool HaveDisplay();

} // namespace platform::qt

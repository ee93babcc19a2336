#pragma once
// The start of a Qt program's command line, before any QApplication exists:
// --help, --version, Qt's own options, unknown options, and whether the
// display Qt will use answers.
#include <QCommandLineParser>

namespace platform::qt {

// Lets parser take Qt's standard options (-style, -platform, -geometry,
// -display ...), hidden from the help, and single-dash words as long options,
// so they reach QApplication, which acts on them.
void AddQtOptions(QCommandLineParser& parser);

// Adds --help, --version and Qt's options to parser and parses argv. Prints
// the help or "PROGRAM VERSION" on standard output and returns 0, or prints
// one line for a bad command line on standard error and returns 2; returns -1
// when the program should go on.
int ParseCommandLine(QCommandLineParser& parser, int argc, char** argv, const char* program);

// True when the platform Qt will use (-platform, else QT_QPA_PLATFORM, else
// X11 or Wayland) can open windows: one that needs no display (offscreen,
// minimal, vnc ...), an X display that opens (-display, else DISPLAY) or a
// Wayland compositor that accepts a connection. Qt aborts the program when
// its display does not answer, so the programs ask first. parser is one that
// AddQtOptions prepared and that has parsed the command line.
bool HaveDisplay(const QCommandLineParser& parser);

} // namespace platform::qt

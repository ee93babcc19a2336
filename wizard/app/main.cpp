// Orvane: the 3D sound set-up wizard.
//
//   orvane [--quit-after MS] [--verbose] [--osc-port PORT]
#include <cstdio>

#include "HeadTracker.h"
#include "OrvaneApp.h"
#include "platform/qt/command_line.h"
#include "platform/ui.h"
#include "platform/verbose.h"
#include "platform/waveout.h"
#include "platform/winpath.h"

// Reads the command line, checks each option and starts the wizard application, optionally with a
// head tracker. A non-numeric or negative --quit-after, a port outside 1 to 65535, or any
// positional argument ends the program with status 2. A missing display ends it with status 1.
// Without --osc-port the port comes from SImage.ini in the program folder. A tracker that fails to
// open is reported on standard error and in a message box, and the wizard then runs without one.
int main(int argc, char** argv) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Sets up headphones or loudspeakers for 3D sound.");
    const QCommandLineOption quitAfter("quit-after", "Close the wizard after MS milliseconds.",
                                       "MS");
    const QCommandLineOption verbose(
        "verbose", "Let the audio libraries (ALSA, JACK, RtAudio) report on standard error.");
    parser.addOption(quitAfter);
    parser.addOption(verbose);
    const QCommandLineOption oscPort(
        "osc-port", "Turn the listener's head as a head tracker sends OSC to this UDP port.",
        "PORT");
    parser.addOption(oscPort);
    // A code of zero or more ends the program at once with that status; a negative code lets
    // start-up go on.
    if (const int code = platform::qt::ParseCommandLine(parser, argc, argv, "orvane"); code >= 0)
        return code;
    int quitAfterMs = 0;
    if (parser.isSet(quitAfter)) {
        bool number = false;
        quitAfterMs = parser.value(quitAfter).toInt(&number);
        // toInt clears number for text such as "abc"; "-5" parses as a number but fails the sign
        // check.
        if (!number || quitAfterMs < 0) {
            std::fprintf(stderr, "orvane: --quit-after takes a number of milliseconds\n");
            return 2;
        }
    }
    // -1 means the option was not given, which sends the lookup to the settings file below.
    int port = -1;
    if (parser.isSet(oscPort)) {
        bool number = false;
        port = parser.value(oscPort).toInt(&number);
        if (!number || port < 1 || port > 65535) {
            std::fprintf(stderr, "orvane: --osc-port wants a UDP port 1 to 65535, got '%s'\n",
                         qPrintable(parser.value(oscPort)));
            return 2;
        }
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "orvane: unexpected argument '%s' (try orvane --help)\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    if (!platform::qt::HaveDisplay(parser)) {
        std::fprintf(stderr, "orvane: no display to open the wizard on (DISPLAY is not set or "
                             "cannot be reached)\n");
        return 1;
    }
    // The flag can only turn verbose output on; it stays on if platform::Verbose() already reports
    // it.
    platform::SetVerbose(parser.isSet(verbose) || platform::Verbose());

    platform::UseFileSinkWithoutDevice("orvane");
    COrvaneApp app(argc, argv);
    if (port < 0)
        port = CHeadTracker::PortSetting(platform::SettingsFile(app.ProgramDir(), "SImage.ini"));
    std::unique_ptr<CHeadTracker> tracker;
    // A port of zero or less from the settings file means no tracker is opened.
    if (port > 0) {
        std::string error;
        tracker = CHeadTracker::Open(port, error);
        if (!tracker) {
            // Told, and the wizard runs without tracking.
            std::fprintf(stderr, "orvane: %s\n", error.c_str());
            platform::MessageBox(error, "Orvane", platform::MB_OK);
        }
    }
    // The tracker may be null here; ownership passes to the application either way.
    return app.Run(quitAfterMs, std::move(tracker));
}

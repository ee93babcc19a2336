// Orvane: the 3D sound set-up wizard.
//
//   orvane [--quit-after MS] [--verbose]
#include <cstdio>

#include "OrvaneApp.h"
#include "platform/qt/command_line.h"
#include "platform/verbose.h"
#include "platform/waveout.h"

int main(int argc, char** argv) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Sets up headphones or loudspeakers for 3D sound.");
    const QCommandLineOption quitAfter("quit-after", "Close the wizard after MS milliseconds.",
                                       "MS");
    const QCommandLineOption verbose(
        "verbose", "Let the audio libraries (ALSA, JACK, RtAudio) report on standard error.");
    parser.addOption(quitAfter);
    parser.addOption(verbose);
    if (const int code = platform::qt::ParseCommandLine(parser, argc, argv, "orvane"); code >= 0)
        return code;
    int quitAfterMs = 0;
    if (parser.isSet(quitAfter)) {
        bool number = false;
        quitAfterMs = parser.value(quitAfter).toInt(&number);
        if (!number || quitAfterMs < 0) {
            std::fprintf(stderr, "orvane: --quit-after takes a number of milliseconds\n");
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
    platform::SetVerbose(parser.isSet(verbose) || platform::Verbose());

    platform::UseFileSinkWithoutDevice("orvane");
    COrvaneApp app(argc, argv);
    return app.Run(quitAfterMs);
}

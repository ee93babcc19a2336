// Ventrel: plays a 44.1 kHz WAV file in a loop through the sound-image filter
// while the placement dialog moves it around the listener.
//
//   ventrel [--verbose] [FILE.wav]   the window; FILE is opened and played at once
//   ventrel --render IN.wav --out OUT.wav [--trajectory FILE.trj | --position X,Y,Z]
#include <QApplication>
#include <cstdio>

#include "RenderMain.h"
#include "VentrelIcon.h"
#include "VentrelWindow.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/command_line.h"
#include "platform/qt/qt_ui.h"
#include "platform/verbose.h"
#include "platform/waveout.h"

int main(int argc, char** argv) {
    if (IsRenderCommand(argc, argv)) return RenderMain(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription("Moves a sound around the listener on headphones.\n"
                                     "Without a window: ventrel --render IN.wav --out OUT.wav "
                                     "[--trajectory FILE.trj | --position X,Y,Z]");
    const QCommandLineOption verbose(
        "verbose", "Let the audio libraries (ALSA, JACK, RtAudio) report on standard error.");
    parser.addOption(verbose);
    parser.addOption(
        QCommandLineOption("render", "Render IN.wav to a WAV file, without a window.", "IN.wav"));
    parser.addOption(QCommandLineOption("out", "The rendered file (with --render).", "OUT.wav"));
    parser.addOption(QCommandLineOption(
        "trajectory", "The path of the sound over the render: x y z triples.", "FILE.trj"));
    parser.addOption(QCommandLineOption("position", "One position for the whole render.", "X,Y,Z"));
    parser.addPositionalArgument("FILE.wav", "A 44100 Hz WAV file to play at once.", "[FILE.wav]");
    if (const int code = platform::qt::ParseCommandLine(parser, argc, argv, "ventrel"); code >= 0)
        return code;
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "ventrel: one sound file at a time (try ventrel --help)\n");
        return 2;
    }
    if (!platform::qt::HaveDisplay(parser)) {
        std::fprintf(stderr, "ventrel: no display to open the window on (DISPLAY is not set or "
                             "cannot be reached); "
                             "without a window: ventrel --render IN.wav --out OUT.wav\n");
        return 1;
    }
    platform::SetVerbose(parser.isSet(verbose) || platform::Verbose());

    platform::UseFileSinkWithoutDevice("ventrel");

    QApplication app(argc, argv);
    QApplication::setWindowIcon(VentrelIcon());
    platform::qt::InstallQtUi();
    platform::qt::InstallMessagePump();
    brennor::ui::InstallFilterDialogs();
    VentrelWindow window;
    window.show();
    if (!files.isEmpty()) window.OpenFile(files.first().toLocal8Bit().toStdString());
    window.exec();
    return 0;
}

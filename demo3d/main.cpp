// Ventrel: plays a 44.1 kHz WAV file in a loop through the sound-image filter
// while the placement dialog moves it around the listener.
//
//   ventrel [--verbose] [--sofa FILE.sofa] [--osc-port PORT] [FILE.wav]
//                                    the window; FILE is opened and played at once
//   ventrel --render IN.wav --out OUT.wav [--trajectory FILE.trj | --position X,Y,Z]
//           [--sofa FILE.sofa]
#include <QApplication>
#include <cstdio>

#include "RenderMain.h"
#include "VentrelIcon.h"
#include "VentrelWindow.h"
#include "brennor/head_data.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/command_line.h"
#include "platform/qt/qt_ui.h"
#include "platform/qt/sound_identity.h"
#include "platform/qt/translation.h"
#include "platform/ui.h"
#include "platform/verbose.h"
#include "platform/waveout.h"
#include "platform/winpath.h"

// Runs the demo. A render command line goes straight to the windowless renderer. Otherwise the
// options are parsed and checked: more than one file or a bad port ends the program with code 2,
// and a missing display with code 1, all before any window exists. Then the Qt application and the
// program's UI hooks are installed, and an optional SOFA head and OSC head tracker are set up; a
// failure in either is reported and the program goes on without it. Last, the window is shown and
// plays a file named on the command line at once.
int main(int argc, char** argv) {
    // Checked before any Qt parsing, so rendering never needs a display or the window's options.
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
    const QCommandLineOption sofa(
        "sofa", "The listener's own head: HRTFs from a SOFA file (with the window or --render).",
        "FILE.sofa");
    parser.addOption(sofa);
    const QCommandLineOption oscPort(
        "osc-port", "Turn the listener's head as a head tracker sends OSC to this UDP port.",
        "PORT");
    parser.addOption(oscPort);
    parser.addPositionalArgument("FILE.wav", "A 44100 Hz WAV file to play at once.", "[FILE.wav]");
    // A code of zero or more means the parser has finished the run (help, version or an error) and
    // that code is the exit status; a negative code goes on.
    if (const int code = platform::qt::ParseCommandLine(parser, argc, argv, "ventrel"); code >= 0)
        return code;
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "ventrel: one sound file at a time (try ventrel --help)\n");
        return 2;
    }
    // -1 stands for "not on the command line" and lets the settings file supply the port below.
    int port = -1;
    if (parser.isSet(oscPort)) {
        bool number = false;
        port = parser.value(oscPort).toInt(&number);
        // toInt clears number for text such as "abc"; "70000" parses but is out of range, and both
        // exit with 2.
        if (!number || port < 1 || port > 65535) {
            std::fprintf(stderr, "ventrel: --osc-port wants a UDP port 1 to 65535, got '%s'\n",
                         qPrintable(parser.value(oscPort)));
            return 2;
        }
    }
    // Checked before QApplication is constructed, so the user gets this hint and exit code 1.
    if (!platform::qt::HaveDisplay(parser)) {
        std::fprintf(stderr, "ventrel: no display to open the window on (DISPLAY is not set or "
                             "cannot be reached); "
                             "without a window: ventrel --render IN.wav --out OUT.wav\n");
        return 1;
    }
    // The flag can only turn verbose output on, never off, if something else already set it.
    platform::SetVerbose(parser.isSet(verbose) || platform::Verbose());

    platform::UseFileSinkWithoutDevice("ventrel");

    QApplication app(argc, argv);
    QApplication::setWindowIcon(VentrelIcon());
    platform::qt::InstallQtUi();
    platform::qt::InstallMessagePump();
    brennor::ui::InstallFilterDialogs();
    platform::qt::InstallTranslation();
    platform::qt::SetSoundIdentity("ventrel");
    // A head that cannot be used, or a port that cannot be had, is told and
    // the program goes on with the default head, or without tracking.
    auto complain = [](const std::string& text) {
        std::fprintf(stderr, "ventrel: %s\n", text.c_str());
        platform::MessageBox(text, "Ventrel", platform::MB_OK);
    };
    // A SOFA file that cannot be used leaves the default head in place, after the complaint.
    if (parser.isSet(sofa)) {
        try {
            brennor::UseHeadData(parser.value(sofa).toLocal8Bit().toStdString());
        } catch (const brennor::HeadDataError& e) {
            complain(e.what());
        }
    }
    VentrelWindow window;
    // From the settings file only when --osc-port was not given; a port of zero or less from there
    // leaves tracking off.
    if (port < 0)
        port = CHeadTracker::PortSetting(
            platform::SettingsFile(platform::ProgramDirectory(), "SImage.ini"));
    if (port > 0) {
        std::string error;
        // On failure Open returns nothing and fills error with the reason shown to the user.
        if (auto tracker = CHeadTracker::Open(port, error))
            window.UseHeadTracker(std::move(tracker));
        else
            complain(error);
    }
    window.show();
    // After show, so the file's preview starts with the window already on screen; only the first
    // name is used, and the check above ensures there is at most one.
    if (!files.isEmpty()) window.OpenFile(files.first().toLocal8Bit().toStdString());
    window.exec();
    // The status is 0 whether the dialog was accepted or rejected.
    return 0;
}

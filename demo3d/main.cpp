// Ventrel: plays a 44.1 kHz WAV file in a loop through the sound-image filter
// while the placement dialog moves it around the listener.
//
//   ventrel [FILE.wav]          the window; FILE is opened and played at once
//   ventrel --render IN.wav --out OUT.wav [--trajectory FILE.trj | --position X,Y,Z]
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "RenderMain.h"
#include "VentrelWindow.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/qt_ui.h"
#include "platform/waveout.h"

int main(int argc, char** argv) {
    if (IsRenderCommand(argc, argv)) return RenderMain(argc, argv);

    // Without a sound device the sound goes to a WAV file, so nothing is lost.
    if (!std::getenv("WAVEOUT_SINK") && platform::waveOutGetNumDevs() == 0) {
        const auto file = std::filesystem::temp_directory_path() / "ventrel-output.wav";
        ::setenv("WAVEOUT_SINK", ("file:" + file.string()).c_str(), 1);
        std::printf("ventrel: no audio device; playing into %s\n", file.c_str());
        std::fflush(stdout);
    }

    QApplication app(argc, argv);
    platform::qt::InstallQtUi();
    platform::qt::InstallMessagePump();
    brennor::ui::InstallFilterDialogs();
    VentrelWindow window;
    window.show();
    if (argc > 1) window.OpenFile(argv[1]);
    window.exec();
    return 0;
}

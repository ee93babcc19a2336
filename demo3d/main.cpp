// Ventrel: plays a 44.1 kHz WAV file in a loop through the sound-image filter
// while the placement dialog moves it around the listener.
//
//   ventrel [FILE.wav]          the window; FILE is opened and played at once
//   ventrel --render IN.wav --out OUT.wav [--trajectory FILE.trj | --position X,Y,Z]
#include <QApplication>

#include "RenderMain.h"
#include "VentrelIcon.h"
#include "VentrelWindow.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/qt_ui.h"
#include "platform/waveout.h"

int main(int argc, char** argv) {
    if (IsRenderCommand(argc, argv)) return RenderMain(argc, argv);

    platform::UseFileSinkWithoutDevice("ventrel");

    QApplication app(argc, argv);
    QApplication::setWindowIcon(VentrelIcon());
    platform::qt::InstallQtUi();
    platform::qt::InstallMessagePump();
    brennor::ui::InstallFilterDialogs();
    VentrelWindow window;
    window.show();
    if (argc > 1) window.OpenFile(argv[1]);
    window.exec();
    return 0;
}

// Opens Ventrel on a real X display with OpenGL, plays the demo sound into
// the paced null sink for a moment and saves a screenshot of the whole window
// (ventrel.png in the folder given first). Fails when the window does not
// draw, the placement dialog's 3D view is missing, or playback does not run.
#include "VentrelWindow.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/qt_ui.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <set>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ventrel_screen SCREENSHOT-FOLDER DEMO.wav\n");
        return 2;
    }
    // Paced like a sound card, so the progress moves as it would.
    ::setenv("WAVEOUT_SINK", "null", 1);
    QApplication app(argc, argv);
    platform::qt::InstallMessagePump();
    brennor::ui::InstallFilterDialogs();
    VentrelWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !window.OpenFile(argv[2])) {
        std::fprintf(stderr, "ventrel_screen: the window or the demo sound did not open\n");
        return 1;
    }
    QTest::qWait(1500);
    const QImage shot = window.grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    QDir dir(argv[1]);
    dir.mkpath(".");
    shot.save(dir.filePath("ventrel.png"));
    std::printf("ventrel.png: %dx%d, %zu colours, progress %d/1000, button \"%s\"\n", shot.width(),
                shot.height(), colours.size(), window.Progress()->value(),
                window.PlayButton()->text().toUtf8().constData());
    if (colours.size() < 50) {
        std::fprintf(stderr, "ventrel_screen: the window did not draw\n");
        return 1;
    }
    if (!window.PlacementDialog() || !window.PlacementDialog()->View3D()) {
        std::fprintf(stderr, "ventrel_screen: the placement dialog has no 3D view\n");
        return 1;
    }
    if (!window.Player().IsPlaying() || window.Progress()->value() <= 0) {
        std::fprintf(stderr, "ventrel_screen: the demo sound is not playing\n");
        return 1;
    }
    window.reject();
    return 0;
}

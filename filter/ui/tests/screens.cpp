// Opens each filter dialog on a real X display with OpenGL, lets it draw,
// and saves screenshots into the folder given first on the command line:
// volume_dialog.png, image_dialog.png (whole dialog), image_view3d.png (the
// 3D view's own frame) and skinned_window.png (a window shaped by a button
// face from the art folder given second, over a green backdrop). Fails when
// a dialog does not draw, opens outside the screen, the 3D view is missing
// or the skin's blue corners are not cut out.
#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/qt_dialog.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <set>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "brennor_ui_screens: %s\n", what);
    return 1;
}

// Number of distinct colours: a blank or unpainted picture has one or two.
std::size_t Colours(const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

bool Save(const QImage& image, const QDir& dir, const char* name) {
    const bool ok = image.save(dir.filePath(name));
    std::printf("%s: %dx%d, %zu colours%s\n", name, image.width(), image.height(), Colours(image),
                ok ? "" : " (not written)");
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) return Fail("usage: brennor_ui_screens OUTPUT-FOLDER ART-FOLDER");
    QDir dir(QString::fromLocal8Bit(argv[1]));
    dir.mkpath(".");
    QTemporaryDir settings;

    // The volume dialog at -12.5 dB.
    CAudioFilterVolume volume;
    volume.m_strPath = settings.path().toStdString() + "/";
    volume.SetChangeRatio(0.2371);
    volume.m_bLoadLast = 0;
    CAudioFilterVolumeDlg volumeDlg(&volume);
    volumeDlg.OnInitDialog();
    {
        // Opened with the cursor near the bottom-right corner: pushed back inside.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCursor::setPos(screen.right() - 20, screen.bottom() - 10);
        brennor::ui::VolumeFilterDialog window(volumeDlg);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return Fail("volume dialog not shown");
        QTest::qWait(100);
        const QRect frame = window.frameGeometry();
        std::printf("volume dialog at (%d, %d) size %dx%d on a %dx%d screen\n", frame.x(),
                    frame.y(), frame.width(), frame.height(), screen.width(), screen.height());
        if (!screen.contains(frame) || frame.right() != screen.right() ||
            frame.bottom() != screen.bottom())
            return Fail("volume dialog not pushed back to the screen's corner");
        QTest::qWait(200);
        const QImage shot = window.grab().toImage();
        if (!Save(shot, dir, "volume_dialog.png") || Colours(shot) < 8)
            return Fail("volume dialog did not draw");
    }

    // The placement dialog with a line path and a preset.
    CAudioFilterImage filter;
    filter.m_strPath = settings.path().toStdString() + "/";
    filter.ApplyProperty(0);
    CAudioFilterImageDlg& dlg = filter.GetDialog();
    brennor::ui::SoundImageDialog window(dlg);
    dlg.m_nPathType = 1;
    dlg.OnPathType(1);
    dlg.OnLButtonDown({200, 60});
    dlg.OnLButtonUp({200, 60});
    dlg.m_listPreset = {"Front left", "Circle"};
    dlg.OnZoomChange(14);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return Fail("placement dialog not shown");
    QWidget* view = window.View3D();
    if (!view) return Fail("no 3D view although OpenGL should be available");
    QTest::qWait(500);
    const QImage frame = view->grab().toImage();
    const QImage shot = window.grab().toImage();
    bool ok = Save(shot, dir, "image_dialog.png") && Save(frame, dir, "image_view3d.png");
    if (!ok || Colours(shot) < 16) return Fail("placement dialog did not draw");
    if (Colours(frame) < 8) return Fail("3D view did not draw");
    // The source sphere is red: some pixels must be clearly red.
    int red = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }
    std::printf("image_view3d.png: %d red pixels\n", red);
    if (red < 20) return Fail("3D view shows no source");
    // A source 1 unit to the right, at zoom 10: seen beside the head, not hidden in it.
    filter.SetTrajectory({});
    filter.m_posSource = POS3D{1.0f, 0.0f, 0.0f};
    dlg.m_nZoom = 10;
    view->update();
    QTest::qWait(300);
    const QImage near = view->grab().toImage();
    int nearRed = 0;
    for (int y = 0; y < near.height(); ++y)
        for (int x = 0; x < near.width(); ++x) {
            const QColor c = near.pixelColor(x, y);
            nearRed += c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }
    std::printf("image_view3d_near.png: %d red pixels\n", nearRed);
    if (!Save(near, dir, "image_view3d_near.png") || nearRed < 10)
        return Fail("3D view hides a source 1 unit away");
    window.hide();

    // A skinned window over a green backdrop: the corners show the backdrop.
    const QPixmap skin(QDir(QString::fromLocal8Bit(argv[2])).filePath("button_normal.png"));
    if (skin.isNull()) return Fail("no button face in the art folder");
    QWidget backdrop;
    backdrop.setWindowFlag(Qt::FramelessWindowHint);
    backdrop.setStyleSheet("background: rgb(0, 160, 0)");
    backdrop.setGeometry(0, 0, 200, 100);
    backdrop.show();
    platform::qt::SkinnedDialog skinned;
    skinned.SetSkin(skin);
    skinned.move(40, 30);
    skinned.show();
    if (!QTest::qWaitForWindowExposed(&skinned)) return Fail("skinned window not shown");
    QTest::qWait(300);
    const QImage desk = QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 200, 100).toImage();
    if (!Save(desk, dir, "skinned_window.png")) return Fail("no screen grab");
    const QColor corner = desk.pixelColor(40, 30), middle = desk.pixelColor(40 + 48, 30 + 14);
    std::printf("skinned window: corner rgb(%d, %d, %d), middle rgb(%d, %d, %d)\n", corner.red(),
                corner.green(), corner.blue(), middle.red(), middle.green(), middle.blue());
    if (corner != QColor(0, 160, 0)) return Fail("the skin's blue corner is not cut out");
    if (middle == QColor(0, 160, 0)) return Fail("the skinned window is not drawn");
    return 0;
}

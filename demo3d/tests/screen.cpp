// Opens Ventrel on a real X display with OpenGL, plays the demo sound into
// the paced null sink and drives the window with xdotool, so that clicks and
// keys reach it through the X server as a user's do (file dialogs included).
// Saves screenshots in the folder given first: ventrel.png at the start, then
// ventrel-escape.png, ventrel-load.png (circle.trj) and ventrel-open.png.
// Fails when the window does not draw, the placement dialog's 3D view is
// missing, playback does not run, or a step does not do what the user asked.
#include "VentrelWindow.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_ui.h"
#include "platform/winpath.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

namespace {

using Dlg = CAudioFilterImageDlg;
using platform::qt::GetDlgItem;

int g_failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_failures;
}

// Runs xdotool and waits for it; it does not wait for the program, so the
// caller lets the event loop run afterwards.
bool Xdo(const QStringList& args) {
    QProcess p;
    p.start("xdotool", args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void ClickAt(QWidget* w, QPoint local) {
    const QPoint g = w->mapToGlobal(local);
    Xdo({"mousemove", "--sync", QString::number(g.x()), QString::number(g.y()), "click", "1"});
}

void Click(QWidget* w) {
    ClickAt(w, w->rect().center());
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
    return done();
}

// Answers the next file dialog by typing a path into it, from a separate
// process: the dialog runs its own event loop inside the click that opened it.
QProcess* AnswerFileDialog(const QString& path) {
    auto* p = new QProcess;
    p->start("sh", {"-c",
                    "w=$(xdotool search --sync --onlyvisible --name '^Open$' | head -1) &&"
                    " xdotool mousemove --window \"$w\" 40 40 && sleep 0.5 &&"
                    " xdotool windowfocus --sync \"$w\";"
                    " xdotool key ctrl+a && xdotool type --delay 10 \"$0\" && sleep 0.2 &&"
                    " xdotool key Return",
                    path});
    return p;
}

void Shot(const QString& folder, const char* name) {
    QApplication::primaryScreen()->grabWindow(0).save(QDir(folder).filePath(name));
}

// A 44.1 kHz stereo 16-bit WAV file of a 440 Hz tone.
bool WriteTone(const QString& path, double seconds) {
    const int frames = int(seconds * 44100);
    QByteArray data;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const auto v = std::int16_t(8000 * std::sin(2 * M_PI * 440 * i / 44100.0 + c));
            data.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        }
    auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    QByteArray wav = "RIFF" + le(36 + data.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
                     le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2) + "data" +
                     le(data.size(), 4) + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ventrel_screen SCREENSHOT-FOLDER DEMO.wav\n");
        return 2;
    }
    // Paced like a sound card, so the progress moves as it would.
    ::setenv("WAVEOUT_SINK", "null", 1);
    QApplication app(argc, argv);
    platform::qt::InstallQtUi();
    platform::qt::InstallMessagePump();
    brennor::ui::InstallFilterDialogs();
    const QString shots = argv[1];
    QDir(shots).mkpath(".");
    const QString demo = QFileInfo(argv[2]).absoluteFilePath();
    // The embedded OK keeps its settings beside the program: put back what was there.
    const std::string ini = platform::ProgramDirectory() + "SImage.ini";
    std::ifstream before(ini, std::ios::binary);
    const bool hadIni = bool(before);
    const std::string iniText{std::istreambuf_iterator<char>(before), {}};

    VentrelWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !window.OpenFile(demo.toStdString())) {
        std::fprintf(stderr, "ventrel_screen: the window or the demo sound did not open\n");
        return 1;
    }
    QTest::qWait(1500);
    const QImage shot = window.grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    shot.save(QDir(shots).filePath("ventrel.png"));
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
    Check(!window.windowIcon().isNull(), "the window has the program icon");

    QProcess probe;
    probe.start("xdotool", {"version"});
    if (!probe.waitForFinished(5000) || probe.exitCode() != 0) {
        std::printf("xdotool is missing: the driven steps are left out\n");
        window.reject();
        return g_failures ? 1 : 0;
    }

    // Escape, OK and Cancel in the embedded placement dialog leave it there.
    auto* placement = window.PlacementDialog();
    Dlg& dlg = window.Filter().GetDialog();
    Click(GetDlgItem(placement, Dlg::IDC_ZOOM)); // the focus goes into the dialog
    Xdo({"key", "Escape"});
    QTest::qWait(400);
    Check(window.isVisible() && placement->isVisible(), "Escape leaves the placement dialog");
    Shot(shots, "ventrel-escape.png");
    Click(GetDlgItem(placement, platform::qt::IDC_OK));
    QTest::qWait(300);
    Check(placement->isVisible(), "OK leaves the placement dialog");
    Click(GetDlgItem(placement, platform::qt::IDC_CANCEL));
    QTest::qWait(300);
    Check(placement->isVisible(), "Cancel leaves the placement dialog");
    Check(window.Player().IsPlaying(), "the sound plays on");

    // Load: the circle becomes the filter's path and the top view draws it.
    const QString circle = QFileInfo(demo).absolutePath() + "/circle.trj";
    std::unique_ptr<QProcess> answer(AnswerFileDialog(circle));
    Click(GetDlgItem(placement, Dlg::IDC_TRJ_LOAD));
    const bool loaded = WaitFor(
        [&] { return dlg.m_bTrajectoryLoaded && window.Filter().m_nPointCount == 73; }, 15000);
    Check(loaded, "Load of circle.trj sets the filter's path");
    Check(window.Filter().m_nMethod == 1, "the source moves");
    QTest::qWait(1000);
    const QImage top = placement->View()->grab().toImage();
    const POINT right = dlg.ViewCoord(POS3D{1.0f, 0.0f, 0.0f});
    bool red = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = top.pixelColor(right.x + dx, right.y + dy);
            red = red || (c.red() > 180 && c.green() < 90 && c.blue() < 90);
        }
    Check(red, "the top view draws the path right of the listener");
    Shot(shots, "ventrel-load.png");
    answer->waitForFinished(5000);

    // OPEN: the file chosen in the placement dialog plays.
    QTemporaryDir temp;
    const QString other = temp.filePath("other.wav");
    Check(WriteTone(other, 2.0), "a second sound is written");
    answer.reset(AnswerFileDialog(other));
    Click(GetDlgItem(placement, Dlg::IDC_OPEN));
    auto* title = platform::qt::GetDlgItemAs<QLabel>(&window, VentrelWindow::IDC_TITLE);
    Check(WaitFor([&] { return title->text() == "other.wav"; }, 15000),
          "OPEN loads the chosen file");
    Check(window.Player().IsPlaying() && window.PlayButton()->text() == "Stop" && dlg.m_bPreview,
          "it plays, and both buttons say so");
    Check(std::fabs(window.PlayTimeMs() - 2000.0) < 1.0, "its play time is taken");
    QTest::qWait(800);
    Shot(shots, "ventrel-open.png");
    answer->waitForFinished(5000);
    answer.reset();

    window.reject();
    if (hadIni) {
        std::ofstream(ini, std::ios::binary) << iniText;
    } else {
        std::remove(ini.c_str());
    }
    return g_failures ? 1 : 0;
}

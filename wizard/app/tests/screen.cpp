// Opens Orvane on a real X display, walks the wizard to its last page, plays
// a sound into the paced null sink, and saves screenshots in the folder given
// first: the start screen, the sheet on pages 1, 2 and 13, and the whole
// screen with the character and its balloon beside the sheet. Fails when a
// window does not draw or the sound does not play. With a font size third,
// the desktop font is that size: every page is saved on its own as well
// (orvane-<size>pt-page<N>.png), and a page that took a larger font than the
// one its layout was drawn for must have room for all its text.
#include "AgentWindow.h"
#include "HardwarePage.h"
#include "OrvaneDlg.h"
#include "WizardSheet.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/mixer.h"
#include "platform/qt/fixed_layout.h"
#include "platform/qt/qt_ui.h"
#include "platform/ui.h"
#include "platform/winpath.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

bool Save(const QImage& shot, const QDir& dir, const char* name) {
    std::set<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    shot.save(dir.filePath(name));
    std::printf("%s: %dx%d, %zu colours\n", name, shot.width(), shot.height(), colours.size());
    if (colours.size() >= 50) return true;
    std::fprintf(stderr, "orvane_screen: %s did not draw\n", name);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane_screen SCREENSHOT-FOLDER SOUND.wav\n");
        return 2;
    }
    ::setenv("WAVEOUT_SINK", "null", 1);
    QApplication app(argc, argv);
    const double points = argc > 3 ? std::atof(argv[3]) : 0;
    if (points > 0) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    platform::qt::InstallMessagePump();
    brennor::ui::InstallFilterDialogs();
    platform::SetSimulatedMixer(
        {std::make_shared<platform::SimulatedMixer>(platform::StandardMixerLines(2))});
    platform::RecordingUi ui;
    std::filesystem::current_path(platform::ProgramDirectory());
    QDir dir(argv[1]);
    dir.mkpath(".");

    bool ok = true;
    {
        COrvaneDlg start(platform::ProgramDirectory());
        start.show();
        ok &= QTest::qWaitForWindowExposed(&start);
        QTest::qWait(200);
        ok &= Save(start.grab().toImage(), dir, "orvane-start.png");

        start.OnStart();
        CWizardSheet& sheet = start.Sheet();
        sheet.move(360, 120);
        ok &= QTest::qWaitForWindowExposed(&sheet);
        QTest::qWait(300);
        ok &= Save(sheet.grab().toImage(), dir, "orvane-page1.png");
        sheet.OnNext();
        if (auto* hardware = dynamic_cast<CHardwarePage*>(sheet.Page(2))) hardware->Select(4);
        QTest::qWait(300);
        ok &= Save(sheet.grab().toImage(), dir, "orvane-page2.png");
        if (auto* hardware = dynamic_cast<CHardwarePage*>(sheet.Page(2))) hardware->Select(0);
        sheet.OnNext();
        sheet.OnNext();
        ui.texts = {std::string(argv[2])};
        sheet.OnOpen();
        sheet.OnPlay();
        QTest::qWait(800);
        ok &= Save(sheet.grab().toImage(), dir, "orvane-page13.png");
        if (QScreen* screen = QGuiApplication::primaryScreen())
            ok &= Save(screen->grabWindow(0).toImage(), dir, "orvane-screen.png");
        if (!start.Player().IsPlaying() || sheet.CurrentPage() != 13) {
            std::fprintf(stderr, "orvane_screen: the sound is not playing on the last page\n");
            ok = false;
        }
        sheet.OnStop();

        // Every page as the sheet shows it, walking each route; the picture
        // pages, which no route enters, made on their own.
        std::vector<QImage> pages(13);
        auto grabPage = [&] {
            QTest::qWait(50);
            QWidget* page = sheet.Page(sheet.CurrentPage());
            pages[std::size_t(sheet.CurrentPage() - 1)] = page->grab().toImage();
            if (points <= 0) return;
            const std::string name = "orvane-" + QString::number(points).toStdString() + "pt-page" +
                                     std::to_string(sheet.CurrentPage()) + ".png";
            page->grab().save(dir.filePath(QString::fromStdString(name)));
            const double size = page->font().pointSizeF();
            const QString misfit = platform::qt::TextMisfit(page);
            std::printf(
                "%s: font %.1f pt%s%s\n", name.c_str(), size,
                misfit.isEmpty() ? "" : "; no room at the layout's own size: ", qPrintable(misfit));
            if (size > platform::qt::kFixedLayoutMaxPoints && !misfit.isEmpty()) {
                std::fprintf(stderr, "orvane_screen: text does not fit on %s\n", name.c_str());
                ok = false;
            }
        };
        auto route = [&](int hardware, int speakerMode) {
            while (sheet.CurrentPage() != 1)
                sheet.OnBack();
            grabPage();
            sheet.OnNext();
            if (auto* page = dynamic_cast<CHardwarePage*>(sheet.Page(2))) page->Select(hardware);
            start.Context().speakerMode = speakerMode;
            while (sheet.CurrentPage() != 13) {
                grabPage();
                sheet.OnNext();
                start.Context().speakerMode = speakerMode;
            }
        };
        route(0, 1);
        route(2, 1);
        route(2, 0);
        route(4, 1);
        route(5, 1);
        for (int number : {10, 12}) {
            auto page = CreateWizardPage(number, start.Context(), nullptr);
            page->resize(sheet.Page(1)->size());
            pages[std::size_t(number - 1)] = page->grab().toImage();
        }
        const QSize cell = sheet.Page(1)->size() / 2;
        QImage all(cell.width() * 4, cell.height() * 3, QImage::Format_RGB32);
        all.fill(Qt::black);
        QPainter g(&all);
        for (int i = 0; i < 12; ++i)
            if (!pages[std::size_t(i)].isNull())
                g.drawImage(QRect(QPoint(i % 4 * cell.width(), i / 4 * cell.height()), cell),
                            pages[std::size_t(i)]);
        g.end();
        ok &= Save(all, dir, "orvane-pages.png");
        sheet.OnCancel();
    }
    // The character's animations side by side, two frames each.
    QImage poses(CAgentWindow::kWidth * int(kAgentAnimations.size()), CAgentWindow::kHeight * 2,
                 QImage::Format_ARGB32);
    poses.fill(Qt::white);
    {
        QPainter g(&poses);
        for (std::size_t i = 0; i < kAgentAnimations.size(); ++i)
            for (int row = 0; row < 2; ++row)
                g.drawImage(int(i) * CAgentWindow::kWidth, row * CAgentWindow::kHeight,
                            CAgentWindow::RenderFrame(kAgentAnimations[i], 6 + row * 10));
    }
    ok &= Save(poses, dir, "orvane-character.png");
    platform::SetSimulatedMixer({});
    return ok ? 0 : 1;
}

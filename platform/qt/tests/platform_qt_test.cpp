// Qt back ends of the platform stand-ins, run under the offscreen platform.
#include "platform/message.h"
#include "platform/qt/command_line.h"
#include "platform/qt/fixed_layout.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_ui.h"
#include "platform/qt/translation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTranslator>
#include <QXmlStreamReader>

#include <cstdlib>
#include <thread>

using namespace platform;
using namespace platform::qt;

// Each private slot runs as one test. A slot ending in _data fills rows that the slot of the same
// name reads with QFETCH.
class PlatformQtTest : public QObject {
    Q_OBJECT
private slots:
    // The display probe answers for the platform Qt will use, and Qt's own
    // options pass the command line. ":4999" is a display no server answers.
    void displayProbe_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM
        QTest::addColumn<QString>("display");  // DISPLAY
        QTest::addColumn<QString>("wayland");  // WAYLAND_DISPLAY
        QTest::addColumn<bool>("expected");
        // Empty strings unset the variable in displayProbe, so this row runs with no platform, no
        // X display and no Wayland display.
        QTest::newRow("nothing set") << QStringList() << ""
                                     << ""
                                     << "" << false;
        QTest::newRow("display does not answer") << QStringList() << ""
                                                 << ":4999"
                                                 << "" << false;
        QTest::newRow("xcb, display does not answer") << QStringList() << "xcb"
                                                      << ":4999"
                                                      << "" << false;
        QTest::newRow("-display does not answer")
            << QStringList{"-platform", "xcb", "-display", ":4999"} << ""
            << ""
            << "" << false;
        // The command-line -platform outranks QT_QPA_PLATFORM, and offscreen needs no display.
        QTest::newRow("-platform beats the environment")
            << QStringList{"-platform", "offscreen"} << "xcb"
            << ":4999"
            << "" << true;
        // The semicolon list is tried in order: xcb fails on the unanswered display, then
        // offscreen succeeds.
        QTest::newRow("fallback platform") << QStringList() << "xcb;offscreen"
                                           << ":4999"
                                           << "" << true;
        QTest::newRow("no compositor") << QStringList() << ""
                                       << ""
                                       << "wayland-none" << false;
        QTest::newRow("wayland, no compositor") << QStringList() << "wayland"
                                                << ""
                                                << "wayland-none" << false;
        // minimal needs no display, and Qt's own options must parse without error.
        QTest::newRow("Qt's options")
            << QStringList{"-style", "fusion", "-geometry", "200x100+0+0", "-reverse"} << "minimal"
            << ""
            << "" << true;
    }
    void displayProbe() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, expected);
        // The caller's QT_QPA_PLATFORM is saved and restored before the checks, so a failing
        // QCOMPARE cannot leave it changed.
        const QByteArray keep = qgetenv("QT_QPA_PLATFORM");
        auto set = [](const char* name, const QString& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        };
        set("QT_QPA_PLATFORM", platform);
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", wayland);
        // argv points into bytes, so bytes must outlive the parse. The program name goes first, as
        // in a real argv.
        std::vector<QByteArray> bytes{"program"};
        for (const QString& a : arguments)
            bytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        QCommandLineParser parser;
        const int parsed = ParseCommandLine(parser, int(argv.size()), argv.data(), "program");
        const bool answer = HaveDisplay(parser);
        qputenv("QT_QPA_PLATFORM", keep);
        QCOMPARE(parsed, -1);
        QCOMPARE(answer, expected);
    }

    void placementPushesBackInside_data() {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("expected");
        // A 200 x 100 window on a 1024 x 768 screen.
        QTest::newRow("fits") << QPoint(100, 100) << QPoint(100, 100);
        // A cursor at 824,668 puts the window's far corner exactly at 1024,768. The overshoot is
        // 0, so the position is kept.
        QTest::newRow("touches the edges") << QPoint(824, 668) << QPoint(824, 668);
        QTest::newRow("right") << QPoint(900, 10) << QPoint(824, 10);
        QTest::newRow("bottom") << QPoint(10, 700) << QPoint(10, 668);
        // Both axes pull back: 1000 + 200 - 1024 = 176 gives x 824, and 760 + 100 - 768 = 92 gives
        // y 668.
        QTest::newRow("both") << QPoint(1000, 760) << QPoint(824, 668);
    }
    void placementPushesBackInside() {
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, expected);
        QCOMPARE(PlaceInsideScreen(cursor, QSize(200, 100), QRect(0, 0, 1024, 768)), expected);
    }

    void controlsAreFoundById() {
        QWidget dialog;
        // The button sits under a nested widget, which checks that the search reaches
        // grandchildren.
        auto* inner = new QWidget(&dialog);
        auto* button = new QPushButton("&Preview", inner);
        SetDlgCtrlID(button, 1002);
        QCOMPARE(GetDlgItem(&dialog, 1002), button);
        QCOMPARE(GetDlgItemAs<QPushButton>(&dialog, 1002)->text(), QString("&Preview"));
        QCOMPARE(GetDlgItem(&dialog, 1003), nullptr);
        QCOMPARE(GetDlgCtrlID(button), 1002);
    }

    void regionCutsOnlyPureBlue() {
        // The 4 x 3 image is pure blue except for three pixels. Only those three remain in the
        // region, so the bounding rectangle spans columns 1 to 3 and rows 0 to 1.
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(qRgb(0, 0, 255));
        // Blue 254 survives, which shows that the key is matched exactly, not by nearness.
        image.setPixel(1, 0, qRgb(0, 0, 254)); // near blue stays
        image.setPixel(2, 1, qRgb(255, 255, 255));
        image.setPixel(3, 1, qRgb(0, 0, 0));
        // No key colour is passed, so the default argument decides what is cut.
        const QRegion region = RegionFromBitmap(image);
        QVERIFY(region.contains(QPoint(1, 0)));
        QVERIFY(region.contains(QPoint(2, 1)));
        QVERIFY(region.contains(QPoint(3, 1)));
        QVERIFY(!region.contains(QPoint(0, 0)));
        QVERIFY(!region.contains(QPoint(0, 1)));
        QVERIFY(!region.contains(QPoint(1, 2)));
        QCOMPARE(region.boundingRect(), QRect(1, 0, 3, 2));
    }

    void skinnedDialogTakesBitmapShape() {
        QPixmap skin(40, 20);
        skin.fill(QColor(0, 0, 255));
        // The red 10 x 10 square at 5,5 is the only area that is not blue, so the mask must be
        // exactly that square.
        QPainter(&skin).fillRect(5, 5, 10, 10, Qt::red);
        SkinnedDialog dialog;
        dialog.SetSkin(skin);
        QCOMPARE(dialog.size(), QSize(40, 20));
        QCOMPARE(dialog.mask().boundingRect(), QRect(5, 5, 10, 10));
    }

    void fileFiltersConvert_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        // The closing || produces an empty field, which ends the loop.
        QTest::newRow("wave") << "Wave Files (*.wav)|*.wav|All Files (*.*)|*.*||"
                              << "Wave Files (*.wav);;All Files (*)";
        // A description with no space before its parenthesis gets the space added.
        QTest::newRow("trajectory") << "Trajectory File(*.trj)|*.trj|All Files(*.*)|*.*||"
                                    << "Trajectory File (*.trj);;All Files (*)";
        // The description has no parentheses, and both patterns go in, separated by a space.
        QTest::newRow("two patterns") << "Sound|*.wav;*.au||"
                                      << "Sound (*.wav *.au)";
    }
    void fileFiltersConvert() {
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(ConvertFileFilter(filter.toStdString()), expected);
    }

    void promptTakesAtMost256Characters() {
        std::unique_ptr<QWidget> dialog(
            CreatePromptDialog(nullptr, "Get Preset Name", kPromptLabel, kPromptMaxLength));
        auto* edit = GetDlgItemAs<QLineEdit>(dialog.get(), 1078);
        QVERIFY(edit);
        // 300 keys are typed, but the edit's maximum length stops the text at 256.
        QTest::keyClicks(edit, QString(300, 'a'));
        QCOMPARE(edit->text().size(), 256);
        QCOMPARE(dialog->windowTitle(), QString("Get Preset Name"));

        // The first scripted answer has 300 characters and comes back with 256, so the limit also
        // applies to recorded answers. The nullopt answer reads as a cancel.
        RecordingUi ui;
        ui.texts = {std::string(300, 'b'), std::nullopt};
        QCOMPARE(Ui().PromptString("Get Preset Name", kPromptLabel, kPromptMaxLength)->size(),
                 std::size_t(256));
        QVERIFY(!Ui().PromptString("Get Preset Name", kPromptLabel, kPromptMaxLength));
        QCOMPARE(ui.requests.size(), std::size_t(2));
        QCOMPARE(ui.requests[0].kind, std::string("prompt"));
    }

    // Timer ticks and posts from another thread arrive through Qt's event
    // loop, on this thread, without anyone pumping the queue by hand.
    void eventLoopDrainsTheQueue() {
        // Records each message and whether it arrived on the thread that constructed the recorder.
        struct Recorder : Window {
            std::vector<std::pair<UINT, bool>> seen; // message, on the UI thread
            std::thread::id ui = std::this_thread::get_id();
            LRESULT WindowProc(UINT message, WPARAM, LPARAM) override {
                seen.push_back({message, std::this_thread::get_id() == ui});
                return 0;
            }
        } window;
        InstallMessagePump();
        // The post is made and the thread is joined before any timer starts, so WM_USER + 1 must
        // be the first message seen.
        std::thread([&] { PostMessage(&window, WM_USER + 1, 0, 0); }).join();
        // Timer id 7 fires every 10 ms and is expected to arrive as WM_TIMER.
        SetTimer(&window, 7, 10);
        // The 1 ms multimedia timer calls back on the timer thread; what it
        // posts arrives on this thread.
        const UINT tick = timeSetEvent(
            1, 1,
            [](UINT, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
                PostMessage(reinterpret_cast<HWND>(user), WM_USER + 2, 0, 0);
            },
            reinterpret_cast<std::uintptr_t>(static_cast<Window*>(&window)), TIME_PERIODIC);
        // timeSetEvent returns 0 on failure.
        QVERIFY(tick != 0);
        QElapsedTimer clock;
        clock.start();
        auto ticks = [&] {
            return std::count_if(window.seen.begin(), window.seen.end(),
                                 [](auto& s) { return s.first == WM_TIMER; });
        };
        auto posted = [&] {
            return std::count_if(window.seen.begin(), window.seen.end(),
                                 [](auto& s) { return s.first == WM_USER + 2; });
        };
        // Waits up to 2000 ms for 3 ticks and 10 posts from the callback. QTRY keeps processing
        // events while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(ticks() >= 3 && posted() >= 10, 2000);
        timeKillEvent(tick);
        KillTimer(&window, 7);
        // Delivers anything posted before the kills, so nothing is left to reach the window after
        // the test.
        QCoreApplication::processEvents(); // what was posted before the kills
        QCOMPARE(window.seen.front().first, UINT(WM_USER + 1));
        for (auto& [message, onUi] : window.seen)
            QVERIFY(onUi);
        // Clears the wake handler, so later posts do not reach this pump after the test.
        MessageQueue::Current().SetWakeHandler({});
    }

    // Under a dark desktop palette a window on light paper keeps dark text
    // on its light colours: every text colour against its background meets
    // 4.5:1, in every colour group but the disabled one.
    void lightPaletteStaysReadableUnderADarkOne() {
        // The label's palette is read while the dark palette is still in force, then the desktop
        // palette is restored before any check can fail.
        const QPalette saved = QApplication::palette();
        QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x2B, 0x2B, 0x2B));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
        QApplication::setPalette(dark);
        QWidget paper;
        UseLightPalette(&paper);
        auto* label = new QLabel("text", &paper);
        const QPalette p = label->palette();
        QApplication::setPalette(saved);
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
            {QPalette::WindowText, QPalette::Window},
            {QPalette::Text, QPalette::Base},
            {QPalette::ButtonText, QPalette::Button},
            {QPalette::HighlightedText, QPalette::Highlight},
            {QPalette::ToolTipText, QPalette::ToolTipBase},
            {QPalette::Link, QPalette::Base}};
        for (auto group : {QPalette::Active, QPalette::Inactive})
            for (auto [text, back] : pairs)
                QVERIFY2(ContrastRatio(p.color(group, text), p.color(group, back)) >= 4.5,
                         qPrintable(QString("roles %1 on %2").arg(text).arg(back)));
        // Black on white must give exactly 21, the maximum contrast ratio, so the ratio is neither
        // clamped nor rounded lower.
        QCOMPARE(ContrastRatio(Qt::black, Qt::white), 21.0);
    }

    // Fixed layouts take the desktop's font up to the size they have room for.
    void fontIsCappedForFixedLayouts() {
        QWidget big, small;
        QFont font = big.font();
        font.setPointSizeF(12);
        big.setFont(font);
        font.setPointSizeF(8);
        small.setFont(font);
        // The 12 pt font is above the cap and is lowered to it; the 8 pt font is below the cap and
        // is kept.
        CapFontSize(&big);
        CapFontSize(&small);
        QCOMPARE(big.font().pointSizeF(), kFixedLayoutMaxPoints);
        QCOMPARE(small.font().pointSizeF(), 8.0);
    }

    // A fixed layout follows a 12 pt desktop font as far as its text has
    // room: a label with room for it takes 12 pt; one a field hems in keeps
    // the page at a size where it still fits; one with free room beside it
    // widens. A font a child set for itself keeps its proportion.
    void fixedLayoutsFollowTheDesktopFont_data() {
        QTest::addColumn<int>("spare"); // room beyond the text at 9 pt, in pixels
        QTest::addColumn<bool>("hemmed");
        QTest::addColumn<bool>("followsAll");
        QTest::newRow("room for 12 pt") << 60 << true << true;
        QTest::newRow("hemmed in") << 2 << true << false;
        QTest::newRow("free room beside") << 2 << false << true;
    }
    void fixedLayoutsFollowTheDesktopFont() {
        QFETCH(int, spare);
        QFETCH(bool, hemmed);
        QFETCH(bool, followsAll);
        const QFont desktop = QApplication::font();
        QFont big = desktop;
        big.setPointSizeF(12);
        QApplication::setFont(big);
        QWidget page;
        page.resize(400, 120);
        // The 12 pt application font is lowered to kFixedLayoutMaxPoints before any child is
        // added.
        CapFontSize(&page);
        QCOMPARE(page.font().pointSizeF(), kFixedLayoutMaxPoints);
        const QString text = "Distance (metres)";
        auto* label = new QLabel(text, &page);
        // The width is measured at the capped size, so spare is the slack the label has at that
        // size.
        const int width = QFontMetrics(page.font()).horizontalAdvance(text) + spare;
        label->setGeometry(10, 10, width, 40);
        // The field starts exactly where the label ends, so the label cannot grow to the right.
        if (hemmed) (new QLineEdit(&page))->setGeometry(10 + width, 10, 60, 40);
        auto* title = new QLabel("Title", &page);
        QFont bold = page.font();
        bold.setPointSizeF(12);
        bold.setBold(true);
        // The title's explicit 12 pt is a child's own font. It must scale with the page to 12 ×
        // points / kFixedLayoutMaxPoints.
        title->setFont(bold);
        title->setGeometry(10, 60, 300, 40);
        FollowDesktopFont(&page);
        page.show();
        // Showing the page and processing events lets any resizing from FollowDesktopFont settle
        // before the font is read.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCoreApplication::processEvents();
        const double points = page.font().pointSizeF();
        // The desktop font is restored before the checks, so a failure cannot leave 12 pt set for
        // later tests.
        QApplication::setFont(desktop);
        QVERIFY2(TextFits(&page), qPrintable(TextMisfit(&page)));
        if (followsAll) {
            QCOMPARE(points, 12.0);
        } else {
            QVERIFY2(points < 12.0, qPrintable(QString::number(points)));
            QCOMPARE(label->width(), width); // not grown over the field
        }
        QVERIFY(points >= kFixedLayoutMaxPoints);
        QCOMPARE(title->font().pointSizeF(), 12.0 * points / kFixedLayoutMaxPoints);
        QVERIFY(title->font().bold());
    }

    // The English catalogue: a Korean locale keeps the programs' own texts;
    // any other gets every message of the catalogue's source in English,
    // with the same printf conversions in the same order.
    void englishCatalogueTranslatesEveryText() {
        // The catalogue must exist in the data folder for the rest of the test to run.
        QVERIFY(!TranslationFile().isEmpty());
        // Korean refuses to install, and a source text then comes back unchanged.
        QVERIFY(!InstallTranslation(QLocale(QLocale::Korean, QLocale::SouthKorea)));
        QCOMPARE(QCoreApplication::translate("Orvane", "확인"), QString("확인"));

        // Elements are read in document order, so each translation is checked against the most
        // recent context name and source text.
        QFile source(TRANSLATION_SOURCE);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // A separate translator loads the compiled file, independent of what is installed in the
        // application.
        QTranslator catalogue;
        QVERIFY(catalogue.load(TranslationFile()));
        // Conversions are compared as ordered lists, so a translation that swaps %s and %d fails.
        const QRegularExpression conversions("%[sd]");
        const QRegularExpression hangul("[\\x{AC00}-\\x{D7A3}]");
        auto list = [&](const QString& text) {
            QStringList found;
            for (const auto& m : conversions.globalMatch(text))
                found << m.captured();
            return found;
        };
        QXmlStreamReader xml(&source);
        QString context, text;
        int messages = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == u"name") {
                context = xml.readElementText();
            } else if (xml.name() == u"source") {
                text = xml.readElementText();
            } else if (xml.name() == u"translation") {
                const QString english = xml.readElementText();
                // Looks up each source in the compiled catalogue and expects exactly the English
                // text written in the source file.
                const QString shown = catalogue.translate(qPrintable(context), qPrintable(text));
                QCOMPARE(shown, english);
                QVERIFY2(!shown.contains(hangul), qPrintable(shown));
                QCOMPARE(list(shown), list(text));
                ++messages;
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(messages > 0);

        // A non-Korean locale installs the catalogue, after which QCoreApplication::translate goes
        // through it.
        QVERIFY(InstallTranslation(QLocale(QLocale::English, QLocale::UnitedStates)));
        QCOMPARE(QCoreApplication::translate("Ventrel", "Ventrel 정보(&A)..."),
                 QString("&About Ventrel…"));
        // The version comes from BUNDLE_VERSION, so the expected text follows the build.
        QCOMPARE(QCoreApplication::translate("Orvane", "Orvane 버전 1.0"),
                 QString("Orvane, version ") + BUNDLE_VERSION);
    }
};

// QTEST_MAIN creates the QApplication that the widget tests need and runs every slot in turn.
QTEST_MAIN(PlatformQtTest)
#include "platform_qt_test.moc"

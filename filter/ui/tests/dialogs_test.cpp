// The filter dialogs' windows under the offscreen platform: mouse placement,
// paths, presets, trajectory files, the link, and the messages the host's
// main window receives.
#include "brennor/head_data.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/profile.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_ui.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace brennor::ui;
using platform::qt::GetDlgItem;
using platform::qt::GetDlgItemAs;
using Dlg = CAudioFilterImageDlg;

namespace {

// Stands in for the host's main window: records what the dialogs send it.
struct MainWindow : platform::Window {
    // The messages are kept in arrival order, so back() is always the latest one the dialogs sent.
    std::vector<platform::MSG> messages;
    platform::LRESULT WindowProc(platform::UINT m, platform::WPARAM w,
                                 platform::LPARAM l) override {
        messages.push_back({this, m, w, l});
        // Every message is answered with 1, whatever it is.
        return 1;
    }
    // A match needs both the message and its wParam; lParam is ignored.
    bool Got(platform::UINT m, platform::WPARAM w) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](auto& msg) { return msg.message == m && msg.wParam == w; });
    }
};

void Click(QWidget* dialog, int id) {
    QWidget* w = GetDlgItem(dialog, id);
    // If the ID names no control, the test fails with that ID and the click is skipped.
    QVERIFY2(w, qPrintable(QString("no control %1").arg(id)));
    QTest::mouseClick(w, Qt::LeftButton);
}

} // namespace

// The POINT metatype lets drawnPathParsing_data hold QList<POINT> columns and lets QCOMPARE print
// the points.
Q_DECLARE_METATYPE(POINT)

class DialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<platform::RecordingUi> m_ui;
    std::unique_ptr<CAudioFilterImage> m_filter;

    // The trailing slash lets file names be appended straight on, as in Path() + "SImage.ini".
    std::string Path() const { return m_dir->path().toStdString() + "/"; }

    std::unique_ptr<SoundImageDialog> OpenImageDialog(int bLoadLast = 0) {
        // The load-last flag is passed through: 1 starts from the saved "LastData" section, and 0
        // starts without it.
        m_filter->ApplyProperty(bLoadLast);
        // The window wraps the filter's own dialog object and is neither shown nor run modally, so
        // the tests drive it by direct clicks.
        return std::make_unique<SoundImageDialog>(m_filter->GetDialog());
    }

private slots:
    // Each test gets a fresh temporary directory for its ini and trajectory files. The filter's
    // path points into that directory, so no test sees another's saved state.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // The recording main window is registered before any dialog exists, so every play and stop
        // message from the dialogs lands in m_main->messages.
        m_main = std::make_unique<MainWindow>();
        brennor::SetMainWindow(m_main.get());
        m_ui = std::make_unique<platform::RecordingUi>();
        m_filter = std::make_unique<CAudioFilterImage>();
        m_filter->m_strPath = Path();
    }
    // Teardown runs in the reverse order of setup, so the filter is gone before the recording UI
    // and the registered main window it may still reach.
    void cleanup() {
        m_filter.reset();
        m_ui.reset();
        brennor::SetMainWindow(nullptr);
        m_main.reset();
        m_dir.reset();
    }

    // ---------------------------------------------------------------- volume dialog

    void volumeCancelRestoresRatioAndPreviewToggles() {
        // The installed runner is what makes ApplyProperty below open a VolumeFilterDialog and
        // wait in its exec.
        InstallFilterDialogs();
        CAudioFilterVolume filter;
        filter.m_strPath = Path();
        // A ratio of 2 is 20 log10(2) = 6.02 dB, which the slider shows as position 60.
        filter.SetChangeRatio(2.0);
        bool checked = false;
        // A zero-delay single shot runs only once exec's event loop is running. That is how the
        // lambda gets to drive the modal window from inside.
        QTimer::singleShot(0, this, [&] {
            auto* w = qobject_cast<VolumeFilterDialog*>(QApplication::activeModalWidget());
            QVERIFY(w);
            QCOMPARE(w->windowTitle(), QString("Volume Filter"));
            auto* slider = GetDlgItemAs<QSlider>(w, VolumeFilterDialog::IDC_SLIDER);
            QCOMPARE(slider->minimum(), -500);
            QCOMPARE(slider->maximum(), 500);
            QCOMPARE(slider->value(), 60); // 20 log10(2) = 6.02 dB
            // Position -125 is -12.5 dB. The edit and the filter's ratio follow at once, and the
            // ratio becomes 10^(-12.5/20) ≈ 0.237.
            slider->setValue(-125);
            QCOMPARE(GetDlgItemAs<QLineEdit>(w, VolumeFilterDialog::IDC_VALUE)->text(),
                     QString("-12.5"));
            QCOMPARE(filter.GetChangeRatio(), std::pow(10.0, -12.5 / 20));

            auto* preview = GetDlgItemAs<QPushButton>(w, VolumeFilterDialog::IDC_PREVIEW);
            QTest::mouseClick(preview, Qt::LeftButton);
            QCOMPARE(preview->text(), QString("&Stop"));
            // So far only the play request has reached the host, and its wParam is not zero.
            QCOMPARE(m_main->messages.size(), std::size_t(1));
            const platform::MSG play = m_main->messages[0];
            QCOMPARE(play.message, WM_AGENT_PLAY);
            QVERIFY(play.wParam != 0);
            // The host ends the preview: the caption follows at once.
            platform::SendMessage(reinterpret_cast<platform::HWND>(play.wParam), WM_AGENT_STOP, 0,
                                  0);
            QCOMPARE(preview->text(), QString("&Preview"));
            QTest::mouseClick(preview, Qt::LeftButton); // running again when Cancel comes
            Click(w, platform::qt::IDC_CANCEL);
            checked = true;
        });
        // Cancel makes ApplyProperty return 0 and puts back the ratio of 2 that held before -12.5
        // dB was set.
        QCOMPARE(filter.ApplyProperty(0), 0);
        QVERIFY(checked);
        QCOMPARE(filter.GetChangeRatio(), 2.0);
        // Cancel stopped the running preview, and the window's end asked for a stop.
        QVERIFY(m_main->Got(WM_AGENT_PLAY, 0));
        // The last message is a stop with wParam 0, sent as the window went away.
        QCOMPARE(m_main->messages.back().message, WM_AGENT_STOP);
        QCOMPARE(m_main->messages.back().wParam, platform::WPARAM(0));
    }

    void volumeEditMovesSliderAndOkSaves() {
        InstallFilterDialogs();
        CAudioFilterVolume filter;
        filter.m_strPath = Path();
        QTimer::singleShot(0, this, [&] {
            auto* w = QApplication::activeModalWidget();
            auto* edit = GetDlgItemAs<QLineEdit>(w, VolumeFilterDialog::IDC_VALUE);
            auto* slider = GetDlgItemAs<QSlider>(w, VolumeFilterDialog::IDC_SLIDER);
            // keyClicks types one character at a time, so textEdited fires for "6" and then for
            // "60". Only "60" is out of range and brings up the single message box.
            edit->clear();
            QTest::keyClicks(edit, "60");
            QCOMPARE(m_ui->boxes.size(), std::size_t(1));
            QCOMPARE(m_ui->boxes[0].text, std::string("Please enter a number between -50 and 50."));
            edit->clear();
            QTest::keyClicks(edit, "-7.25");
            // The slider position is tenths of a dB cut toward zero: -72.5 becomes -72. The saved
            // ratio is therefore that of -7.2 dB, not -7.25.
            QCOMPARE(slider->value(), -72);
            QCOMPARE(m_ui->boxes.size(), std::size_t(1)); // "-" and "-7." waited quietly
            Click(w, platform::qt::IDC_OK);
        });
        // After OK, ApplyProperty returns 1. The position -72 is stored under LastData/LastDataKey
        // in Volume.ini.
        QCOMPARE(filter.ApplyProperty(1), 1);
        QCOMPARE(filter.GetChangeRatio(), std::pow(10.0, -7.2 / 20));
        QCOMPARE(platform::GetProfileInt("LastData", "LastDataKey", 0, Path() + "Volume.ini"), -72);
    }

    // ---------------------------------------------------------------- placement

    void clickPlacesSource_data() {
        // Each row gives the click in view pixels and the x and y expected for the source.
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        // The view is 240 x 240 pixels with its centre at (120, 120).
        QTest::newRow("40 px right") << QPoint(160, 120) << 1.0f << 0.0f;
        // Each axis is mapped on its own as the square of its pixel offset over 40, with up on the
        // view as negative y. Worked: 80 px above gives -(80/40)^2 = -4.
        QTest::newRow("80 px above") << QPoint(120, 40) << 0.0f << -4.0f;
        QTest::newRow("centre") << QPoint(120, 120) << 0.0f << 0.0f;
        QTest::newRow("40 left, 80 below") << QPoint(80, 200) << -1.0f << 4.0f;
    }
    void clickPlacesSource() {
        QFETCH(QPoint, click);
        QFETCH(float, x);
        QFETCH(float, y);
        auto w = OpenImageDialog();
        // The click is sent to the top view itself, so the positions are view pixels with the
        // listener at (120, 120).
        QTest::mouseClick(w->View(), Qt::LeftButton, {}, click);
        QCOMPARE(m_filter->m_posSource.x, x);
        QCOMPARE(m_filter->m_posSource.y, y);
        QCOMPARE(m_filter->m_posSource.z, 0.0f);
        // The marker keeps the raw pixel that was clicked, while the source holds the converted
        // units.
        QCOMPARE(w->Dialog().m_ptPosition, (POINT{click.x(), click.y()}));
        // The read-outs follow the source (zoom 10: the units themselves).
        const char* fields[] = {"x", "y", "z"};
        const int ids[] = {Dlg::IDC_READ_X, Dlg::IDC_READ_Y, Dlg::IDC_READ_Z};
        const float values[] = {x, y, 0.0f};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(GetDlgItemAs<QLineEdit>(w.get(), ids[i])->text() ==
                         QString::number(values[i], 'f', 1),
                     fields[i]);
    }

    // With nothing saved, the first sound is straight ahead of the listener
    // and as loud as the file: full distance gain, not behind the head.
    void firstSourceIsAheadAtFullLevel() {
        // Both load-last flags must give the same start when no "LastData" section has been saved.
        for (int loadLast : {0, 1}) {
            auto w = OpenImageDialog(loadLast);
            const POS3D s = m_filter->m_posSource;
            QCOMPARE(s.x, 0.0f);
            QVERIFY2(s.y > 0.5f, qPrintable(QString::number(s.y))); // ahead, beside the head
            // A gain of exactly 1 means the file plays at its own level.
            QCOMPARE(CAudioFilterImage::CalcGain(s), 1.0f);
            // The marker's pixel converts back to exactly the source's y, so the marker and the
            // source agree from the start.
            QCOMPARE(w->Dialog().RealCoord(w->Dialog().m_ptPosition).y, s.y);
            // The fields show where it is, though it is less than a unit away;
            // the exchanged whole-number read-outs stay cut toward 0.
            QCOMPARE(GetDlgItemAs<QLineEdit>(w.get(), Dlg::IDC_READ_X)->text(), QString("0.0"));
            QCOMPARE(GetDlgItemAs<QLineEdit>(w.get(), Dlg::IDC_READ_Y)->text(),
                     QString::number(s.y, 'f', 1));
            QVERIFY(GetDlgItemAs<QLineEdit>(w.get(), Dlg::IDC_READ_Y)->text() != "0.0");
            // With y below 1, the whole-number read-out m_nY is cut to 0, while the text field
            // still shows the fraction.
            QCOMPARE(w->Dialog().m_nY, 0);
        }
    }

    void clicksOutsideTheActiveAreaAreIgnored() {
        auto w = OpenImageDialog();
        const POS3D before = m_filter->m_posSource;
        // Taken with the clamping in the drag below and in the curve test, the active area runs
        // from 15 to 224 on each axis. Each of these clicks falls outside it on one axis.
        for (QPoint p : {QPoint(5, 100), QPoint(100, 230), QPoint(225, 100)})
            QTest::mouseClick(w->View(), Qt::LeftButton, {}, p);
        QCOMPARE(m_filter->m_posSource.x, before.x);
        QCOMPARE(m_filter->m_posSource.y, before.y);
        // Dragging stays inside: the marker stops at the active area's edge.
        QTest::mousePress(w->View(), Qt::LeftButton, {}, QPoint(100, 100));
        // The move is built by hand so that its buttons state holds the left button, as in a real
        // drag. Its target of (400, -50) lies well outside the view.
        QMouseEvent move(QEvent::MouseMove, QPointF(400, -50), QPointF(), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(w->View(), &move);
        QTest::mouseRelease(w->View(), Qt::LeftButton, {}, QPoint(224, 15));
        // The release point (224, 15) is the corner of the active area, and the marker takes it.
        QCOMPARE(w->Dialog().m_ptPosition, (POINT{224, 15}));
    }

    void linePathHasTwelvePoints() {
        // From 10 to 105 the line takes steps of 9 (95 / 10 cut to a whole number). That gives 10,
        // 19, …, 100, and then the exact end 105 as a twelfth point.
        const auto path = Dlg::LinePath({10, 10}, {105, 10});
        QCOMPARE(path.size(), std::size_t(12));
        for (int k = 0; k <= 10; ++k)
            QCOMPARE(path[k], (POINT{10 + 9 * k, 10}));
        QCOMPARE(path[11], (POINT{105, 10}));

        auto w = OpenImageDialog();
        Click(w.get(), Dlg::IDC_PATH_LINE);
        Dlg& dlg = w->Dialog();
        QCOMPARE(m_filter->m_nMethod, 1);
        // A new line starts at (70, 70) and, as checked below, ends at (170, 170).
        QCOMPARE(dlg.m_ptLineStart, (POINT{70, 70}));
        // Grab the start marker and drag it; the end stays.
        QTest::mousePress(w->View(), Qt::LeftButton, {}, QPoint(72, 68));
        QMouseEvent move(QEvent::MouseMove, QPointF(32, 38), QPointF(), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(w->View(), &move);
        QTest::mouseRelease(w->View(), Qt::LeftButton, {}, QPoint(32, 38));
        QCOMPARE(dlg.m_ptLineStart, (POINT{32, 38}));
        QCOMPARE(dlg.m_ptLineEnd, (POINT{170, 170}));
        // The dragged line is turned into the filter's 12-point path at once. Its first and last
        // points are the converted start and end.
        QCOMPARE(m_filter->m_nPointCount, 12);
        const POS3D first = dlg.RealCoord({32, 38}), last = dlg.RealCoord({170, 170});
        QCOMPARE(m_filter->m_pPoints.front().x, first.x);
        QCOMPARE(m_filter->m_pPoints.front().y, first.y);
        QCOMPARE(m_filter->m_pPoints.back().x, last.x);
        QCOMPARE(m_filter->m_pPoints.back().y, 1.5625f); // 50 px below: (0.025 * 50)^2
        // A click away from the start moves the end.
        QTest::mouseClick(w->View(), Qt::LeftButton, {}, QPoint(200, 60));
        QCOMPARE(dlg.m_ptLineEnd, (POINT{200, 60}));
        QCOMPARE(dlg.m_ptLineStart, (POINT{32, 38}));
    }

    // The curve follows the cursor through the 50 ms window timer, which the
    // Qt event loop delivers.
    void curveSamplesTheCursorWhileDrawing() {
        // The message pump lets the dialog's window timer run from the Qt event loop, which QTRY
        // below keeps turning.
        platform::qt::InstallMessagePump();
        auto w = OpenImageDialog();
        Click(w.get(), Dlg::IDC_PATH_CURVE);
        Dlg& dlg = w->Dialog();
        int step = 0;
        // The cursor source is replaced: each sample moves 10 px right and sits at y 300, below
        // the view, so the clamp can be checked.
        dlg.m_cursorInView = [&] { return POINT{40 + 10 * ++step, 300}; }; // y past the edge
        QTest::mousePress(w->View(), Qt::LeftButton, {}, QPoint(40, 50));
        // QTRY spins the event loop for up to 3 seconds until at least four points are sampled.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.m_listDrawPoint.size() >= 4, 3000);
        QTest::mouseRelease(w->View(), Qt::LeftButton, {}, QPoint(80, 80));
        const std::size_t n = dlg.m_listDrawPoint.size();
        QCOMPARE(dlg.m_listDrawPoint[0], (POINT{40, 50}));
        QCOMPARE(dlg.m_listDrawPoint[1], (POINT{50, 224})); // clamped into the active area
        QCOMPARE(m_filter->m_nPointCount, int(n));
        QCOMPARE(m_filter->m_nMethod, 1);
        QTest::qWait(150); // the timer was stopped with the button
        QCOMPARE(dlg.m_listDrawPoint.size(), n);
        // The wake handler the pump set on the current message queue is reset before the next
        // test.
        platform::MessageQueue::Current().SetWakeHandler({});
    }

    // ---------------------------------------------------------------- presets

    // "Head data": a SOFA file the user picks becomes the head of every filter
    // and is remembered; a file that is no head is refused with its reason
    // and the head stays; "Default" goes back.
    void headDataChoiceIsUsedRememberedAndRefusedWhenUnusable() {
        ::setenv("XDG_CACHE_HOME", (Path() + "cache").c_str(), 1);
        // This test needs the SOFA file that libmysofa installs on the system.
        const std::string sofa = "/usr/share/libmysofa/default.sofa";
        const std::string text = Path() + "text.sofa";
        std::ofstream(text) << "not a SOFA file";
        const std::string ini = Path() + "SImage.ini";
        auto w = OpenImageDialog();
        auto* head = GetDlgItemAs<QComboBox>(w.get(), Dlg::IDC_HEAD_DATA);
        QCOMPARE(head->count(), 2);
        QCOMPARE(head->itemText(0), QString("Default"));
        QCOMPARE(head->itemText(1), QString("Open SOFA file…"));

        // The recording UI answers the file dialogs from this list, in the order they are asked.
        m_ui->texts = {sofa, text}; // the answers of the two file dialogs below
        // Activating index 1 opens a file dialog, which takes the first answer.
        emit head->activated(1);
        QCOMPARE(brennor::HeadDataInUse(), sofa);
        QCOMPARE(m_ui->requests.back().filter,
                 std::string("SOFA Files (*.sofa)|*.sofa|All Files (*.*)|*.*||"));
        // The chosen file joins the list, shown by its file name, and becomes the current entry.
        // It is also stored in SImage.ini under LastData/HeadData.
        QCOMPARE(head->count(), 3);
        QCOMPARE(head->currentText(), QString("default.sofa"));
        QCOMPARE(platform::GetProfileString("LastData", "HeadData", "", ini), sofa);

        // This activation takes the second answer, the text file, which is refused. The head, the
        // stored choice and the selected entry all stay on the earlier file.
        emit head->activated(2);
        QCOMPARE(m_ui->boxes.size(), std::size_t(1));
        QVERIFY(m_ui->boxes[0].text.find("not a SOFA file") != std::string::npos);
        QCOMPARE(brennor::HeadDataInUse(), sofa);
        QCOMPARE(platform::GetProfileString("LastData", "HeadData", "", ini), sofa);
        QCOMPARE(head->currentText(), QString("default.sofa"));

        // The next start takes the remembered head.
        w.reset();
        // Clearing the head in use means the reopened dialog can only get the file back from the
        // ini.
        brennor::UseHeadData("");
        w = OpenImageDialog();
        QCOMPARE(brennor::HeadDataInUse(), sofa);

        head = GetDlgItemAs<QComboBox>(w.get(), Dlg::IDC_HEAD_DATA);
        // "Default" clears the head in use. The stored value becomes empty rather than absent,
        // which the default "x" would reveal.
        emit head->activated(0);
        QCOMPARE(brennor::HeadDataInUse(), std::string());
        QCOMPARE(head->currentText(), QString("Default"));
        QCOMPARE(platform::GetProfileString("LastData", "HeadData", "x", ini), std::string());
        ::unsetenv("XDG_CACHE_HOME");
    }

    void presetSaveRefusesDuplicatesAndDeleteRemovesSection() {
        auto w = OpenImageDialog();
        const std::string ini = Path() + "SImage.ini";
        auto* list = GetDlgItemAs<QListWidget>(w.get(), Dlg::IDC_PRESET_LIST);
        // The four answers are a new name, the same name in other letters, a cancelled prompt
        // (nullopt) and an empty name.
        m_ui->texts = {"Near", "near", std::nullopt, ""};
        Click(w.get(), Dlg::IDC_PRESET_SAVE);
        QCOMPARE(list->count(), 1);
        // The request's filter and initial fields carry the prompt's caption and text here, with a
        // 256-character limit.
        QCOMPARE(m_ui->requests[0].filter, std::string("Get Preset Name"));
        QCOMPARE(m_ui->requests[0].initial, std::string("Input String :"));
        QCOMPARE(m_ui->requests[0].maxLength, std::size_t(256));
        // Saving writes a section named after the preset. For a new point placement it holds
        // PATHTYPE "0".
        QCOMPARE(platform::GetProfileString("Near", "PATHTYPE", "", ini), std::string("0"));
        // Neither the duplicate nor the cancelled prompt nor the empty name adds an entry. The
        // duplicate alone brings up a message box.
        for (int i = 0; i < 3; ++i) // duplicate (any case), cancel, empty
            Click(w.get(), Dlg::IDC_PRESET_SAVE);
        QCOMPARE(list->count(), 1);
        QCOMPARE(m_ui->boxes.size(), std::size_t(1));
        QCOMPARE(m_ui->boxes[0].text, std::string("Aready exist preset name"));

        list->setCurrentRow(0);
        // The recording UI answers the confirmations in order: No to the first delete, Yes to the
        // second.
        m_ui->answers = {platform::IDNO, platform::IDYES};
        Click(w.get(), Dlg::IDC_PRESET_DELETE);
        QCOMPARE(list->count(), 1);
        Click(w.get(), Dlg::IDC_PRESET_DELETE);
        QCOMPARE(m_ui->boxes.back().text, std::string("Command check : Delete \"Near\" Preset ?"));
        QCOMPARE(m_ui->boxes.back().caption, std::string("Warring"));
        QCOMPARE(m_ui->boxes.back().style,
                 unsigned(platform::MB_YESNO | platform::MB_ICONQUESTION));
        // After Yes, the list entry and the whole "Near" section in the ini are gone.
        QCOMPARE(list->count(), 0);
        QVERIFY(platform::GetProfileKeyNames("Near", ini).empty());
    }

    void drawnPathParsing_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QList<POINT>>("points");
        // A number counts only when a comma follows it, and parsing stops at the first thing that
        // is not a number. So "10,20,30" keeps just (10, 20), and "10,20" keeps nothing.
        QTest::newRow("two points") << "10,20,30,40," << QList<POINT>{{10, 20}, {30, 40}};
        QTest::newRow("empty") << "" << QList<POINT>{};
        QTest::newRow("incomplete pair") << "10,20,30" << QList<POINT>{{10, 20}};
        QTest::newRow("no last comma") << "10,20" << QList<POINT>{};
        QTest::newRow("garbage stops") << "1,2,x,4,5,6," << QList<POINT>{{1, 2}};
        QTest::newRow("negative") << "-5,7," << QList<POINT>{{-5, 7}};
    }
    void drawnPathParsing() {
        QFETCH(QString, value);
        QFETCH(QList<POINT>, points);
        const auto parsed = Dlg::ParseDrawPoints(value.toStdString());
        QCOMPARE(QList<POINT>(parsed.begin(), parsed.end()), points);
    }

    void selectingPresetRestoresDrawnPath() {
        const std::string ini = Path() + "SImage.ini";
        // The preset "Curvy" is written straight into the ini. It has PATHTYPE 2 (curve), Channel
        // 2 (5.1) and a two-point drawn path.
        for (auto [k, v] : {std::pair{"Method", "1"},
                            {"PATHTYPE", "2"},
                            {"Channel", "2"},
                            {"Size", "2"},
                            {"PathTypePoint", "60,70"},
                            {"PathTypeLine", "20,30,200,210"},
                            {"PathTypeDraw", "10,20,30,40,"}})
            platform::WriteProfileString("Curvy", k, v, ini);
        // A "LastData" section is also written, to check that it is kept out of the preset list.
        platform::WriteProfileString("LastData", "Method", "0", ini);
        auto w = OpenImageDialog();
        auto* list = GetDlgItemAs<QListWidget>(w.get(), Dlg::IDC_PRESET_LIST);
        QCOMPARE(list->count(), 1); // "LastData" is not a preset
        // Selecting the entry loads every saved path kind, not only the active one.
        list->setCurrentRow(0);
        Dlg& dlg = w->Dialog();
        QCOMPARE(dlg.m_listDrawPoint, (std::vector<POINT>{{10, 20}, {30, 40}}));
        QCOMPARE(dlg.m_ptLineEnd, (POINT{200, 210}));
        QCOMPARE(dlg.m_ptPosition, (POINT{60, 70}));
        QVERIFY(GetDlgItemAs<QRadioButton>(w.get(), Dlg::IDC_PATH_CURVE)->isChecked());
        QVERIFY(GetDlgItemAs<QRadioButton>(w.get(), Dlg::IDC_CHANNEL_51)->isChecked());
        // The curve's two drawn points become the filter's two-point path.
        QCOMPARE(m_filter->m_nPointCount, 2);
    }

    // OK keeps the state in "LastData" and in the filter; the next opening
    // with the load-last flag starts from it.
    void okSavesLastDataAndReopens() {
        {
            auto w = OpenImageDialog();
            Click(w.get(), Dlg::IDC_PATH_LINE);
            // With the line path chosen, a click away from the start moves the line's end to (190,
            // 40).
            QTest::mouseClick(w->View(), Qt::LeftButton, {}, QPoint(190, 40));
            Click(w.get(), Dlg::IDC_CHANNEL_4);
            Click(w.get(), platform::qt::IDC_OK);
            // OK copies the path type and line end into the filter before the window goes away.
            QCOMPARE(m_filter->m_nPathType, 1);
            QCOMPARE(m_filter->m_ptLineEnd, (POINT{190, 40}));
        }
        // The window was destroyed at the end of the block above, and its destruction sent a stop
        // with wParam 0.
        QVERIFY(m_main->Got(WM_AGENT_STOP, 0)); // sent when the window went away
        // Reopening with the load-last flag restores the path type, the channel and the line end,
        // and enables Draw for the line.
        auto w = OpenImageDialog(1);
        Dlg& dlg = w->Dialog();
        QCOMPARE(dlg.m_nPathType, 1);
        QCOMPARE(dlg.m_nOutChannel, 1);
        QCOMPARE(dlg.m_ptLineEnd, (POINT{190, 40}));
        QVERIFY(GetDlgItem(w.get(), Dlg::IDC_DRAW)->isEnabled());
    }

    void doModalShowsTheWindow() {
        InstallFilterDialogs();
        m_filter->ApplyProperty(0);
        for (int button : {platform::qt::IDC_CANCEL, platform::qt::IDC_OK}) {
            // Capturing button by reference is sound because DoModal blocks until this lambda has
            // clicked and closed the window.
            QTimer::singleShot(0, this, [&] {
                auto* w = qobject_cast<SoundImageDialog*>(QApplication::activeModalWidget());
                QVERIFY(w);
                QTest::mouseClick(w->View(), Qt::LeftButton, {}, QPoint(150, 90));
                Click(w, button);
            });
            // DoModal maps the window's result to IDOK or IDCANCEL, like the runners in
            // InstallFilterDialogs.
            const int result = m_filter->GetDialog().DoModal();
            QCOMPARE(result, button == platform::qt::IDC_OK ? platform::IDOK : platform::IDCANCEL);
            // Only OK hands the marker to the filter.
            QCOMPARE(m_filter->m_ptPosition,
                     button == platform::qt::IDC_OK ? (POINT{150, 90}) : (POINT{}));
        }
    }

    // ---------------------------------------------------------------- files

    void trajectoryFileLoadsAndSaves() {
        const std::string in = Path() + "six.trj", out = Path() + "copy.trj";
        // The numbers are read three at a time across spaces, tabs and newlines, so the file gives
        // (1,2,3) and (4,5,6), and the trailing 7 is dropped. Each point gets w = 1.
        std::ofstream(in) << "1 2\n3 4\t5\n  6 7\n";
        auto w = OpenImageDialog();
        Dlg& dlg = w->Dialog();
        m_ui->texts = {in, out};
        Click(w.get(), Dlg::IDC_TRJ_LOAD);
        QCOMPARE(m_ui->requests[0].defExt, std::string("trj"));
        // The load dialog opens on a "*.trj" pattern in the filter's directory, with "trj" as the
        // default extension.
        QCOMPARE(m_ui->requests[0].initial, Path() + "*.trj");
        QCOMPARE(dlg.m_arrayPoint.size(), std::size_t(2)); // the lone 7 is no point
        QCOMPARE(dlg.m_arrayPoint[1].x, 4.0f);
        QCOMPARE(dlg.m_arrayPoint[1].z, 6.0f);
        QCOMPARE(dlg.m_arrayPoint[1].w, 1.0f);
        QCOMPARE(dlg.m_arrayTrail.size(), std::size_t(2));
        QCOMPARE(dlg.m_nMethod, 1);
        QVERIFY(GetDlgItem(w.get(), Dlg::IDC_CLEAR)->isEnabled());
        Click(w.get(), Dlg::IDC_TRJ_SAVE);
        QCOMPARE(m_ui->requests[1].kind, std::string("save"));
        // The save dialog starts from the path of the last loaded trajectory.
        QCOMPARE(m_ui->requests[1].initial, in); // the last trajectory path
        const auto back = Dlg::ReadTrajectory(out);
        QCOMPARE(back.size(), std::size_t(2));
        QCOMPARE(back[0].y, 2.0f);
        QCOMPARE(back[1].y, 5.0f);
        QVERIFY(Dlg::ReadTrajectory(Path() + "missing.trj").empty());
        // A FIFO named like a trajectory is refused at once instead of hanging the dialog.
        const std::string fifo = Path() + "fifo.trj";
        // Reading from a FIFO with no writer would block. ReadTrajectory must return empty for it
        // without waiting.
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        QVERIFY(Dlg::ReadTrajectory(fifo).empty());
        // Clear empties the loaded points.
        Click(w.get(), Dlg::IDC_CLEAR);
        QVERIFY(dlg.m_arrayPoint.empty());
    }

    // A loaded path is what the filter follows and what the top view shows;
    // Save writes it back in the same units, also for a path drawn on the view.
    void loadedTrajectoryDrivesTheFilterAndSaveRoundTrips() {
        const std::string circle = Path() + "circle.trj", saved = Path() + "saved.trj";
        {
            std::ofstream out(circle);
            // The loop writes 73 points in 5-degree steps with x = sin and y = cos. Point 0 is
            // straight ahead, point 18 is at 90 degrees to the right and point 72 closes the
            // circle.
            for (int i = 0; i <= 72; ++i) // once around at distance 1, from ahead
                out << std::sin(i * 5 * M_PI / 180) << " " << std::cos(i * 5 * M_PI / 180)
                    << " 0\n";
        }
        auto w = OpenImageDialog();
        Dlg& dlg = w->Dialog();
        QCOMPARE(m_filter->m_nMethod, 0);
        // The file dialogs' answers, in the order they are asked.
        m_ui->texts = {circle, saved, saved, saved, saved, Path() + "empty.trj", circle};
        Click(w.get(), Dlg::IDC_TRJ_LOAD);
        QCOMPARE(m_filter->m_nMethod, 1);
        // Loading switches the filter to the moving method with all 73 points.
        QCOMPARE(m_filter->m_nPointCount, 73);
        QCOMPARE(m_filter->m_pPoints[18].x, float(std::sin(90 * M_PI / 180)));
        QVERIFY(dlg.m_bTrajectoryLoaded);
        QVERIFY(GetDlgItemAs<QRadioButton>(w.get(), Dlg::IDC_METHOD_MOVING)->isChecked());
        // The path is drawn in red through the points' top-view pixels:
        // right of the listener at 40 pixels, ahead (below) at 40 pixels.
        const QImage view = w->View()->Render().toImage();
        // A 3 x 3 neighbourhood is searched so that a line passing one pixel off the exact spot
        // still counts.
        auto reddish = [&](QPoint p) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QColor c = view.pixelColor(p + QPoint(dx, dy));
                    if (c.red() > 180 && c.green() < 90 && c.blue() < 90) return true;
                }
            return false;
        };
        // Distance 1 is 40 px, so the right-hand point lands 40 px right of the centre at (120,
        // 120).
        QCOMPARE(dlg.ViewCoord(m_filter->m_pPoints[18]), (POINT{160, 120}));
        QVERIFY(reddish({160, 120}));
        // Ahead is drawn below the centre and left is drawn to its left, each 40 px away.
        QVERIFY(reddish({120, 160}));
        QVERIFY(reddish({80, 120}));
        // Save writes the path the filter follows; loading it changes nothing.
        Click(w.get(), Dlg::IDC_TRJ_SAVE);
        // Saving and reloading must give back the same x and y exactly, not just close values.
        const std::vector<POS3D> before = m_filter->m_pPoints;
        Click(w.get(), Dlg::IDC_TRJ_LOAD);
        QCOMPARE(m_filter->m_pPoints.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            QVERIFY(m_filter->m_pPoints[i].x == before[i].x &&
                    m_filter->m_pPoints[i].y == before[i].y);

        // A line made on the view replaces the loaded path, and its saved
        // form loads back as the same trajectory.
        Click(w.get(), Dlg::IDC_PATH_LINE);
        // Choosing Line drops the loaded trajectory and gives the filter the line's 12 points.
        QVERIFY(!dlg.m_bTrajectoryLoaded);
        QCOMPARE(m_filter->m_nPointCount, 12);
        const std::vector<POS3D> line = m_filter->m_pPoints;
        Click(w.get(), Dlg::IDC_TRJ_SAVE);
        Click(w.get(), Dlg::IDC_TRJ_LOAD);
        QCOMPARE(m_filter->m_pPoints.size(), line.size());
        for (std::size_t i = 0; i < line.size(); ++i)
            QVERIFY(m_filter->m_pPoints[i].x == line[i].x && m_filter->m_pPoints[i].y == line[i].y);

        // A file without points changes nothing and says so.
        const std::string empty = Path() + "empty.trj";
        std::ofstream(empty) << "no numbers here\n";
        Click(w.get(), Dlg::IDC_TRJ_LOAD);
        QCOMPARE(m_filter->m_nPointCount, 12);
        // This is the first message box of the test. It names the file that held no points.
        QCOMPARE(m_ui->boxes.size(), std::size_t(1));
        QCOMPARE(m_ui->boxes.back().text, "The trajectory file holds no x y z points:\n\n" + empty);
        // Clear drops a loaded path from the filter too.
        Click(w.get(), Dlg::IDC_TRJ_LOAD);
        QVERIFY(dlg.m_bTrajectoryLoaded);
        Click(w.get(), Dlg::IDC_CLEAR);
        QVERIFY(!dlg.m_bTrajectoryLoaded);
        QCOMPARE(m_filter->m_nPointCount, 0);
        // After Clear the filter has no path, and the source goes back to the marker's converted
        // position.
        QCOMPARE(m_filter->m_posSource.x, dlg.RealCoord(dlg.m_ptPosition).x);
        QCOMPARE(m_filter->m_posSource.y, dlg.RealCoord(dlg.m_ptPosition).y);
    }

    void viewCoordInvertsRealCoord() {
        auto w = OpenImageDialog();
        const Dlg& dlg = w->Dialog();
        // The round trip must be exact at the right point, the top point, a corner of the active
        // area and one pixel off the centre, where the squared distance is tiny.
        for (POINT p : {POINT{160, 120}, POINT{120, 40}, POINT{15, 224}, POINT{121, 119}})
            QCOMPARE(dlg.ViewCoord(dlg.RealCoord(p)), p);
    }

    // Inside a host's window the dialog stays: Escape, OK and Cancel do not
    // hide it, and OK still keeps the settings.
    void embeddedDialogStays() {
        QWidget host;
        host.resize(500, 700);
        auto* w = new SoundImageDialog(m_filter->GetDialog(), &host);
        m_filter->ApplyProperty(0);
        // Qt::Widget makes the dialog a plain child of the host, not a window of its own.
        w->setWindowFlags(Qt::Widget);
        host.show();
        w->show();
        QVERIFY(w->isVisible());
        QTest::mouseClick(w->View(), Qt::LeftButton, {}, QPoint(150, 90));
        // Escape, OK and Cancel leave the embedded dialog visible. OK still saves the marker to
        // the filter and to LastData/PathTypePoint.
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(w->isVisible());
        Click(w, platform::qt::IDC_OK);
        QVERIFY(w->isVisible());
        QCOMPARE(m_filter->m_ptPosition, (POINT{150, 90}));
        QCOMPARE(platform::GetProfileString("LastData", "PathTypePoint", "", Path() + "SImage.ini"),
                 std::string("150,90"));
        Click(w, platform::qt::IDC_CANCEL);
        QVERIFY(w->isVisible());
        QTest::keyClick(w->View(), Qt::Key_Escape);
        QVERIFY(w->isVisible());
    }

    void openChoosesWaveAndTellsHost() {
        auto w = OpenImageDialog();
        const auto cwd = std::filesystem::current_path();
        // The first answer is nullopt, a cancelled file dialog, so the first Open must not tell
        // the host anything.
        m_ui->texts = {std::nullopt, std::string("/music/tone.wav")};
        Click(w.get(), Dlg::IDC_OPEN);
        QVERIFY(!m_main->Got(WM_AGENT_LOAD, 0));
        Click(w.get(), Dlg::IDC_OPEN);
        QVERIFY(m_main->Got(WM_AGENT_LOAD, 0));
        QCOMPARE(w->Dialog().m_strWavePath, std::string("/music/tone.wav"));
        QCOMPARE(m_ui->requests[0].filter,
                 std::string("Wave Files (*.wav)|*.wav|All Files (*.*)|*.*||"));
        // Choosing the file leaves the process's working directory as it was.
        QCOMPARE(std::filesystem::current_path(), cwd);
    }

    // ---------------------------------------------------------------- preview protocol

    void previewProtocolWithTheHost() {
        auto w = OpenImageDialog();
        Dlg& dlg = w->Dialog();
        // The dialog object's own address is the wParam that identifies it in play and stop
        // messages.
        const auto self = reinterpret_cast<platform::WPARAM>(&dlg);
        auto* preview = GetDlgItemAs<QPushButton>(w.get(), Dlg::IDC_PREVIEW);
        Click(w.get(), Dlg::IDC_PATH_LINE);
        Click(w.get(), Dlg::IDC_CHANNEL_51);
        // The method is forced to positional. Preview must still send the line as a moving path,
        // so m_nMethod reads 1 afterwards.
        m_filter->m_nMethod = 0;
        Click(w.get(), Dlg::IDC_PREVIEW);
        QCOMPARE(m_main->messages.back().message, WM_AGENT_PLAY);
        QCOMPARE(m_main->messages.back().wParam, self);
        QCOMPARE(preview->text(), QString("&Stop"));
        QCOMPARE(m_filter->m_nMethod, 1);
        // The 5.1 button gives output channel 2.
        QCOMPARE(m_filter->m_nOutChannel, 2);
        // Rotating while a moving source plays offers the default view.
        Click(w.get(), Dlg::IDC_ROTATE);
        QCOMPARE(GetDlgItemAs<QPushButton>(w.get(), Dlg::IDC_ROTATE)->text(), QString("Default"));
        Click(w.get(), Dlg::IDC_ROTATE);
        QCOMPARE(GetDlgItemAs<QPushButton>(w.get(), Dlg::IDC_ROTATE)->text(), QString("Rotate"));
        // The host's end notice resets the button.
        QCOMPARE(platform::SendMessage(&dlg, WM_AGENT_STOP, 0, 0), platform::LRESULT(1));
        QCOMPARE(preview->text(), QString("&Preview"));
        // Play and Stop from the host side.
        dlg.Play();
        QCOMPARE(preview->text(), QString("&Stop"));
        dlg.Stop();
        QCOMPARE(m_main->messages.back().message, WM_AGENT_STOP);
        QCOMPARE(m_main->messages.back().wParam, self);
        QCOMPARE(preview->text(), QString("&Preview"));
        // PreviewFilterStop also sends a stop carrying this dialog's address.
        dlg.PreviewFilterStop();
        QCOMPARE(m_main->messages.back().wParam, self);
        const std::size_t before = m_main->messages.size();
        // Destroying the window sends exactly one more message, a stop with wParam 0.
        w.reset();
        QCOMPARE(m_main->messages.size(), before + 1);
        QCOMPARE(m_main->messages.back().message, WM_AGENT_STOP);
        QCOMPARE(m_main->messages.back().wParam, platform::WPARAM(0));
    }

    void positionalMethodDisablesDrawing() {
        auto w = OpenImageDialog();
        Click(w.get(), Dlg::IDC_METHOD_MOVING);
        QVERIFY(GetDlgItem(w.get(), Dlg::IDC_DRAW)->isEnabled());
        // A point is pushed in by hand so the test can see that the positional method empties the
        // array.
        w->Dialog().m_arrayPoint.push_back({1, 2, 3, 1});
        Click(w.get(), Dlg::IDC_METHOD_POSITIONAL);
        QVERIFY(!GetDlgItem(w.get(), Dlg::IDC_DRAW)->isEnabled());
        QVERIFY(!GetDlgItem(w.get(), Dlg::IDC_CLEAR)->isEnabled());
        QVERIFY(w->Dialog().m_arrayPoint.empty());
        // The help label shows the text for method 0 in Arial.
        QCOMPARE(GetDlgItemAs<QLabel>(w.get(), Dlg::IDC_HELP_TEXT)->text(),
                 QString(Dlg::HelpText(0)));
        QCOMPARE(GetDlgItemAs<QLabel>(w.get(), Dlg::IDC_HELP_TEXT)->font().family(),
                 QString("Arial"));
    }

    void templateKeepsIdsAndTexts() {
        auto w = OpenImageDialog();
        // Each button is looked up by ID, and its caption, including any & accelerator marker,
        // must match exactly.
        const std::pair<int, const char*> buttons[] = {
            {Dlg::IDC_PREVIEW, "&Preview"},
            {Dlg::IDC_PRESET_SAVE, "&Save"},
            {Dlg::IDC_PRESET_DELETE, "&Delete"},
            {Dlg::IDC_METHOD_POSITIONAL, "Positional"},
            {Dlg::IDC_METHOD_MOVING, "Moving"},
            {Dlg::IDC_CHANNEL_2, "2"},
            {Dlg::IDC_CHANNEL_4, "4"},
            {Dlg::IDC_CHANNEL_51, "5.1"},
            {Dlg::IDC_PATH_POINT, "Point"},
            {Dlg::IDC_PATH_LINE, "Line"},
            {Dlg::IDC_PATH_CURVE, "Curve"},
            {Dlg::IDC_DRAW, "&Draw"},
            {Dlg::IDC_CLEAR, "Clear"},
            {Dlg::IDC_ROTATE, "Rotate"},
            {Dlg::IDC_TRJ_LOAD, "Load"},
            {Dlg::IDC_TRJ_SAVE, "Save"},
            {Dlg::IDC_OPEN, "OPEN"},
            {platform::qt::IDC_OK, "OK"},
            {platform::qt::IDC_CANCEL, "Cancel"},
        };
        for (auto [id, text] : buttons) {
            auto* b = GetDlgItemAs<QAbstractButton>(w.get(), id);
            QVERIFY2(b, qPrintable(QString::number(id)));
            QCOMPARE(b->text(), QString(text));
        }
        // The non-button controls must exist under these IDs.
        for (int id : {Dlg::IDC_TOPVIEW, Dlg::IDC_VIEW3D, Dlg::IDC_ZOOM, Dlg::IDC_ZOOM_SPIN,
                       Dlg::IDC_READ_X, Dlg::IDC_READ_Y, Dlg::IDC_READ_Z, Dlg::IDC_PRESET_LIST,
                       Dlg::IDC_HELP_TEXT, Dlg::IDC_LINK})
            QVERIFY2(GetDlgItem(w.get(), id), qPrintable(QString::number(id)));
        // The zoom spin box runs from 1 to 100 and starts at 10, with the zoom edit showing the
        // same value.
        auto* zoom = GetDlgItemAs<QSpinBox>(w.get(), Dlg::IDC_ZOOM_SPIN);
        QCOMPARE(zoom->minimum(), 1);
        QCOMPARE(zoom->maximum(), 100);
        QCOMPARE(zoom->value(), 10);
        QCOMPARE(GetDlgItemAs<QLineEdit>(w.get(), Dlg::IDC_ZOOM)->text(), QString("10"));
        // Top view: 240 pixels square, the listener at its centre.
        QCOMPARE(w->Dialog().m_rcTopView.Width(), 240);
        QCOMPARE(w->Dialog().ViewCenter(), (POINT{120, 120}));
    }

    void noOpenGLViewOffscreen() {
        auto w = OpenImageDialog();
        // view3d.cpp's OpenGLAvailable returns false under the "offscreen" platform, so there is
        // no 3D view. The IDC_VIEW3D control still exists.
        QVERIFY(!OpenGLAvailable());
        QVERIFY(!w->View3D());
        QVERIFY(GetDlgItem(w.get(), Dlg::IDC_VIEW3D));
    }

    void linkFailureShowsItsText() {
        auto w = OpenImageDialog();
        auto* link = GetDlgItemAs<LinkControl>(w.get(), Dlg::IDC_LINK);
        // An opener path that does not exist gives the "file not found" text.
        LinkControl::SetOpener("/nonexistent/opener");
        link->Open();
        QTRY_COMPARE(m_ui->boxes.size(), std::size_t(1));
        QCOMPARE(m_ui->boxes[0].text,
                 std::string("Can't open link:\n\nThe specified file was not found."));
        // An opener that exits with a nonzero code gives "Unknown Error" with that code, and the
        // link is not marked visited.
        LinkControl::SetOpener("false"); // exit code 1
        link->Open();
        QTRY_COMPARE(m_ui->boxes.size(), std::size_t(2));
        QCOMPARE(m_ui->boxes[1].text,
                 std::string("Can't open link:\n\nUnknown Error (1) occurred."));
        QVERIFY(!link->Visited());
        // An opener that succeeds marks the link visited without a message box. The default opener
        // is then put back for later tests.
        LinkControl::SetOpener("true");
        link->Open();
        QTRY_VERIFY(link->Visited());
        QCOMPARE(m_ui->boxes.size(), std::size_t(2));
        LinkControl::SetOpener("xdg-open");
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test, with init before and
// cleanup after every one.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"

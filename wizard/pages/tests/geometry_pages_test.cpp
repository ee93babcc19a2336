// Pages 4 and 6 offscreen, on a real player's crosstalk filter, with a
// temporary program folder for "Trans.ini" and the recording prompts: the
// filter each page sets, fitting and rolling back typed values, the view
// width slider, dragging on the plan view, and the presets.
#include "GeometryPresets.h"
#include "PlanView.h"
#include "SpeakerModePage.h"
#include "SpeakerPositionPage.h"
#include "SweetSpotView.h"
#include "WavePlayer.h"
#include "platform/profile.h"
#include "platform/qt/qt_dialog.h"
#include "platform/ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

using namespace platform;
using Page = CSpeakerPositionPage;

namespace {

// Holds the eight CTransFilter::Parameters values in the order that ExpectFilter compares them.
struct Filter {
    float gain;
    int bandStart, bandEnd;
    float d1, d2;
    int leftAngle, rightAngle, flag;
};

// Floats are compared within a few ULPs with EXPECT_FLOAT_EQ; whole numbers are compared exactly.
void ExpectFilter(const CTransFilter::Parameters& p, const Filter& f) {
    EXPECT_FLOAT_EQ(p.fGain, f.gain);
    EXPECT_EQ(p.nBandStart, f.bandStart);
    EXPECT_EQ(p.nBandEnd, f.bandEnd);
    EXPECT_FLOAT_EQ(p.fDistanceLeft, f.d1);
    EXPECT_FLOAT_EQ(p.fDistanceRight, f.d2);
    EXPECT_EQ(p.nAngleLeft, f.leftAngle);
    EXPECT_EQ(p.nAngleRight, f.rightAngle);
    EXPECT_EQ(p.nFlag, f.flag);
}

// The filter page 4 sets for separate speakers (±19° at 0.68 m), and for the monitor's internal
// speakers (±28° at 0.74 m). Both use gain 1, band 700–6000 and flag 1.
constexpr Filter kSeparate{1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 1};
constexpr Filter kMonitor{1.0f, 700, 6000, 0.74f, 0.74f, -28, 28, 1};

class GeometryPages : public ::testing::Test {
protected:
    // The trailing '/' meets WizardContext's rule for programDir, so Ini() only has to append
    // "Trans.ini".
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_context.player = &m_player;
        m_context.programDir = m_dir.path().toStdString() + "/";
    }
    std::string Ini() const { return m_context.programDir + "Trans.ini"; }
    // Pages and test share this one filter, so what a page sets can be read back here.
    CTransFilter& TransFilter() { return m_player.GetTransFilter(); }
    // Page 6 at the size the sheet gives it, shown for the first time.
    std::unique_ptr<Page> OpenPositionPage() {
        // Built directly rather than through the factory. Calling show() before PageShown gives
        // the page its real geometry before it reads the filter.
        auto page = std::make_unique<Page>(m_context, nullptr);
        page->resize(480, 360);
        page->show();
        page->PageShown();
        return page;
    }
    // A missing control, or one of the wrong type, records a failure and yields nullptr.
    template <class T> static T* Control(QWidget* page, int id) {
        T* control = dynamic_cast<T*>(qt::GetDlgItem(page, id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    static QString WidthLabel(QWidget* page) {
        return Control<QLabel>(page, Page::IDC_VIEW_WIDTH_LABEL)->text();
    }
    // Collects the preset list's texts in display order.
    static QStringList Presets(QWidget* page) {
        QStringList names;
        auto* list = Control<QListWidget>(page, Page::IDC_PRESETS);
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }

    // Members are built in declaration order, so the temporary folder exists before the player and
    // the context. m_ui records message boxes and prompts, and replays the queued texts and
    // answers.
    QTemporaryDir m_dir;
    CWavePlayer m_player;
    WizardContext m_context;
    RecordingUi m_ui;
};

TEST_F(GeometryPages, SpeakerModeSetsTheFilterForEachChoice) {
    CSpeakerModePage page(m_context, nullptr);
    page.resize(480, 360);
    page.show();
    // With speakerMode at its default of 1, PageShown applies the separate-speaker filter.
    page.PageShown();
    ExpectFilter(TransFilter().Get(), kSeparate);
    EXPECT_EQ(m_context.speakerMode, 1);

    auto* sizes = page.findChild<QComboBox*>(QStringLiteral("size"));
    ASSERT_NE(sizes, nullptr);
    QStringList texts;
    for (int i = 0; i < sizes->count(); ++i)
        texts << sizes->itemText(i);
    // Each size text starts with a space.
    EXPECT_EQ(texts, QStringList({" 14 inch", " 15 inch", " 17 inch", " 19 inch", " 20 inch"}));
    QLabel* label = nullptr;
    for (QLabel* l : page.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Moniter size :")) label = l;
    ASSERT_NE(label, nullptr);
    // The monitor size choice is disabled while separate speakers are chosen.
    EXPECT_FALSE(sizes->isEnabled());
    EXPECT_FALSE(label->isEnabled());

    // Choosing internal speakers sets speakerMode 0, enables the size choice and switches the
    // filter to kMonitor.
    QTest::mouseClick(page.findChild<QRadioButton*>(QStringLiteral("internal")), Qt::LeftButton);
    EXPECT_EQ(m_context.speakerMode, 0);
    EXPECT_TRUE(sizes->isEnabled());
    EXPECT_TRUE(label->isEnabled());
    ExpectFilter(TransFilter().Get(), kMonitor);
    // Every size gives the same geometry.
    sizes->setFocus();
    for (int index = 1; index < 5; ++index) {
        // The filter is reset to unrelated values before each step, so each size change must write
        // kMonitor again.
        TransFilter().Set(3.0f, 500, 7000, 1.0f, 1.0f, -40, 40, 0);
        QTest::keyClick(sizes, Qt::Key_Down);
        EXPECT_EQ(sizes->currentIndex(), index);
        ExpectFilter(TransFilter().Get(), kMonitor);
    }

    // Going back to separate speakers also returns the size choice to its first entry.
    QTest::mouseClick(page.findChild<QRadioButton*>(QStringLiteral("separate")), Qt::LeftButton);
    EXPECT_EQ(m_context.speakerMode, 1);
    EXPECT_EQ(sizes->currentIndex(), 0);
    EXPECT_FALSE(sizes->isEnabled());
    ExpectFilter(TransFilter().Get(), kSeparate);
    EXPECT_TRUE(m_ui.boxes.empty());
}

TEST_F(GeometryPages, PositionPageShowsTheFilterAndAppliesItsControls) {
    // Values finer than the controls show are taken as shown.
    TransFilter().Set(2.04f, 600, 7000, 0.903f, 1.097f, -30, 40, 0);
    auto page = OpenPositionPage();
    EXPECT_DOUBLE_EQ(Control<QDoubleSpinBox>(page.get(), Page::IDC_DISTANCE_LEFT)->value(), 0.9);
    EXPECT_DOUBLE_EQ(Control<QDoubleSpinBox>(page.get(), Page::IDC_DISTANCE_RIGHT)->value(), 1.1);
    EXPECT_EQ(Control<QSpinBox>(page.get(), Page::IDC_ANGLE_LEFT)->value(), -30);
    EXPECT_EQ(Control<QSpinBox>(page.get(), Page::IDC_ANGLE_RIGHT)->value(), 40);
    EXPECT_EQ(Control<QSpinBox>(page.get(), Page::IDC_BAND_START)->value(), 600);
    EXPECT_EQ(Control<QSpinBox>(page.get(), Page::IDC_BAND_END)->value(), 7000);
    EXPECT_DOUBLE_EQ(Control<QDoubleSpinBox>(page.get(), Page::IDC_GAIN)->value(), 2.0);
    EXPECT_FALSE(Control<QCheckBox>(page.get(), Page::IDC_SYMMETRIC)->isChecked());
    // The label reads "<width>(meter)", for example "4(meter)" when the view is 4 m wide.
    EXPECT_EQ(WidthLabel(page.get()), QString("%1(meter)").arg(page->Geometry().ViewWidth()));
    ExpectFilter(TransFilter().Get(), {2.0f, 600, 7000, 0.9f, 1.1f, -30, 40, 0});
    EXPECT_TRUE(m_ui.boxes.empty());

    Control<QDoubleSpinBox>(page.get(), Page::IDC_GAIN)->setValue(5);
    Control<QSpinBox>(page.get(), Page::IDC_BAND_START)->setValue(800);
    Control<QSpinBox>(page.get(), Page::IDC_BAND_END)->setValue(9000);
    Control<QSpinBox>(page.get(), Page::IDC_ANGLE_RIGHT)->setValue(30);
    // Checking symmetric makes Apply write flag 1.
    Control<QCheckBox>(page.get(), Page::IDC_SYMMETRIC)->setChecked(true);
    // Typed but not yet confirmed with Enter: Next still takes it.
    auto* edit =
        Control<QDoubleSpinBox>(page.get(), Page::IDC_DISTANCE_LEFT)->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    // The text is typed without Enter, so Values() still holds 0.9 while Apply reads the edit's
    // 1.25.
    QTest::keyClicks(edit, "1.25");
    EXPECT_FLOAT_EQ(page->Values().fDistanceLeft, 0.9f);
    page->Apply();
    // Expected: gain 5, band 800–9000, left 1.25 m and right still 1.1 m, angles −30° and 30°,
    // flag 1 from the checkbox.
    ExpectFilter(TransFilter().Get(), {5.0f, 800, 9000, 1.25f, 1.1f, -30, 30, 1});
}

TEST_F(GeometryPages, TypedValuesAreFittedOrRolledBack) {
    struct Case {
        int control;
        double value;
        bool fits;
    };
    // 15 m and 14 m fit no view width; 90° fits as it is; 2.5 m fits after the view widens.
    const Case cases[] = {
        {Page::IDC_DISTANCE_LEFT, 15.0, false}, // beyond the widest view
        {Page::IDC_DISTANCE_RIGHT, 14.0, false},
        {Page::IDC_ANGLE_RIGHT, 90, true},
        {Page::IDC_DISTANCE_RIGHT, 2.5, true}, // needs a wider view
    };
    for (const Case& c : cases) {
        // Each case starts from the kSeparate values on a new page, so the rollback can be
        // compared with a known state.
        TransFilter().Set(1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 1);
        auto page = OpenPositionPage();
        const geometry::SpeakerGeometry before = page->Values();
        const int width = page->Geometry().ViewWidth();
        const QString label = WidthLabel(page.get());
        const std::size_t boxes = m_ui.boxes.size();
        QWidget* box = qt::GetDlgItem(page.get(), c.control);
        // The control is a double or an integer spin box, so only one of the two casts succeeds.
        if (auto* d = dynamic_cast<QDoubleSpinBox*>(box)) d->setValue(c.value);
        if (auto* i = dynamic_cast<QSpinBox*>(box)) i->setValue(int(c.value));
        // A value that fits shows no message, changes the values and never narrows the view.
        if (c.fits) {
            EXPECT_EQ(m_ui.boxes.size(), boxes) << c.control;
            EXPECT_FALSE(page->Values() == before) << c.control;
            EXPECT_GE(page->Geometry().ViewWidth(), width);
            continue;
        }
        // A value that does not fit shows exactly one message, and the values, width, label and
        // both distance boxes return to what they were.
        ASSERT_EQ(m_ui.boxes.size(), boxes + 1) << c.control;
        EXPECT_EQ(m_ui.boxes.back().text, "Some of input value(Distance or Angle) is not valid!");
        EXPECT_TRUE(page->Values() == before) << c.control;
        EXPECT_EQ(page->Geometry().ViewWidth(), width);
        EXPECT_EQ(WidthLabel(page.get()), label);
        EXPECT_FLOAT_EQ(
            float(Control<QDoubleSpinBox>(page.get(), Page::IDC_DISTANCE_LEFT)->value()),
            before.fDistanceLeft);
        EXPECT_FLOAT_EQ(
            float(Control<QDoubleSpinBox>(page.get(), Page::IDC_DISTANCE_RIGHT)->value()),
            before.fDistanceRight);
    }
    // A wider view was needed for 2.5 m.
    TransFilter().Set(1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 1);
    auto page = OpenPositionPage();
    const int width = page->Geometry().ViewWidth();
    Control<QDoubleSpinBox>(page.get(), Page::IDC_DISTANCE_RIGHT)->setValue(2.5);
    // The label follows the new width.
    EXPECT_GT(page->Geometry().ViewWidth(), width);
    EXPECT_EQ(WidthLabel(page.get()), QString("%1(meter)").arg(page->Geometry().ViewWidth()));
}

TEST_F(GeometryPages, SliderKeepsTheOldWidthWhenTheSpeakersDoNotFit) {
    TransFilter().Set(1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 1);
    auto page = OpenPositionPage();
    auto* slider = Control<QSlider>(page.get(), Page::IDC_VIEW_WIDTH);
    const int fitted = page->Geometry().ViewWidth();
    // The slider covers widths 1 to 10 m and starts at the width fitted on opening.
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 10);
    EXPECT_EQ(slider->value(), fitted);

    slider->setValue(1); // a 1.5 m margin each side: nothing fits
    // The slider snaps back to the fitted width.
    EXPECT_EQ(slider->value(), fitted);
    EXPECT_EQ(page->Geometry().ViewWidth(), fitted);
    EXPECT_EQ(WidthLabel(page.get()), QString("%1(meter)").arg(fitted));

    slider->setValue(10);
    // A 10 m view fits the same speakers and leaves the typed distances as they were.
    EXPECT_EQ(page->Geometry().ViewWidth(), 10);
    EXPECT_EQ(WidthLabel(page.get()), "10(meter)");
    EXPECT_FLOAT_EQ(page->Values().fDistanceLeft, 0.68f);
    EXPECT_TRUE(m_ui.boxes.empty()); // a beep, not a message
}

TEST_F(GeometryPages, DraggingASpeakerMirrorsTheOtherWhenSymmetric) {
    // Flag 0 leaves the symmetric box unchecked.
    TransFilter().Set(1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 0);
    auto page = OpenPositionPage();
    auto* plan = Control<CPlanView>(page.get(), Page::IDC_PLAN);
    const geometry::CListeningGeometry& g = page->Geometry();
    // Picture points are used as the plan view's own widget coordinates for press, move and
    // release.
    const auto drag = [plan](geometry::Point from, QPoint to) {
        QTest::mousePress(plan, Qt::LeftButton, {}, QPoint(from.x, from.y));
        QTest::mouseMove(plan, to);
        QTest::mouseRelease(plan, Qt::LeftButton, {}, to);
    };

    // Without the flag only the dragged speaker moves, and the other keeps
    // its typed values.
    const geometry::Point left = g.Left();
    // Moves the right speaker 12 px right and 20 px up.
    const QPoint target(g.Right().x + 12, g.Right().y - 20);
    drag(g.Right(), target);
    EXPECT_EQ(g.Right(), (geometry::Point{target.x(), target.y()}));
    EXPECT_EQ(g.Left(), left);
    EXPECT_FLOAT_EQ(page->Values().fDistanceLeft, 0.68f);
    EXPECT_EQ(page->Values().nAngleLeft, -19);
    EXPECT_GT(page->Values().fDistanceRight, 0.68f);
    // Angles read back from a drag are whole tens of degrees.
    EXPECT_EQ(page->Values().nAngleRight % 10, 0);

    // Clicking the box turns symmetric on before the second drag.
    QTest::mouseClick(Control<QCheckBox>(page.get(), Page::IDC_SYMMETRIC), Qt::LeftButton);
    const QPoint to(g.Left().x - 15, g.Left().y - 10);
    drag(g.Left(), to);
    EXPECT_EQ(g.Left(), (geometry::Point{to.x(), to.y()}));
    // The other speaker is mirrored across the listener's vertical line: x′ = 2·Lx − x, at the
    // same height.
    EXPECT_EQ(g.Right(), (geometry::Point{2 * g.Listener().x - to.x(), to.y()}));
    const geometry::SpeakerGeometry v = page->Values();
    EXPECT_FLOAT_EQ(v.fDistanceLeft, v.fDistanceRight);
    EXPECT_EQ(v.nAngleLeft, -v.nAngleRight);
    EXPECT_LT(v.nAngleLeft, 0);
    // The right-hand spin boxes are updated from the mirrored drag.
    EXPECT_FLOAT_EQ(float(Control<QDoubleSpinBox>(page.get(), Page::IDC_DISTANCE_RIGHT)->value()),
                    v.fDistanceRight);
    EXPECT_EQ(Control<QSpinBox>(page.get(), Page::IDC_ANGLE_RIGHT)->value(), v.nAngleRight);

    // The listener takes both speakers along; the values stay.
    const geometry::Point listener = g.Listener(), right = g.Right();
    // Moving the listener by (−6, −4) moves both speakers by the same offset, so no distance or
    // angle changes.
    drag(listener, QPoint(listener.x - 6, listener.y - 4));
    EXPECT_EQ(g.Listener(), (geometry::Point{listener.x - 6, listener.y - 4}));
    EXPECT_EQ(g.Right(), (geometry::Point{right.x - 6, right.y - 4}));
    EXPECT_TRUE(page->Values() == v);

    page->Apply();
    // Gain 1 and band 700–6000 come through unchanged; flag 1 comes from the checked box.
    ExpectFilter(TransFilter().Get(), {1.0f, 700, 6000, v.fDistanceLeft, v.fDistanceRight,
                                       v.nAngleLeft, v.nAngleRight, 1});
}

TEST_F(GeometryPages, PresetsAreSavedLoadedAndDeleted) {
    {
        std::ofstream ini(Ini());
        ini << "[Other]\nx=1\n[TRANS DIALOG SECTION]\nDesk=0.700000,0.800000,-20,30,650,5000\n"
               "Far=15.000000,15.000000,0,0,700,6000\n";
    }
    TransFilter().Set(1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 1);
    auto page = OpenPositionPage();
    auto* list = Control<QListWidget>(page.get(), Page::IDC_PRESETS);
    // Presets appear in the order of their keys in the file.
    EXPECT_EQ(Presets(page.get()), QStringList({"Desk", "Far"}));

    // Save asks for a name and stores the six values.
    m_ui.texts = {std::string("Room"), std::string("desk"), std::nullopt};
    Control<QPushButton>(page.get(), Page::IDC_SAVE)->click();
    ASSERT_EQ(m_ui.requests.size(), 1u);
    EXPECT_EQ(m_ui.requests[0].kind, "prompt");
    EXPECT_EQ(m_ui.requests[0].filter, "Get Preset Name");
    EXPECT_EQ(m_ui.requests[0].initial, "Input String :");
    // The six values are stored: distances with six decimals, then angles and band.
    EXPECT_EQ(GetProfileString("TRANS DIALOG SECTION", "Room", "", Ini()),
              "0.680000,0.680000,-19,19,700,6000");
    EXPECT_EQ(Presets(page.get()), QStringList({"Desk", "Far", "Room"}));
    // A name already in the list is refused; a cancelled prompt does nothing.
    Control<QPushButton>(page.get(), Page::IDC_SAVE)->click();
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    // "desk" is refused although only its case differs from "Desk", and the stored "Desk" stays as
    // it was.
    EXPECT_EQ(m_ui.boxes[0].text, "Aready exist preset name");
    EXPECT_EQ(GetProfileString("TRANS DIALOG SECTION", "Desk", "", Ini()),
              "0.700000,0.800000,-20,30,650,5000");
    Control<QPushButton>(page.get(), Page::IDC_SAVE)->click();
    // A cancelled prompt adds no message and no list entry.
    EXPECT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_EQ(list->count(), 3);

    // Loading takes the six values and leaves the gain and the flag.
    Control<QDoubleSpinBox>(page.get(), Page::IDC_GAIN)->setValue(7);
    Control<QCheckBox>(page.get(), Page::IDC_SYMMETRIC)->setChecked(false);
    // Selecting a row loads that preset at once.
    list->setCurrentRow(0);
    EXPECT_TRUE(page->Values() == (geometry::SpeakerGeometry{0.7f, 0.8f, -20, 30}));
    EXPECT_EQ(Control<QSpinBox>(page.get(), Page::IDC_BAND_START)->value(), 650);
    EXPECT_EQ(Control<QSpinBox>(page.get(), Page::IDC_BAND_END)->value(), 5000);
    EXPECT_DOUBLE_EQ(Control<QDoubleSpinBox>(page.get(), Page::IDC_GAIN)->value(), 7.0);
    EXPECT_FALSE(Control<QCheckBox>(page.get(), Page::IDC_SYMMETRIC)->isChecked());

    // A preset that fits no view is refused like a typed value.
    list->setCurrentRow(1);
    // "Far" asks for 15 m, which fits no view, so it is refused. Values and band keep the "Desk"
    // load.
    ASSERT_EQ(m_ui.boxes.size(), 2u);
    EXPECT_EQ(m_ui.boxes[1].text, "Some of input value(Distance or Angle) is not valid!");
    EXPECT_TRUE(page->Values() == (geometry::SpeakerGeometry{0.7f, 0.8f, -20, 30}));
    EXPECT_EQ(Control<QSpinBox>(page.get(), Page::IDC_BAND_START)->value(), 650);

    // Delete asks first; No keeps the preset, Yes removes it from file and list.
    list->setCurrentRow(2);
    // Answers are used in order: the first Delete gets No, the second gets Yes.
    m_ui.answers = {IDNO, IDYES};
    Control<QPushButton>(page.get(), Page::IDC_DELETE)->click();
    ASSERT_EQ(m_ui.boxes.size(), 3u);
    EXPECT_EQ(m_ui.boxes[2].text, "Command check : Delete \"Room\" Preset ?");
    // The low four bits of the style hold the button set.
    EXPECT_EQ(m_ui.boxes[2].style & 0xF, unsigned(MB_YESNO));
    EXPECT_EQ(list->count(), 3);
    EXPECT_NE(GetProfileString("TRANS DIALOG SECTION", "Room", "", Ini()), "");
    Control<QPushButton>(page.get(), Page::IDC_DELETE)->click();
    // Only the "Room" key is removed; the other keys keep their order.
    EXPECT_EQ(GetProfileKeyNames("TRANS DIALOG SECTION", Ini()),
              (std::vector<std::string>{"Desk", "Far"}));
    EXPECT_EQ(GetProfileString("Other", "x", "", Ini()), "1");
    EXPECT_EQ(Presets(page.get()), QStringList({"Desk", "Far"}));
    // The row taking the deleted one's place is not loaded ("Far" would not fit).
    EXPECT_EQ(list->selectedItems().size(), 0);
    // 3 boxes plus the second confirmation make 4. No "not valid" message appears because "Far"
    // was not loaded.
    EXPECT_EQ(m_ui.boxes.size(), 4u);
    // The values are still those of "Room", the last preset loaded.
    EXPECT_TRUE(page->Values() == (geometry::SpeakerGeometry{0.68f, 0.68f, -19, 19}));
}

} // namespace

// Passing 0 to setenv keeps any value the environment already has.
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("WAVEOUT_SINK", "null", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Page 6 shows the predicted sweet spot of the geometry it shows, and says in
// words when speakers set wide apart leave less than +-1 cm to the sides.
TEST_F(GeometryPages, ShowsTheSweetSpotAndWarnsWhenItIsNarrow) {
    // The filter's path is set before the page opens, so the view is built from it.
    TransFilter().m_strPath = GEOMETRY_DATA_DIR;
    auto page = OpenPositionPage();
    auto* view = page->findChild<CSweetSpotView*>();
    ASSERT_NE(view, nullptr);
    // The map is computed explicitly before it is read.
    view->UpdateNow();
    const SweetSpotMap& map = view->Map();
    ASSERT_TRUE(map.Valid());
    // Row and column cells / 2 are the seat; column 0 is the edge of that row.
    const int centre = map.cells / 2;
    // +-30 degrees at 0.8 m: deep at the seat, plain stereo 10 cm aside.
    EXPECT_GE(map.Filtered(centre, centre), 15.0f);
    // The edge must lie at least 6 below the value at the seat.
    EXPECT_LT(map.Filtered(centre, 0), map.Filtered(centre, centre) - 6);
    EXPECT_GE(map.lateral, 0.01);
    EXPECT_FALSE(view->Summary().contains(QStringLiteral("Narrower")))
        << view->Summary().toStdString();

    // Speakers at ±60° should leave a sweet spot under 1 cm wide, and the summary says so.
    Control<QSpinBox>(page.get(), Page::IDC_ANGLE_LEFT)->setValue(-60);
    Control<QSpinBox>(page.get(), Page::IDC_ANGLE_RIGHT)->setValue(60);
    view->UpdateNow();
    EXPECT_LT(view->Map().lateral, 0.01);
    EXPECT_TRUE(view->Summary().contains(QStringLiteral("Narrower than \u00b11 cm")))
        << view->Summary().toStdString();

    // At ±10° the sweet spot must be wider than 3 cm.
    Control<QSpinBox>(page.get(), Page::IDC_ANGLE_LEFT)->setValue(-10);
    Control<QSpinBox>(page.get(), Page::IDC_ANGLE_RIGHT)->setValue(10);
    view->UpdateNow();
    EXPECT_GT(view->Map().lateral, 0.03) << "close speakers leave a wider sweet spot";
}

/*
 * Builds page 6, where the user sets speaker distances and angles, the filter's band and gain, and
 * a symmetric flag. Values can be typed, set by dragging speakers on a plan view, or loaded from
 * named presets kept in a settings file. Every geometry edit passes through TryValues, which lets
 * the listening geometry accept or reject the values. ShowValues then writes the accepted values
 * into the controls with signals blocked and reads back their rounded form. The fields reach the
 * player's crosstalk filter only through Apply, which first commits any half-typed text.
 * Initialise runs on the first PageShown and seeds the fields from the filter.
 */
#include "SpeakerPositionPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <algorithm>

#include "PlanView.h"
#include "SweetSpotView.h"
#include "TransFilter.h"
#include "WavePlayer.h"
#include "platform/profile.h"
#include "platform/qt/qt_dialog.h"
#include "platform/ui.h"
#include "platform/winpath.h"

using geometry::CListeningGeometry;
using geometry::SpeakerGeometry;
using platform::qt::SetDlgCtrlID;

namespace {

constexpr const char* kCaption = "Orvane";
constexpr const char* kBadPresetName = "A preset name cannot hold '=' or begin with '[' or ';'.";
constexpr const char* kPresetNotWritten = "The preset could not be written to \"Trans.ini\".";

// Shared setup for the integer and the decimal spin boxes. With keyboard tracking off,
// valueChanged fires once per committed value rather than on each keystroke, so a half-typed
// number is never checked against the geometry.
template <class Box> Box* MakeSpin(QWidget* parent, int id, double lo, double hi) {
    auto* box = new Box(parent);
    box->setRange(lo, hi);
    box->setKeyboardTracking(false); // typed text counts on Enter or when leaving the field
    box->setAlignment(Qt::AlignRight);
    box->setFixedWidth(66);
    SetDlgCtrlID(box, id);
    return box;
}

QDoubleSpinBox* MakeDistance(QWidget* parent, int id, double step) {
    auto* box = MakeSpin<QDoubleSpinBox>(parent, id, 0, geometry::kMaxDistance);
    box->setDecimals(2);
    box->setSingleStep(step);
    return box;
}

QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #22324a;"));
    return label;
}

} // namespace

// All fields start from their defaults here; the filter's values arrive only in Initialise, on the
// first showing.
CSpeakerPositionPage::CSpeakerPositionPage(WizardContext& context, QWidget* parent)
    : CWizardPage(6, context, parent) {
    m_pDistanceLeft = MakeDistance(this, IDC_DISTANCE_LEFT, m_fDistanceStep);
    m_pDistanceRight = MakeDistance(this, IDC_DISTANCE_RIGHT, m_fDistanceStep);
    m_pAngleLeft =
        MakeSpin<QSpinBox>(this, IDC_ANGLE_LEFT, -geometry::kMaxAngle, geometry::kMaxAngle);
    m_pAngleRight =
        MakeSpin<QSpinBox>(this, IDC_ANGLE_RIGHT, -geometry::kMaxAngle, geometry::kMaxAngle);
    m_pBandStart = MakeSpin<QSpinBox>(this, IDC_BAND_START, 0, geometry::kMaxBandStart);
    m_pBandEnd =
        MakeSpin<QSpinBox>(this, IDC_BAND_END, geometry::kMinBandEnd, geometry::kMaxBandEnd);
    // The range 0 to 100 matches the clamp that Initialise applies to the filter's gain.
    m_pGain = MakeSpin<QDoubleSpinBox>(this, IDC_GAIN, 0, 100);
    m_pGain->setDecimals(1);
    m_pGain->setSingleStep(1);

    m_pViewWidth = new QSlider(Qt::Horizontal, this);
    SetDlgCtrlID(m_pViewWidth, IDC_VIEW_WIDTH);
    m_pViewWidth->setRange(geometry::kMinViewWidth, geometry::kMaxViewWidth);
    // A page step of 1 makes each click beside the handle move the width by one.
    m_pViewWidth->setPageStep(1);
    m_pViewWidth->setTickPosition(QSlider::TicksBelow);
    m_pViewWidthLabel = new QLabel(this);
    SetDlgCtrlID(m_pViewWidthLabel, IDC_VIEW_WIDTH_LABEL);
    // Reserves room for the widest label text, so the slider does not shift as the number changes.
    m_pViewWidthLabel->setMinimumWidth(
        m_pViewWidthLabel->fontMetrics().horizontalAdvance(QStringLiteral("10(meter)")));
    m_pSymmetric = new QCheckBox(QStringLiteral("Symmetic"), this);
    SetDlgCtrlID(m_pSymmetric, IDC_SYMMETRIC);
    auto* applyView = new QPushButton(QStringLiteral("<< Apply"), this);
    SetDlgCtrlID(applyView, IDC_APPLY_VIEW);
    m_pPresets = new QListWidget(this);
    SetDlgCtrlID(m_pPresets, IDC_PRESETS);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    SetDlgCtrlID(save, IDC_SAVE);
    auto* remove = new QPushButton(QStringLiteral("Delete"), this);
    SetDlgCtrlID(remove, IDC_DELETE);
    // The page sits in the wizard's dialog, where Enter presses the default
    // button, and a push button that has been used becomes the default. Enter
    // in a value field must only take the value, never save a preset.
    for (QPushButton* button : {applyView, save, remove}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The plan view is handed the page's geometry and value objects and draws from them.
    m_pPlan = new CPlanView(m_geometry, m_values, this);
    SetDlgCtrlID(m_pPlan, IDC_PLAN);
    m_pPlan->setToolTip(QStringLiteral("Drag a speaker or the listener."));
    m_pSweetSpot = new CSweetSpotView(this);

    // Layout: the plan view with its width slider, and beside it (on a wide
    // page) or under it (on a tall one) the values, the filter's band and
    // gain and the presets.
    auto* heading = new QLabel(QStringLiteral("Set the position of the speakers."), this);
    heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13px; color: #1d3557;"));

    auto* widthRow = new QHBoxLayout;
    widthRow->addWidget(Caption(QStringLiteral("View"), this));
    widthRow->addWidget(m_pViewWidth, 1);
    widthRow->addWidget(m_pViewWidthLabel);
    auto* planColumn = new QVBoxLayout;
    planColumn->addWidget(m_pPlan, 1);
    planColumn->addLayout(widthRow);

    auto* values = new QGridLayout;
    values->setHorizontalSpacing(6);
    values->setVerticalSpacing(4);
    QLabel* distanceCaption = Caption(QStringLiteral("Distance(m)"), this);
    QLabel* angleCaption = Caption(QStringLiteral("Angle(deg)"), this);
    values->addWidget(distanceCaption, 0, 1);
    values->addWidget(angleCaption, 0, 2);
    values->addWidget(Caption(QStringLiteral("Left"), this), 1, 0);
    values->addWidget(m_pDistanceLeft, 1, 1);
    values->addWidget(m_pAngleLeft, 1, 2);
    values->addWidget(Caption(QStringLiteral("Right"), this), 2, 0);
    values->addWidget(m_pDistanceRight, 2, 1);
    values->addWidget(m_pAngleRight, 2, 2);
    auto* viewRow = new QHBoxLayout;
    viewRow->addWidget(m_pSymmetric);
    viewRow->addStretch(1);
    viewRow->addWidget(applyView);
    values->addLayout(viewRow, 3, 0, 1, 3);
    values->addWidget(Caption(QStringLiteral("Band(Hz)"), this), 4, 0);
    values->addWidget(m_pBandStart, 4, 1);
    values->addWidget(m_pBandEnd, 4, 2);
    values->addWidget(Caption(QStringLiteral("Gain"), this), 5, 0);
    values->addWidget(m_pGain, 5, 1);
    // Room the column captions need (the fields alone are narrower), and
    // the rows kept together at the top when the column is higher.
    values->setColumnMinimumWidth(1, distanceCaption->sizeHint().width());
    values->setColumnMinimumWidth(2, angleCaption->sizeHint().width());
    values->setRowStretch(6, 1);

    auto* presetButtons = new QVBoxLayout;
    presetButtons->addWidget(save);
    presetButtons->addWidget(remove);
    presetButtons->addStretch(1);
    auto* presets = new QHBoxLayout;
    m_pPresets->setFixedWidth(100); // leaves the values beside it the room their captions need
    presets->addWidget(m_pPresets, 1);
    presets->addLayout(presetButtons);

    auto* presetColumn = new QVBoxLayout;
    presetColumn->addWidget(Caption(QStringLiteral("Presets"), this));
    presetColumn->addLayout(presets, 1);
    // The sweet spot under the presets: below the values on a wide page,
    // beside them on a tall one, where a third column would get no room.
    presetColumn->addWidget(m_pSweetSpot, 1);
    // These directions suit a wide page; resizeEvent sets both box layouts on every resize.
    m_pSide = new QBoxLayout(QBoxLayout::TopToBottom);
    m_pSide->setSpacing(10);
    m_pSide->addLayout(values);
    m_pSide->addLayout(presetColumn, 1);

    m_pBody = new QBoxLayout(QBoxLayout::LeftToRight);
    m_pBody->setSpacing(10);
    m_pBody->addLayout(planColumn, 1);
    m_pBody->addLayout(m_pSide);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 8, 10, 8);
    root->setSpacing(6);
    root->addWidget(heading);
    root->addLayout(m_pBody, 1);

    // The four geometry boxes share one handler, which rereads all four boxes.
    const auto edited = [this] { OnGeometryEdited(); };
    connect(m_pDistanceLeft, &QDoubleSpinBox::valueChanged, this, edited);
    connect(m_pDistanceRight, &QDoubleSpinBox::valueChanged, this, edited);
    connect(m_pAngleLeft, &QSpinBox::valueChanged, this, edited);
    connect(m_pAngleRight, &QSpinBox::valueChanged, this, edited);
    // Text typed without Enter is still only text, so interpretText first turns it into a value.
    // That already reruns OnGeometryEdited for any geometry box that changed; the second call
    // checks the whole set even when nothing changed.
    connect(applyView, &QPushButton::clicked, this, [this] {
        CommitTypedText();
        OnGeometryEdited();
    });
    // Band, gain and the symmetric box only update fields. They are not checked against the
    // geometry and reach the filter through Apply.
    connect(m_pBandStart, &QSpinBox::valueChanged, this, [this](int v) { m_nBandStart = v; });
    connect(m_pBandEnd, &QSpinBox::valueChanged, this, [this](int v) { m_nBandEnd = v; });
    connect(m_pGain, &QDoubleSpinBox::valueChanged, this, [this](double v) { m_fGain = float(v); });
    connect(m_pSymmetric, &QCheckBox::toggled, this, [this](bool on) { m_bSymmetric = on; });
    connect(m_pViewWidth, &QSlider::valueChanged, this, [this](int w) { OnViewWidth(w); });
    connect(save, &QPushButton::clicked, this, [this] { OnSavePreset(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDeletePreset(); });
    connect(m_pPresets, &QListWidget::itemSelectionChanged, this, [this] { OnPresetSelected(); });
    // The plan view reports drags, reads the symmetric flag while dragging, and reports a change
    // in its drawing size.
    m_pPlan->onMoved = [this](CListeningGeometry::Part part) { OnDragged(part); };
    m_pPlan->symmetric = [this] { return m_bSymmetric; };
    m_pPlan->onPictureChanged = [this] { OnPictureChanged(); };

    // Fills the controls from the default fields before the page is first shown.
    ShowValues();
}

std::string CSpeakerPositionPage::PresetFile() const {
    return platform::SettingsFile(m_context.programDir, geometry::kPresetFile);
}

CTransFilter* CSpeakerPositionPage::Filter() const {
    return m_context.player ? &m_context.player->GetTransFilter() : nullptr;
}

void CSpeakerPositionPage::resizeEvent(QResizeEvent* event) {
    // Wide means width >= height. A 600 x 400 page puts the plan on the left with the values and
    // presets stacked beside it. A 400 x 600 page puts the plan on top, with the values, presets
    // and sweet spot in a row under it.
    const bool wide = width() >= height();
    m_pBody->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_pSide->setDirection(wide ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // On a tall page the presets and the sweet spot share the room beside
    // the values, so the plan keeps most of the height.
    m_pPresets->setMaximumHeight(wide ? QWIDGETSIZE_MAX : 64);
    m_pSweetSpot->setMinimumHeight(wide ? 0 : 96);
    m_pSweetSpot->setMaximumHeight(wide ? QWIDGETSIZE_MAX : 96);
    // The base handler runs after the directions are set.
    CWizardPage::resizeEvent(event);
}

void CSpeakerPositionPage::PageShown() {
    // Only the first showing loads from the filter; later showings keep the user's edits.
    if (!m_bInitialised) Initialise();
}

void CSpeakerPositionPage::Initialise() {
    m_bInitialised = true;
    // Filter values are clamped into the ranges the controls accept; for example, a band start
    // above kMaxBandStart becomes kMaxBandStart. With no filter the defaults stay.
    if (CTransFilter* filter = Filter()) {
        const CTransFilter::Parameters p = filter->Get();
        m_fGain = std::clamp(p.fGain, 0.0f, 100.0f);
        m_nBandStart = std::clamp(p.nBandStart, 0, geometry::kMaxBandStart);
        m_nBandEnd = std::clamp(p.nBandEnd, geometry::kMinBandEnd, geometry::kMaxBandEnd);
        m_values.fDistanceLeft = std::clamp(p.fDistanceLeft, 0.0f, geometry::kMaxDistance);
        m_values.fDistanceRight = std::clamp(p.fDistanceRight, 0.0f, geometry::kMaxDistance);
        m_values.nAngleLeft = std::clamp(p.nAngleLeft, -geometry::kMaxAngle, geometry::kMaxAngle);
        m_values.nAngleRight = std::clamp(p.nAngleRight, -geometry::kMaxAngle, geometry::kMaxAngle);
        m_bSymmetric = p.nFlag != 0;
    }
    // Activating the layout gives the plan view its real size before OnPictureChanged picks a view
    // width for it.
    if (layout()) layout()->activate();
    OnPictureChanged();
    ShowValues();
    // Writes the clamped and rounded values back, so the filter and the controls agree from the
    // start.
    Apply();
    FillPresetList();
}

void CSpeakerPositionPage::ShowValues() {
    // Blocked so that setting a value does not run OnGeometryEdited, which would call TryValues
    // and come back here.
    const QSignalBlocker b1(m_pDistanceLeft), b2(m_pDistanceRight), b3(m_pAngleLeft),
        b4(m_pAngleRight), b5(m_pBandStart), b6(m_pBandEnd), b7(m_pGain), b8(m_pSymmetric);
    m_pDistanceLeft->setValue(m_values.fDistanceLeft);
    m_pDistanceRight->setValue(m_values.fDistanceRight);
    m_pAngleLeft->setValue(m_values.nAngleLeft);
    m_pAngleRight->setValue(m_values.nAngleRight);
    m_pBandStart->setValue(m_nBandStart);
    m_pBandEnd->setValue(m_nBandEnd);
    m_pGain->setValue(m_fGain);
    m_pSymmetric->setChecked(m_bSymmetric);
    // The fields hold what the controls show (distances to the centimetre,
    // the gain to a tenth), so Next and Save take exactly what is seen.
    m_values.fDistanceLeft = float(m_pDistanceLeft->value());
    m_values.fDistanceRight = float(m_pDistanceRight->value());
    m_fGain = float(m_pGain->value());
    ShowViewWidth();
    ShowSweetSpot();
}

void CSpeakerPositionPage::ShowSweetSpot() {
    // Built from the page's fields, not read from the filter, so the sweet spot follows edits
    // before Apply. Gain and flag keep the defaults of Parameters.
    CTransFilter::Parameters p;
    p.nBandStart = m_nBandStart;
    p.nBandEnd = m_nBandEnd;
    p.fDistanceLeft = m_values.fDistanceLeft;
    p.fDistanceRight = m_values.fDistanceRight;
    p.nAngleLeft = m_values.nAngleLeft;
    p.nAngleRight = m_values.nAngleRight;
    const CTransFilter* filter = Filter();
    // With no filter, an empty path is passed.
    m_pSweetSpot->ShowGeometry(p, filter ? filter->m_strPath : std::string());
}

void CSpeakerPositionPage::ShowViewWidth() {
    // Blocked so that moving the slider here does not call OnViewWidth.
    const QSignalBlocker block(m_pViewWidth);
    m_pViewWidth->setValue(m_geometry.ViewWidth());
    m_pViewWidthLabel->setText(QString::asprintf("%d(meter)", m_geometry.ViewWidth()));
    m_pPlan->update();
}

bool CSpeakerPositionPage::TryValues(const SpeakerGeometry& values) {
    const bool fits = m_geometry.Fit(values);
    if (fits)
        m_values = values;
    else
        platform::MessageBox(kInvalidGeometry, kCaption,
                             platform::MB_OK | platform::MB_ICONWARNING);
    // After a rejection, this puts the last accepted values back into the boxes and so undoes the
    // edit.
    ShowValues();
    return fits;
}

void CSpeakerPositionPage::OnGeometryEdited() {
    // All four boxes are read, so an edit to one box is checked together with the other three.
    TryValues({float(m_pDistanceLeft->value()), float(m_pDistanceRight->value()),
               m_pAngleLeft->value(), m_pAngleRight->value()});
}

void CSpeakerPositionPage::OnViewWidth(int width) {
    // A width equal to the current one does nothing.
    if (width == m_geometry.ViewWidth()) return;
    // If the speakers cannot be placed at that width, the page beeps. ShowViewWidth then sets the
    // slider to whatever width the geometry holds.
    if (!m_geometry.Place(m_values, width)) QApplication::beep();
    ShowViewWidth();
}

void CSpeakerPositionPage::OnDragged(CListeningGeometry::Part part) {
    using Part = CListeningGeometry::Part;
    // Only what moved is read back, so a speaker left alone keeps its typed values.
    const bool left = part == Part::Left || (part == Part::Right && m_bSymmetric);
    const bool right = part == Part::Right || (part == Part::Left && m_bSymmetric);
    if (left) {
        m_values.fDistanceLeft = m_geometry.DistanceOf(Part::Left);
        m_values.nAngleLeft = m_geometry.AngleOf(Part::Left);
    }
    if (right) {
        m_values.fDistanceRight = m_geometry.DistanceOf(Part::Right);
        m_values.nAngleRight = m_geometry.AngleOf(Part::Right);
    }
    ShowValues();
}

void CSpeakerPositionPage::OnPictureChanged() {
    // Until the page is first shown its size is still being settled: start
    // again from the initial width rather than keep a width forced by a
    // passing size.
    const int from = isVisible() ? m_geometry.ViewWidth() : geometry::kInitialViewWidth;
    // If no view width from the starting one fits, the plan is forced to kMaxViewWidth without the
    // check.
    if (!m_geometry.Fit(m_values, from))
        m_geometry.PlaceUnchecked(m_values, geometry::kMaxViewWidth);
    ShowViewWidth();
}

void CSpeakerPositionPage::CommitTypedText() {
    // Signals are not blocked here, so each box whose value changes runs its usual valueChanged
    // handler.
    for (QAbstractSpinBox* box :
         std::initializer_list<QAbstractSpinBox*>{m_pDistanceLeft, m_pAngleLeft, m_pDistanceRight,
                                                  m_pAngleRight, m_pBandStart, m_pBandEnd, m_pGain})
        box->interpretText();
}

void CSpeakerPositionPage::Apply() {
    CommitTypedText();
    // The symmetric flag is sent as 1 or 0, and Initialise reads any nonzero flag back as on.
    if (CTransFilter* filter = Filter())
        filter->Set(m_fGain, m_nBandStart, m_nBandEnd, m_values.fDistanceLeft,
                    m_values.fDistanceRight, m_values.nAngleLeft, m_values.nAngleRight,
                    m_bSymmetric ? 1 : 0);
}

void CSpeakerPositionPage::FillPresetList() {
    // Blocked so that clearing and refilling the list does not count as a selection that loads a
    // preset.
    const QSignalBlocker block(m_pPresets);
    m_pPresets->clear();
    for (const std::string& name :
         platform::GetProfileKeyNames(geometry::kPresetSection, PresetFile()))
        m_pPresets->addItem(QString::fromStdString(name));
}

void CSpeakerPositionPage::OnSavePreset() {
    const std::optional<std::string> typed = platform::Ui().PromptString(
        kPromptCaption, platform::kPromptLabel, platform::kPromptMaxLength);
    // Cancelling, or a name made only of spaces and tabs, saves nothing and shows no message.
    if (!typed || typed->find_first_not_of(" \t") == std::string::npos) return;
    // PresetKey turns the typed text into a key or rejects it, and kBadPresetName tells the user
    // why.
    const std::optional<std::string> name = geometry::PresetKey(*typed);
    if (!name) {
        platform::MessageBox(kBadPresetName, kCaption, platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // Keys of the file match without regard to case, so names do too.
    const QString shown = QString::fromStdString(*name);
    for (int i = 0; i < m_pPresets->count(); ++i) {
        if (m_pPresets->item(i)->text().compare(shown, Qt::CaseInsensitive) == 0) {
            platform::MessageBox(kDuplicatePreset, kCaption, platform::MB_OK);
            return;
        }
    }
    // Typed text is committed first, so the preset holds what is on screen. The preset stores the
    // speakers and the band but not the gain.
    CommitTypedText();
    const geometry::GeometryPreset preset{m_values, m_nBandStart, m_nBandEnd};
    // If the write fails, the list is left as it was.
    if (!platform::WriteProfileString(geometry::kPresetSection, *name,
                                      geometry::FormatPreset(preset), PresetFile())) {
        platform::MessageBox(kPresetNotWritten, kCaption, platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    // Blocked so that adding the row does not select it and load it.
    const QSignalBlocker block(m_pPresets);
    m_pPresets->addItem(shown);
}

void CSpeakerPositionPage::OnPresetSelected() {
    const QListWidgetItem* item = m_pPresets->currentItem();
    // A current item that is no longer selected, as after clearSelection, loads nothing.
    if (!item || !item->isSelected()) return;
    const std::string text = platform::GetProfileString(
        geometry::kPresetSection, item->text().toStdString(), "", PresetFile());
    const std::optional<geometry::GeometryPreset> preset = geometry::ParsePreset(text);
    // A preset that fails to parse, or whose speakers do not fit, changes nothing. The band is
    // taken only after the speakers have been accepted, and the second ShowValues shows it.
    if (!preset || !TryValues(preset->speakers)) return;
    m_nBandStart = preset->nBandStart;
    m_nBandEnd = preset->nBandEnd;
    ShowValues();
}

void CSpeakerPositionPage::OnDeletePreset() {
    const QListWidgetItem* item = m_pPresets->currentItem();
    if (!item || !item->isSelected()) return;
    const std::string name = item->text().toStdString();
    const std::string question = "Command check : Delete \"" + name + "\" Preset ?";
    if (platform::MessageBox(question, kCaption, platform::MB_YESNO | platform::MB_ICONQUESTION) !=
        platform::IDYES)
        return;
    // The key is removed from the file first; if that fails, the row stays in the list.
    if (!platform::DeleteProfileKey(geometry::kPresetSection, name, PresetFile())) {
        platform::MessageBox(kPresetNotWritten, kCaption, platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    // Removing the row must not load the preset that takes its place.
    const QSignalBlocker block(m_pPresets);
    // takeItem gives the row to the caller, so it is deleted here. Clearing the selection leaves
    // no selected item for the next Delete.
    delete m_pPresets->takeItem(m_pPresets->row(item));
    m_pPresets->clearSelection();
}

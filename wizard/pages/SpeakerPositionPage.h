#pragma once
// Page 6: where the two speakers stand. The user drags the speakers and the
// listener on a plan view or types distances and angles, sets the band and
// the gain of the crosstalk filter and keeps named presets in "Trans.ini".
// Next applies the settings to the player's crosstalk filter.
#include <string>

#include "GeometryPresets.h"
#include "ListeningGeometry.h"
#include "WizardPage.h"

class CPlanView;
class CSweetSpotView;
class CTransFilter;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QBoxLayout;

class CSpeakerPositionPage : public CWizardPage {
public:
    CSpeakerPositionPage(WizardContext& context, QWidget* parent);

    void PageShown() override;
    // Sets the filter from the controls.
    void Apply() override;

    // Control ids of the page's template.
    enum : int {
        IDC_DISTANCE_LEFT = 1168,
        IDC_ANGLE_LEFT = 1329,
        IDC_DISTANCE_RIGHT = 1171,
        IDC_ANGLE_RIGHT = 1176,
        IDC_BAND_START = 1324,
        IDC_BAND_END = 1325,
        IDC_GAIN = 1106,
        IDC_VIEW_WIDTH = 1103,
        IDC_VIEW_WIDTH_LABEL = 1107,
        IDC_SYMMETRIC = 1109,
        IDC_APPLY_VIEW = 1181,
        IDC_PRESETS = 1050,
        IDC_SAVE = 1150,
        IDC_DELETE = 1151,
        IDC_PLAN = 1177,
    };

    static constexpr const char* kInvalidGeometry =
        "Some of input value(Distance or Angle) is not valid!";
    static constexpr const char* kDuplicatePreset = "Aready exist preset name";
    static constexpr const char* kPromptCaption = "Get Preset Name";

    const geometry::CListeningGeometry& Geometry() const { return m_geometry; }
    const geometry::SpeakerGeometry& Values() const { return m_values; }
    std::string PresetFile() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CTransFilter* Filter() const;
    void Initialise();
    void ShowValues();
    void ShowViewWidth();
    // The typed distances and angles, fitted into the view; on failure the
    // message, and the last good values and width come back.
    void OnGeometryEdited();
    bool TryValues(const geometry::SpeakerGeometry& values);
    void OnViewWidth(int width);
    void OnDragged(geometry::CListeningGeometry::Part part);
    void OnPictureChanged();
    void CommitTypedText();
    void OnSavePreset();
    void OnDeletePreset();
    void OnPresetSelected();
    void FillPresetList();

    geometry::CListeningGeometry m_geometry;
    geometry::SpeakerGeometry m_values;
    int m_nBandStart = 700; // Hz
    int m_nBandEnd = 6000;  // Hz
    float m_fGain = 1.0f;   // 0..100
    bool m_bSymmetric = false;
    float m_fDistanceStep = 0.01f; // m
    bool m_bInitialised = false;

    QDoubleSpinBox* m_pDistanceLeft;
    QSpinBox* m_pAngleLeft;
    QDoubleSpinBox* m_pDistanceRight;
    QSpinBox* m_pAngleRight;
    QSpinBox* m_pBandStart;
    QSpinBox* m_pBandEnd;
    QDoubleSpinBox* m_pGain;
    QSlider* m_pViewWidth;
    QLabel* m_pViewWidthLabel;
    QCheckBox* m_pSymmetric;
    QListWidget* m_pPresets;
    QBoxLayout* m_pBody;
    QBoxLayout* m_pSide;
    CPlanView* m_pPlan;
    // The predicted sweet spot of the values shown.
    CSweetSpotView* m_pSweetSpot;
    void ShowSweetSpot();
};

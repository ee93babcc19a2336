#pragma once
// Page 4, "Choose the mode of speaker system.": separate speakers, or the
// speakers built into the monitor with the monitor's size. Each choice sets
// the player's crosstalk filter to the geometry it implies; the mode decides
// where Next goes.
#include "WizardPage.h"

class CTransFilter;
class QComboBox;
class QLabel;
class QRadioButton;

class CSpeakerModePage : public CWizardPage {
public:
    CSpeakerModePage(WizardContext& context, QWidget* parent);

    void PageShown() override;

    enum SpeakerMode { kInternal = 0, kSeparate = 1 };
    int GetMode() const { return m_nMode; }
    int MonitorSize() const { return m_nMonitorSize; }

    // The user's choices, as the controls report them.
    void ChooseMode(int mode);
    void ChooseMonitorSize(int index);

private:
    CTransFilter* Filter() const;
    void Initialise();
    // The filter for separate speakers, or for those of a monitor (all sizes
    // alike).
    void SetSeparateGeometry();
    void SetMonitorGeometry();

    int m_nMode = kSeparate;
    int m_nMonitorSize = 0; // index into " 14 inch" .. " 20 inch"
    bool m_bInitialised = false;

    QRadioButton* m_pSeparate;
    QRadioButton* m_pInternal;
    QLabel* m_pSizeLabel;
    QComboBox* m_pSize;
};

#pragma once
// Page 1: the system mixer's master and wave-output volume and mute, and what
// the program found about the sound system.
#include "MixerControls.h"
#include "WizardPage.h"

class QLabel;

class CVolumePage : public CWizardPage {
public:
    static constexpr int IDC_MASTER_VOLUME = 1104;
    static constexpr int IDC_WAVE_VOLUME = 1105;
    static constexpr int IDC_MASTER_MUTE = 1106;
    static constexpr int IDC_WAVE_MUTE = 1107;
    static constexpr int IDC_STATUS = 1046;
    // Shown under the faders on a computer without a mixer.
    static constexpr const char* kNoMixerNote =
        "No mixer device present: the wizard cannot reach a volume control on this computer. "
        "Set the volume and unmute the sound in your system's sound settings; the other steps "
        "work all the same.";

    CVolumePage(WizardContext& context, QWidget* parent);

    CMixerFader* MasterVolume() const { return m_pMaster; }
    CMixerFader* WaveVolume() const { return m_pWave; }
    CMixerSwitch* MasterMute() const { return m_pMasterMute; }
    CMixerSwitch* WaveMute() const { return m_pWaveMute; }
    QLabel* Status() const { return m_pStatus; }

private:
    CMixerFader* m_pMaster;
    CMixerFader* m_pWave;
    CMixerSwitch* m_pMasterMute;
    CMixerSwitch* m_pWaveMute;
    QLabel* m_pStatus;
};

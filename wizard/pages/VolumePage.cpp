/*
 * Builds page 1 of the wizard at fixed pixel positions: a bold title, a wrapped hint, two group
 * boxes that each hold a vertical fader above its mute switch, and a "Sound system" box with a
 * status label. Every fader and switch is bound through Init to a mixer line under the speaker
 * destination; the master pair passes kMixerNoSourceLine where the wave pair names the wave-output
 * source. When mixerGetNumDevs reports no device, a brown note under the boxes explains what to do
 * instead. The dialog IDs set here let other code find each control by ID.
 */
#include "VolumePage.h"

#include <QGroupBox>
#include <QLabel>

#include "SoundDiagnostics.h"
#include "platform/qt/qt_dialog.h"

using namespace platform;

// Number 1 is what Number() returns for this page.
CVolumePage::CVolumePage(WizardContext& context, QWidget* parent)
    : CWizardPage(1, context, parent) {
    auto* title = new QLabel("Set the volume of your sound output.", this);
    title->setGeometry(20, 16, 400, 24);
    QFont bold = title->font();
    // The title's font is the page font made two points larger and bold.
    bold.setPointSize(bold.pointSize() + 2);
    bold.setBold(true);
    title->setFont(bold);
    auto* hint = new QLabel("Raise the master and wave volume and make sure neither is muted. "
                            "3D sound needs a clean, undistorted output.",
                            this);
    hint->setWordWrap(true);
    hint->setGeometry(20, 44, 400, 40);

    // Two fader strips side by side: slider, then its mute switch.
    auto strip = [this](const char* name, int x, int faderId, int muteId, CMixerFader*& fader,
                        CMixerSwitch*& mute) {
        auto* box = new QGroupBox(name, this);
        box->setGeometry(x, 96, 150, 300);
        fader = new CMixerFader(Qt::Vertical, box);
        fader->setGeometry(60, 30, 30, 210);
        // The ID is attached to the fader so the page's controls can be looked up by ID.
        qt::SetDlgCtrlID(fader, faderId);
        mute = new CMixerSwitch(box);
        mute->setText("Mute");
        mute->setGeometry(45, 255, 80, 24);
        qt::SetDlgCtrlID(mute, muteId);
    };
    strip("Master", 50, IDC_MASTER_VOLUME, IDC_MASTER_MUTE, m_pMaster, m_pMasterMute);
    strip("Wave", 240, IDC_WAVE_VOLUME, IDC_WAVE_MUTE, m_pWave, m_pWaveMute);

    // Controls the mixer does not have stay disabled.
    m_pMaster->Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSourceLine,
                    MIXERCONTROL_CONTROLTYPE_VOLUME, CMixerFader::MAIN);
    // The wave fader uses the wave-out source line under the same speaker destination that the
    // master fader uses as its whole line.
    m_pWave->Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                  MIXERCONTROL_CONTROLTYPE_VOLUME, CMixerFader::MAIN);
    // The mute switches pass 0 in the place where the faders pass CMixerFader::MAIN.
    m_pMasterMute->Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSourceLine,
                        MIXERCONTROL_CONTROLTYPE_MUTE, 0);
    m_pWaveMute->Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT,
                      MIXERCONTROL_CONTROLTYPE_MUTE, 0);

    // Without a mixer the faders stay disabled: say why, and what to do.
    if (mixerGetNumDevs() == 0) {
        // Placed at y 530, just below the "Sound system" box, which ends at 412 + 110 = 522.
        auto* note = new QLabel(kNoMixerNote, this);
        note->setObjectName("noMixer");
        note->setWordWrap(true);
        note->setGeometry(20, 530, 400, 60);
        note->setStyleSheet("color: #8a4b08;");
    }

    auto* system = new QGroupBox("Sound system", this);
    system->setGeometry(20, 412, 400, 110);
    m_pStatus = new QLabel(system);
    m_pStatus->setGeometry(12, 24, 376, 76);
    m_pStatus->setWordWrap(true);
    m_pStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    qt::SetDlgCtrlID(m_pStatus, IDC_STATUS);
    // The status text is set only once, in the constructor, from a single call to
    // DescribeSoundSystem.
    const SoundSystemTexts texts = DescribeSoundSystem();
    // The label holds two lines: the OS text after "System: " and the device text after "Sound
    // device: ".
    m_pStatus->setText(
        QString("System: %1\nSound device: %2")
            .arg(QString::fromStdString(texts.strOs), QString::fromStdString(texts.strDevice)));
}

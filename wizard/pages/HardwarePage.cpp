/*
 * Page 2 of the wizard: a headphone/speaker choice with 2-, 4- and 5.1-channel radios, folded into
 * one number stored in the shared context and drawn as a layout picture. Every toggle runs
 * Changed(), which enables the channel radios only for speakers, writes the choice to
 * m_context.hardware and repaints. Showing the page clears the player's m_bTransEnable; Apply sets
 * it again only when two channels were chosen.
 */
#include "HardwarePage.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include "LayoutPicture.h"
#include "WavePlayer.h"
#include "platform/qt/qt_dialog.h"

CHardwarePage::CHardwarePage(WizardContext& context, QWidget* parent)
    : CWizardPage(2, context, parent) {
    auto* title = new QLabel("Choose hardware for sound output.", this);
    title->setGeometry(20, 16, 400, 24);
    QFont bold = title->font();
    bold.setPointSize(bold.pointSize() + 2);
    bold.setBold(true);
    title->setFont(bold);

    auto* output = new QGroupBox("Output", this);
    output->setGeometry(20, 52, 180, 104);
    m_pHeadphone = new QRadioButton("Headphone", output);
    m_pHeadphone->setGeometry(14, 26, 150, 22);
    platform::qt::SetDlgCtrlID(m_pHeadphone, IDC_HEADPHONE);
    m_pSpeaker = new QRadioButton("Speaker", output);
    m_pSpeaker->setGeometry(14, 54, 150, 22);
    platform::qt::SetDlgCtrlID(m_pSpeaker, IDC_SPEAKER);

    auto* channels = new QGroupBox("Speaker channels", this);
    channels->setGeometry(220, 52, 200, 104);
    // The group's button ids are the channel counts themselves (2, 4, 5), so checkedId() already
    // is the hardware value.
    m_pChannels = new QButtonGroup(this);
    const struct {
        const char* text;
        int id, value, x, y;
    } items[] = {{"2 channels", IDC_CHANNEL_2, 2, 14, 24},
                 {"4 channels", IDC_CHANNEL_4, 4, 14, 48},
                 {"5.1 channels", IDC_CHANNEL_51, 5, 14, 72}};
    for (const auto& item : items) {
        auto* radio = new QRadioButton(item.text, channels);
        radio->setGeometry(item.x, item.y, 170, 22);
        platform::qt::SetDlgCtrlID(radio, item.id);
        m_pChannels->addButton(radio, item.value);
    }
    m_rcPicture = QRect(40, 180, 360, 360);

    // A switch toggles both radios, so Changed() runs twice; it only recomputes state, so the
    // repeat does no harm.
    connect(m_pHeadphone, &QRadioButton::toggled, this, [this] { Changed(); });
    connect(m_pSpeaker, &QRadioButton::toggled, this, [this] { Changed(); });
    connect(m_pChannels, &QButtonGroup::idToggled, this, [this] { Changed(); });
    Select(m_context.hardware);
}

// Headphone wins; otherwise the checked channel id, or 2 when no channel radio is checked yet
// (checkedId() gives -1).
int CHardwarePage::Selection() const {
    if (m_pHeadphone->isChecked()) return 0;
    const int channels = m_pChannels->checkedId();
    return channels > 0 ? channels : 2;
}

void CHardwarePage::Select(int selection) {
    if (selection == 0) {
        m_pHeadphone->setChecked(true);
        // A channel is kept checked even for headphones, so a later switch to speakers has a count
        // to report.
        if (!m_pChannels->checkedButton()) m_pChannels->button(2)->setChecked(true);
    } else if (QAbstractButton* radio = m_pChannels->button(selection)) {
        m_pSpeaker->setChecked(true);
        radio->setChecked(true);
    }
    Changed();
}

void CHardwarePage::Changed() {
    const bool speakers = m_pSpeaker->isChecked();
    for (QAbstractButton* radio : m_pChannels->buttons())
        radio->setEnabled(speakers);
    m_context.hardware = Selection();
    // The layout picture depends on the selection, so it is repainted.
    update();
}

void CHardwarePage::PageShown() {
    if (m_context.player) m_context.player->m_bTransEnable = 0;
}

void CHardwarePage::Apply() {
    m_context.hardware = Selection();
    // Only the two-speaker choice turns processing back on; headphones and 4 or 5.1 channels leave
    // it off.
    if (m_context.player && m_context.hardware == 2) m_context.player->m_bTransEnable = 1;
}

void CHardwarePage::paintEvent(QPaintEvent* event) {
    CWizardPage::paintEvent(event);
    QPainter painter(this);
    DrawSpeakerLayout(painter, m_rcPicture, Selection());
}

/*
 * Shows the speaker-placement picture for pages 10 and 12. The constructor lays out a fixed title
 * and a wrapped caption, and paintEvent draws the layout picture in a fixed square below them.
 */
#include "PicturePage.h"

#include <QLabel>

#include "LayoutPicture.h"

CPicturePage::CPicturePage(int number, WizardContext& context, QWidget* parent)
    : CWizardPage(number, context, parent), m_nHardware(number == 12 ? 5 : 4) {
    auto* title = new QLabel(m_nHardware == 4 ? "Four-channel speaker placement"
                                              : "5.1-channel speaker placement",
                             this);
    title->setGeometry(20, 16, 400, 24);
    QFont bold = title->font();
    bold.setPointSize(bold.pointSize() + 2);
    bold.setBold(true);
    title->setFont(bold);
    auto* caption =
        new QLabel(m_nHardware == 4 ? "Place the front pair at 45 degrees to either side and "
                                      "the rear pair at 135 degrees, all at ear height."
                                    : "Front left and right at 30 degrees, the centre straight "
                                      "ahead, the surround pair at 110 degrees; the subwoofer "
                                      "can stand anywhere in front.",
                   this);
    caption->setWordWrap(true);
    caption->setGeometry(20, 46, 400, 48);
}

void CPicturePage::paintEvent(QPaintEvent* event) {
    CWizardPage::paintEvent(event);
    QPainter painter(this);
    DrawSpeakerLayout(painter, QRect(40, 110, 360, 360), m_nHardware);
}

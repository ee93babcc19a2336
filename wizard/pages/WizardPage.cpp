#include "WizardPage.h"

#include <QPainter>

#include "platform/qt/fixed_layout.h"

CWizardPage::CWizardPage(int number, WizardContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_nNumber(number) {
    // The page paints its own light paper: its controls keep dark text on
    // it under a dark desktop palette too.
    platform::qt::UseLightPalette(this);
    platform::qt::CapFontSize(this);
    platform::qt::FollowDesktopFont(this);
}

void CWizardPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
    g.setColorAt(1, QColor(0xDC, 0xE5, 0xF0));
    p.fillRect(rect(), g);
}

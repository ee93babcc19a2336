#pragma once
// Pages 10 and 12: pictures of the four-channel and the 5.1-channel speaker
// placement, with a short caption.
#include "WizardPage.h"

class CPicturePage : public CWizardPage {
public:
    CPicturePage(int number, WizardContext& context, QWidget* parent);
    // The hardware choice the picture shows: 4 on page 10, 5 on page 12.
    int Hardware() const { return m_nHardware; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nHardware;
};

#pragma once
// Page 2: "Choose hardware for sound output.": headphones, or two, four or
// 5.1 loudspeaker channels. Showing the page switches the player's crosstalk
// processing off; going on with two speakers switches it on.
#include "WizardPage.h"

class QButtonGroup;
class QRadioButton;

class CHardwarePage : public CWizardPage {
public:
    static constexpr int IDC_HEADPHONE = 1140;
    static constexpr int IDC_SPEAKER = 1141;
    static constexpr int IDC_CHANNEL_2 = 1142;
    static constexpr int IDC_CHANNEL_4 = 1143;
    static constexpr int IDC_CHANNEL_51 = 1144;

    CHardwarePage(WizardContext& context, QWidget* parent);

    void PageShown() override;
    void Apply() override;

    // 0 headphone, 2, 4 or 5 (5.1) channels.
    int Selection() const;
    void Select(int selection);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Changed();

    QRadioButton* m_pHeadphone;
    QRadioButton* m_pSpeaker;
    QButtonGroup* m_pChannels;
    QRect m_rcPicture;
};

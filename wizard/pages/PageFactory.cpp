// The wizard's thirteen pages, by number.
#include "WizardPage.h"

#include "HardwarePage.h"
#include "LeftRightTestPage.h"
#include "MultiChannelPage.h"
#include "PicturePage.h"
#include "Sound3DTestPage.h"
#include "SpeakerModePage.h"
#include "SpeakerPositionPage.h"
#include "VolumePage.h"

std::unique_ptr<CWizardPage> CreateWizardPage(int number, WizardContext& context, QWidget* parent) {
    switch (number) {
    case 1:
        return std::make_unique<CVolumePage>(context, parent);
    case 2:
        return std::make_unique<CHardwarePage>(context, parent);
    case 3:
    case 5:
        return std::make_unique<CLeftRightTestPage>(number, context, parent);
    case 4:
        return std::make_unique<CSpeakerModePage>(context, parent);
    case 6:
        return std::make_unique<CSpeakerPositionPage>(context, parent);
    case 7:
    case 8:
        return std::make_unique<CSound3DTestPage>(number, context, parent);
    case 9:
    case 11:
        return std::make_unique<CMultiChannelPage>(number, context, parent);
    case 10:
    case 12:
        return std::make_unique<CPicturePage>(number, context, parent);
    default:
        // Page 13 is only a place: the sheet shows the sound-image dialog
        // in the page area instead of it.
        return std::make_unique<CWizardPage>(number, context, parent);
    }
}

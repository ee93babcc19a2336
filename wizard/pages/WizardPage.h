#pragma once
// A page of the set-up wizard: a child window of the wizard sheet, placed in
// the sheet's page area. The sheet creates each page the first time it is
// shown and hides (never destroys) it when the user moves on.
#include <QWidget>
#include <memory>
#include <string>

#include "platform/message.h"

class CWavePlayer;

// What the pages share with the sheet and the start screen.
struct WizardContext {
    CWavePlayer* player = nullptr;       // the start screen's player and its crosstalk filter
    std::string programDir;              // the program's folder, ending in '/' ("Trans.ini")
    platform::HWND mainWindow = nullptr; // the start screen, owner of message boxes
    int hardware = 0;                    // page 2: 0 headphone, 2, 4 or 5 channels
    int speakerMode = 1;                 // page 4: 1 separate speakers, 0 internal
};

class CWizardPage : public QWidget {
public:
    CWizardPage(int number, WizardContext& context, QWidget* parent);

    int Number() const { return m_nNumber; }

    // The page became the current one.
    virtual void PageShown() {}
    // The page was left: stop its sounds, timers and animations.
    virtual void PageHidden() {}
    // Next was pressed on this page: take over what the user set.
    virtual void Apply() {}

protected:
    void paintEvent(QPaintEvent* event) override;

    WizardContext& m_context;

private:
    int m_nNumber;
};

// Makes page `number` (1..13) of the wizard.
std::unique_ptr<CWizardPage> CreateWizardPage(int number, WizardContext& context, QWidget* parent);

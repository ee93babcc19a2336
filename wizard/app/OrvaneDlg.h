#pragma once
// The start screen (template 102), which is also the program's main window:
// it owns the player, the audio agents, the sound-image filter, the
// character and the wizard sheet, and turns a chosen sound file into agents.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "AgentCtlEx.h"
#include "AudioAgent.h"
#include "HeadTracker.h"
#include "SkinDialog.h"
#include "WavePlayer.h"
#include "WizardPage.h"
#include "brennor/audio_filter_image.h"
#include "caskel/AudioFormat.h"

class CWizardSheet;
class CSkinButton;
class CResampleProgressDlg;

class COrvaneDlg : public CSkinDialog, public platform::Window {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Orvane";
    static constexpr const char* kAboutItem = "Orvane 정보(&A)...";
    static constexpr const char* kMessageCaption = "Tavish";
    static constexpr int kPlayerRate = 44100;
    static constexpr int kPlayerBits = 16;
    static constexpr int kPlayerChannels = 2;
    static constexpr platform::UINT WM_SYSCOMMAND = 0x0112;

    // programDir ends in '/'; without a character the wizard runs without one.
    explicit COrvaneDlg(const std::string& programDir,
                        std::unique_ptr<IAgentCharacter> character = nullptr);
    ~COrvaneDlg() override;

    // Runs the start screen modally until done(): unlike QDialog::exec, the
    // run goes on while Start has the screen hidden behind the wizard sheet.
    int exec() override;
    // Control 1101: the start screen gives way to the wizard sheet; when the
    // sheet closes, so does the start screen.
    void OnStart();
    // Control 1102.
    void OnClose();
    void ShowAbout();
    // Head tracking: the tracker's poses are taken every 10 ms; the turn
    // goes to the sound-image filter, which turns the scene from its next
    // block.
    void UseHeadTracker(std::unique_ptr<CHeadTracker> tracker);

    // WM_AGENT_LOAD: the file chosen in the sound-image dialog becomes new agents.
    void LoadSound();
    // True when the format plays at the player's rate or was resampled to it.
    bool CheckRate(CAudioFormat& format);
    bool CreateAgents(CAudioFormat& format);

    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

    CWavePlayer& Player() { return m_player; }
    CAudioFilterImage& Filter() { return *m_pFilter; }
    CAudioAgent* CurrentAgent() const { return m_pAgent; }
    CAudioAgent* LeftAgent() const { return m_pAgentL.get(); }
    CAudioAgent* RightAgent() const { return m_pAgentR.get(); }
    CWizardSheet& Sheet() { return *m_pSheet; }
    CAgentCtlEx& Agent() { return m_agent; }
    WizardContext& Context() { return m_context; }
    double PlayTimeMs() const { return m_dPlayTime; }
    const std::string& FileName() const { return m_strFileName; }
    const std::string& Title() const { return m_strTitle; }
    const std::string& ProgramDir() const { return m_strProgramDir; }

    // Tests: called between resampling blocks with the progress window.
    std::function<void(CResampleProgressDlg&)> onResampleBlock;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Build();
    bool Resample(std::string& fileName, int sourceRate, int sourceChannels);

    std::string m_strProgramDir;
    CWavePlayer m_player{nullptr};
    std::shared_ptr<CAudioFilterImage> m_pFilter;
    CAudioAgent* m_pAgent = nullptr; // the current agent: the left or only one
    std::unique_ptr<CAudioAgent> m_pAgentL, m_pAgentR;
    std::unique_ptr<CAudioAgent> m_pOldAgent, m_pOldAgentR; // the two replaced last
    std::string m_strFileName;
    std::string m_strTitle;
    double m_dPlayTime = 0; // ms
    WizardContext m_context;
    CAgentCtlEx m_agent;
    std::unique_ptr<CWizardSheet> m_pSheet;
    std::unique_ptr<CHeadTracker> m_pHeadTracker;
};

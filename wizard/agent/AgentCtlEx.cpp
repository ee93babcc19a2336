/*
 * Drives one IAgentCharacter for the wizard. Load places the character beside the sheet and shows
 * it, Play restarts it on a new animation, and SheetMoved moves it after the sheet once the sheet
 * has gone far enough. Play and SheetMoved reach the character only after a Load that succeeded,
 * because m_bReady gates them.
 */
#include "AgentCtlEx.h"

#include <cstdlib>

CAgentCtlEx::CAgentCtlEx(std::unique_ptr<IAgentCharacter> character)
    : m_pCharacter(std::move(character)) {}

bool CAgentCtlEx::Load(const std::string& path, int sheetLeft, int sheetTop) {
    // Cleared first, so a failed reload leaves Play and SheetMoved doing nothing.
    m_bReady = false;
    if (!m_pCharacter || !m_pCharacter->Load(kCharacterId, path)) return false;
    m_pCharacter->SetDescription(kDescription);
    m_pCharacter->SetLanguageID(kLanguageKorean);
    m_nSheetLeft = sheetLeft;
    m_nSheetTop = sheetTop;
    m_nLeft = sheetLeft + kLoadOffsetX;
    m_nTop = sheetTop + kOffsetY;
    m_pCharacter->SetLeft(m_nLeft);
    m_pCharacter->SetTop(m_nTop);
    m_pCharacter->Show(false);
    m_bReady = true;
    return true;
}

void CAgentCtlEx::Play(const std::string& animation) {
    if (!m_bReady) return;
    m_pCharacter->Stop();
    m_pCharacter->Play(animation);
}

bool CAgentCtlEx::SheetMoved(int left, int top) {
    // Example: recorded (300,200) and now (320,200) gives 20 < 21 on both axes, so nothing
    // changes. Now (321,200) follows the sheet and moves the character to (201,300).
    if (std::abs(left - m_nSheetLeft) < kFollowDistance &&
        std::abs(top - m_nSheetTop) < kFollowDistance)
        return false;
    m_nSheetLeft = left;
    m_nSheetTop = top;
    if (!m_bReady) return false;
    m_nLeft = left + kFollowOffsetX;
    m_nTop = top + kOffsetY;
    m_pCharacter->MoveTo(m_nLeft, m_nTop, kMoveSpeed);
    return true;
}

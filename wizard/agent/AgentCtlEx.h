#pragma once
// The wizard's handle on its character: loads and places it beside the
// sheet, plays one animation at a time and follows the sheet when it moves.
// Without a character every call does nothing.
#include <memory>
#include <string>

#include "AgentCharacter.h"

class CAgentCtlEx {
public:
    static constexpr const char* kCharacterId = "Merlin";
    static constexpr const char* kDescription = "Im genie";
    static constexpr int kLanguageKorean = 1042;
    static constexpr int kLoadOffsetX = -140;   // from the sheet's left, when loaded
    static constexpr int kFollowOffsetX = -120; // from the sheet's left, when following it
    static constexpr int kOffsetY = 100;        // from the sheet's top
    static constexpr int kMoveSpeed = 1000;
    static constexpr int kFollowDistance =
        21; // pixels the sheet moves before the character follows

    CAgentCtlEx() = default;
    explicit CAgentCtlEx(std::unique_ptr<IAgentCharacter> character);

    // Loads the character from path and shows it beside a sheet whose
    // top-left corner is (sheetLeft, sheetTop). False (and not ready) when
    // there is no character or it cannot be loaded.
    bool Load(const std::string& path, int sheetLeft, int sheetTop);
    bool IsReady() const { return m_bReady; }
    // Stops the current animation and plays the named one.
    void Play(const std::string& animation);
    // The sheet is now at (left, top): when it moved kFollowDistance pixels
    // or more from the recorded position along either axis, records it and
    // moves the character after it. Returns true when the character moved.
    bool SheetMoved(int left, int top);

    int Left() const { return m_nLeft; }
    int Top() const { return m_nTop; }
    IAgentCharacter* Character() const { return m_pCharacter.get(); }

private:
    std::unique_ptr<IAgentCharacter> m_pCharacter;
    bool m_bReady = false;
    int m_nLeft = 0; // character position
    int m_nTop = 0;
    int m_nSheetLeft = 0; // recorded sheet position
    int m_nSheetTop = 0;
};

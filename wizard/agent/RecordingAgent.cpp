/*
 * Implements the recording test double. Each IAgentCharacter call appends one line with its name
 * and arguments to calls, in call order, so tests can compare whole sequences. SetLeft, SetTop and
 * MoveTo also keep the position that Left and Top report, and Load answers whatever loadResult
 * holds.
 */
#include "AgentCharacter.h"

bool CRecordingAgent::Load(const std::string& id, const std::string& path) {
    calls.push_back("Load " + id + " " + path);
    return loadResult;
}

void CRecordingAgent::SetLeft(int left) {
    m_nLeft = left;
    calls.push_back("Left " + std::to_string(left));
}

void CRecordingAgent::SetTop(int top) {
    m_nTop = top;
    calls.push_back("Top " + std::to_string(top));
}

void CRecordingAgent::SetDescription(const std::string& text) {
    calls.push_back("Description " + text);
}

void CRecordingAgent::SetLanguageID(int language) {
    calls.push_back("LanguageID " + std::to_string(language));
}

void CRecordingAgent::Show(bool fast) {
    calls.push_back(std::string("Show ") + (fast ? "1" : "0"));
}

void CRecordingAgent::Play(const std::string& animation) {
    calls.push_back("Play " + animation);
}

void CRecordingAgent::Stop() {
    calls.push_back("Stop");
}

void CRecordingAgent::MoveTo(int x, int y, int speed) {
    m_nLeft = x;
    m_nTop = y;
    calls.push_back("MoveTo " + std::to_string(x) + "," + std::to_string(y) + "," +
                    std::to_string(speed));
}

std::vector<std::string> CRecordingAgent::Animations() const {
    std::vector<std::string> names;
    // rfind at position 0 matches only the "Play " prefix, and substr(5) drops those five
    // characters.
    for (const std::string& call : calls)
        if (call.rfind("Play ", 0) == 0) names.push_back(call.substr(5));
    return names;
}

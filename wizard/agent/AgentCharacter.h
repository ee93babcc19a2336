#pragma once
// The animated character that stands beside the wizard sheet: it is loaded
// once, shown, told to play an animation by name, stopped and moved. The
// program uses a window drawn with Qt; tests use a double that records calls.
#include <array>
#include <memory>
#include <string>
#include <vector>

class IAgentCharacter {
public:
    virtual ~IAgentCharacter() = default;
    // Loads the character `id` from `path` (empty: the built-in character).
    // False when it cannot be loaded; the wizard then runs without it.
    virtual bool Load(const std::string& id, const std::string& path) = 0;
    virtual void SetLeft(int left) = 0;
    virtual void SetTop(int top) = 0;
    virtual void SetDescription(const std::string& text) = 0;
    virtual void SetLanguageID(int language) = 0;
    virtual void Show(bool fast) = 0;
    // Starts the named animation; unknown names are ignored.
    virtual void Play(const std::string& animation) = 0;
    // Stops whatever the character is doing and lets it rest.
    virtual void Stop() = 0;
    // Moves the character's top-left corner to (x, y); speed is the time of
    // the move in milliseconds.
    virtual void MoveTo(int x, int y, int speed) = 0;
    virtual int Left() const = 0;
    virtual int Top() const = 0;
};

// The animations the wizard plays.
inline constexpr std::array<const char*, 8> kAgentAnimations = {
    "Searching", "Search",      "Write",        "Explain",
    "Suggest",   "GestureLeft", "GetAttention", "StartListening"};

// Test double: records every call as one line of text ("Play Write",
// "MoveTo 10,20,1000", ...).
class CRecordingAgent : public IAgentCharacter {
public:
    bool Load(const std::string& id, const std::string& path) override;
    void SetLeft(int left) override;
    void SetTop(int top) override;
    void SetDescription(const std::string& text) override;
    void SetLanguageID(int language) override;
    void Show(bool fast) override;
    void Play(const std::string& animation) override;
    void Stop() override;
    void MoveTo(int x, int y, int speed) override;
    int Left() const override { return m_nLeft; }
    int Top() const override { return m_nTop; }

    // The animations played, in order.
    std::vector<std::string> Animations() const;

    std::vector<std::string> calls;
    bool loadResult = true; // what Load answers

private:
    int m_nLeft = 0;
    int m_nTop = 0;
};

#pragma once
// The character as a small frameless window on top of the others, drawn
// with QPainter: a robed figure in a pointed hat whose arms, eyes, mouth and
// props move differently for each animation, then come to rest.
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "AgentCharacter.h"

class QPropertyAnimation;

class CAgentWindow : public QWidget, public IAgentCharacter {
    Q_OBJECT
public:
    static constexpr int kWidth = 170;
    static constexpr int kHeight = 290;
    // The figure stands in the lower 180 pixels, with room on its left for a
    // pointing arm; the balloon placed at the window's top-left then floats
    // above its head.
    static constexpr int kFigureTop = 110;
    static constexpr int kFigureLeft = 20;
    static constexpr int kFrameMs = 40;         // 25 frames per second
    static constexpr int kAnimationFrames = 50; // two seconds, then the character rests

    CAgentWindow();
    ~CAgentWindow() override;

    // The window, or null when there is no Qt application to show it on.
    static std::unique_ptr<CAgentWindow> Create();

    bool Load(const std::string& id, const std::string& path) override;
    void SetLeft(int left) override;
    void SetTop(int top) override;
    void SetDescription(const std::string& text) override { m_strDescription = text; }
    void SetLanguageID(int language) override { m_nLanguage = language; }
    void Show(bool fast) override;
    void Play(const std::string& animation) override;
    void Stop() override;
    void MoveTo(int x, int y, int speed) override;
    int Left() const override { return m_nLeft; }
    int Top() const override { return m_nTop; }

    // The animation playing now ("" when resting) and its frame.
    const std::string& Animation() const { return m_strAnimation; }
    int Frame() const { return m_nFrame; }
    // Advances one frame (the timer calls it).
    void Step();

    // One frame of an animation ("" is the resting pose), on a transparent
    // kWidth × kHeight image.
    static QImage RenderFrame(const std::string& animation, int frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Redraw();

    QTimer m_timer;
    QImage m_image;
    QPropertyAnimation* m_pMove = nullptr;
    std::string m_strAnimation;
    std::string m_strDescription;
    int m_nLanguage = 0;
    int m_nFrame = 0;
    int m_nLeft = 0;
    int m_nTop = 0;
    bool m_bLoaded = false;
};

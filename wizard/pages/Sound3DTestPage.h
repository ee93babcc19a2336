#pragma once
// Pages 7 and 8: the 3D sound test. The elliptical Test button plays a sound
// that moves from left to right while a six-frame strip animates the picture,
// one frame every 200 ms, for 30 s.
#include <QAbstractButton>
#include <QTimer>

#include "WizardPage.h"

// A push button in the shape of an ellipse: only the ellipse takes clicks.
class CEllipseButton : public QAbstractButton {
public:
    CEllipseButton(const QString& text, QWidget* parent);
    QSize sizeHint() const override { return {54, 25}; }

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_bHover = false;
};

class CSound3DTestPage : public CWizardPage {
public:
    static constexpr int kMovingSound = 149;
    static constexpr int kTickMs = 200;
    static constexpr int kTicks = 150; // 30 s of 200 ms ticks
    static constexpr QPoint kStillAt{11, 35};
    static constexpr QPoint kStripAt{11, 115};

    // number: 7 (separate speakers, button 1796) or 8 (internal, 1503).
    CSound3DTestPage(int number, WizardContext& context, QWidget* parent);
    ~CSound3DTestPage() override;

    // The Test button was pressed.
    void OnTest();
    // The animation timer ticked.
    void OnTimer();
    void PageHidden() override;

    QAbstractButton* TestButton() const { return m_pTest; }
    bool Animating() const { return m_Timer.isActive(); }
    int Frame() const { return m_nFrame; }
    // Elapsed time of the animation in seconds.
    double Elapsed() const { return m_nTicks * kTickMs / 1000.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StopAnimation();
    // The instructions beside the picture, and the room they take on the page.
    QString Instructions() const;
    QRect InstructionsRect() const;
    // Plays resource 149, through the crosstalk filter when it is on.
    bool PlayMovingSound();

    bool m_bInternal;
    CEllipseButton* m_pTest; // owned by the page as its child
    QTimer m_Timer;
    int m_nFrame = 0;
    int m_nTicks = 0; // counted, so that 150 ticks make exactly 30 s
    bool m_bSounding = false;
};

#pragma once
// Pages 3 and 5: the headphone and two-speaker left/right checks. Pointing at
// the left or right icon plays a looping test sound on that side, turns the
// speakers' volume to that side only and animates the icon; leaving the icons
// stops the sound and gives both sides their volume again.
#include <QTimer>
#include <array>

#include "SpeakerVolume.h"
#include "WizardPage.h"

class CLeftRightTestPage : public CWizardPage {
public:
    // Sound resources and volume levels (0–255 scale; larger levels reach
    // the control's maximum).
    static constexpr int kLeftSound = 168;
    static constexpr int kRightSound = 167;
    static constexpr int kOneSideLevel = 500;
    static constexpr int kStopLevel = 300;
    static constexpr int kRestLevel = 200;
    static constexpr int kFrameMs = 200;

    // number: 3 (headphones) or 5 (two speakers).
    CLeftRightTestPage(int number, WizardContext& context, QWidget* parent);
    ~CLeftRightTestPage() override;

    // The pointer is at `point` (page coordinates; anywhere off the icons
    // for none).
    void OnPointer(QPoint point);
    // Animation timer 0 (left) or 1 (right) ticked.
    void OnTimer(int id);
    void PageShown() override;
    void PageHidden() override;

    // The icons' hot rectangles.
    QRect LeftIcon() const { return m_rcIcon[0]; }
    QRect RightIcon() const { return m_rcIcon[1]; }
    bool Playing() const { return m_bPlaying; }
    bool TimerActive(int id) const { return m_Timer[std::size_t(id)].isActive(); }
    int Frame(int id) const { return m_nFrame[std::size_t(id)]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Play(int side);
    void StopAnimation();

    bool m_bHeadphone;
    std::array<QRect, 2> m_rcIcon; // left, right
    QRectF m_rcCentre;             // the listener or the monitor
    bool m_bPlaying = false;
    bool m_bBothSides = false; // both sides already set to the rest level
    int m_nSide = -1;          // 0 left, 1 right while playing
    std::array<int, 2> m_nFrame{};
    std::array<QTimer, 2> m_Timer;
    CSpeakerVolume m_Volume;
};

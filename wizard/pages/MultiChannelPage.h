#pragma once
// Pages 9 and 11: four-channel and 5.1-channel speaker placement. Pointing at
// a speaker icon plays that speaker's test file once through the page's
// one-shot sound manager and animates the icon; the pointer must leave the
// icons before another one plays.
#include <QTimer>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "WizardPage.h"
#include "platform/sound.h"

class CMultiChannelPage : public CWizardPage {
public:
    static constexpr int kFrameMs = 200;

    // One speaker icon: its control id, test file, animation timer and place
    // in the picture (fractions of the picture area).
    struct Speaker {
        int nId;
        const char* pszFile;
        int nTimer;
        const char* pszLabel;
        double x, y;
    };

    // number: 9 (four channels) or 11 (5.1 channels).
    CMultiChannelPage(int number, WizardContext& context, QWidget* parent);
    ~CMultiChannelPage() override;

    // The pointer is at `point` (page coordinates; anywhere off the icons
    // for none).
    void OnPointer(QPoint point);
    // Animation timer `id` ticked.
    void OnTimer(int id);
    void PageHidden() override;

    const std::vector<Speaker>& Speakers() const { return m_Speakers; }
    // The hot rectangle of icon `id` (empty for an unknown id).
    QRect IconRect(int id) const;
    bool Playing() const { return m_bPlaying; }
    const std::string& FileName() const { return m_strFileName; }
    bool SoundPlaying() const { return m_pSound && m_pSound->IsSoundPlaying(); }
    bool TimerActive(int id) const { return m_Timer[std::size_t(id)].isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void StopAnimation();

    std::vector<Speaker> m_Speakers;
    std::vector<QRect> m_rcIcons; // hot rectangles, in the order of m_Speakers
    QRectF m_rcArea;              // the picture: room and listener
    bool m_bPlaying = false;
    int m_nActive = -1; // index of the icon that sounds
    std::string m_strFileName;
    std::array<int, 5> m_nFrame{};
    std::array<QTimer, 5> m_Timer;
    platform::CSoundManager m_Manager;
    std::unique_ptr<platform::CSound> m_pSound;
};

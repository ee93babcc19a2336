/*
 * Runs the speaker-placement test page. Each speaker table gives an icon's file, animation timer
 * and place as fractions of the picture area. resizeEvent turns those fractions into hot
 * rectangles. Mouse moves and leaving the page go through OnPointer, which starts one speaker's
 * sound and its icon timer. The timers' OnTimer ticks advance frames that paintEvent draws.
 * m_bPlaying links these calls: it is set when an icon starts and cleared only when the pointer is
 * off every icon or the page is hidden.
 */
#include "MultiChannelPage.h"

#include <QMouseEvent>

#include "TestPageArt.h"

using namespace platform;

namespace {

const std::vector<CMultiChannelPage::Speaker> kFourChannels = {
    {1072, ".\\MutiCh_Sound\\FL_4Ch.wav", 0, "Front left", 0.1, 0.08},
    {1073, ".\\MutiCh_Sound\\FR_4Ch.wav", 1, "Front right", 0.9, 0.08},
    {1074, ".\\MutiCh_Sound\\RL_4Ch.wav", 2, "Rear left", 0.1, 0.92},
    {1075, ".\\MutiCh_Sound\\RR_4Ch.wav", 3, "Rear right", 0.9, 0.92},
};

const std::vector<CMultiChannelPage::Speaker> kFiveOneChannels = {
    {1078, ".\\MutiCh_Sound\\Frontleft.wav", 0, "Front left", 0.16, 0.1},
    {1076, ".\\MutiCh_Sound\\Center.wav", 1, "Center", 0.5, 0.0},
    {1079, ".\\MutiCh_Sound\\Frontright.wav", 2, "Front right", 0.84, 0.1},
    {1080, ".\\MutiCh_Sound\\Rearleft.wav", 3, "Rear left", 0.06, 0.92},
    {1081, ".\\MutiCh_Sound\\Rearright.wav", 4, "Rear right", 0.94, 0.92},
};

constexpr QSize kIconSize(40, 56);

} // namespace

CMultiChannelPage::CMultiChannelPage(int number, WizardContext& context, QWidget* parent)
    : CWizardPage(number, context, parent),
      m_Speakers(number == 11 ? kFiveOneChannels : kFourChannels), m_rcIcons(m_Speakers.size()) {
    setMouseTracking(true);
    for (int i = 0; i < int(m_Timer.size()); ++i) {
        m_Timer[std::size_t(i)].setInterval(kFrameMs);
        // Each lambda captures its own index, so every timer advances only its own frame counter.
        connect(&m_Timer[std::size_t(i)], &QTimer::timeout, this, [this, i] { OnTimer(i); });
    }
    // Without a sound device nothing is heard; the page works all the same.
    m_Manager.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16);
}

CMultiChannelPage::~CMultiChannelPage() = default;

QRect CMultiChannelPage::IconRect(int id) const {
    for (std::size_t i = 0; i < m_Speakers.size(); ++i)
        if (m_Speakers[i].nId == id) return m_rcIcons[i];
    return {};
}

void CMultiChannelPage::OnPointer(QPoint point) {
    int hit = -1;
    // When icons overlap, the last one containing the point wins.
    for (std::size_t i = 0; i < m_rcIcons.size(); ++i)
        if (m_rcIcons[i].contains(point)) hit = int(i);
    if (hit >= 0) {
        // Another icon plays only after the pointer has left the icons.
        if (m_bPlaying) return;
        if (m_pSound) {
            m_pSound->Stop();
            m_pSound->Reset();
        }
        const Speaker& s = m_Speakers[std::size_t(hit)];
        m_strFileName = s.pszFile;
        m_nActive = hit;
        // The speaker's frame restarts at 0 and its timer runs until StopAnimation, so the icon
        // keeps animating while the pointer stays on it.
        m_nFrame[std::size_t(s.nTimer)] = 0;
        m_Timer[std::size_t(s.nTimer)].start();
        // The old buffer is released before Create fills the pointer anew. If Create fails nothing
        // plays, yet the icon still animates and m_bPlaying is still set.
        m_pSound.reset();
        if (m_Manager.Create(m_pSound, m_strFileName,
                             DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY,
                             1) == MMSYSERR_NOERROR)
            m_pSound->Play(0, 0);
        m_bPlaying = true;
        update();
        return;
    }
    if (!m_bPlaying) return;
    // The speaker's sound plays to its end.
    PlaySound(nullptr, 0);
    StopAnimation();
    // Cleared here so the next icon the pointer reaches can start.
    m_bPlaying = false;
}

void CMultiChannelPage::StopAnimation() {
    for (QTimer& t : m_Timer)
        t.stop();
    m_nFrame = {};
    m_nActive = -1;
    update();
}

void CMultiChannelPage::OnTimer(int id) {
    int& frame = m_nFrame[std::size_t(id)];
    frame = (frame + 1) % test_art::kIconFrames;
    update();
}

// Leaving the page stops the sound at once, unlike moving off the icons. It also clears the
// playing state, so the page starts fresh when shown again.
void CMultiChannelPage::PageHidden() {
    if (m_pSound) {
        m_pSound->Stop();
        m_pSound->Reset();
    }
    StopAnimation();
    m_bPlaying = false;
}

void CMultiChannelPage::mouseMoveEvent(QMouseEvent* event) {
    OnPointer(event->position().toPoint());
}

void CMultiChannelPage::leaveEvent(QEvent*) {
    // A point off every icon, so leaving the page ends the playing state just as moving off the
    // icons does.
    OnPointer(QPoint(-1, -1));
}

void CMultiChannelPage::resizeEvent(QResizeEvent*) {
    // The room below the heading, with room for the icons and their labels
    // at its edges, a little wider than high.
    const double top = 60 + kIconSize.height() / 2.0;
    // Example: a 500 by 400 page gives top 88, h = max(120, 400 − 88 − 28 − 18) = 266 and w =
    // min(500 − 40 − 40, 266 × 1.6) = 420, so the area spans x 40 to 460.
    const double h = std::max(120.0, height() - top - kIconSize.height() / 2.0 - 18);
    const double w = std::min(width() - 40.0 - kIconSize.width(), h * 1.6);
    m_rcArea = QRectF((width() - w) / 2, top, w, h);
    for (std::size_t i = 0; i < m_Speakers.size(); ++i) {
        // A speaker at x 0.1 in that area has its centre at 40 + 0.1 × 420 = 82, so its 40-pixel
        // icon spans 62 to 102.
        const QPointF c(m_rcArea.left() + m_Speakers[i].x * m_rcArea.width(),
                        m_rcArea.top() + m_Speakers[i].y * m_rcArea.height());
        m_rcIcons[i] =
            QRect(QPoint(int(c.x()) - kIconSize.width() / 2, int(c.y()) - kIconSize.height() / 2),
                  kIconSize);
    }
}

void CMultiChannelPage::paintEvent(QPaintEvent* event) {
    CWizardPage::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    using namespace test_art;
    const bool fiveOne = m_Speakers.size() == 5;
    DrawHeading(p, rect(),
                fiveOne ? "5.1-channel speaker placement" : "4-channel speaker placement",
                "Place the speakers around you as shown; point at one to hear it.");
    // The floor of the room and the listener in the middle, facing the front.
    p.setPen(QPen(QColor(0xA8, 0xB8, 0xCA), 1, Qt::DashLine));
    p.setBrush(QColor(0xFF, 0xFF, 0xFF, 0x50));
    p.drawEllipse(m_rcArea.center(), m_rcArea.width() * 0.36, m_rcArea.height() * 0.36);
    DrawListenerTop(p, m_rcArea.center(), 18);
    QFont f = p.font();
    f.setPointSizeF(8);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(m_rcArea.center().x() - 40, m_rcArea.center().y() + 22, 80, 14),
               Qt::AlignCenter, "You");
    for (std::size_t i = 0; i < m_Speakers.size(); ++i) {
        const Speaker& s = m_Speakers[i];
        const bool lit = int(i) == m_nActive;
        DrawSpeaker(p, m_rcIcons[i], s.pszLabel, lit, m_nFrame[std::size_t(s.nTimer)],
                    m_rcArea.center());
    }
}

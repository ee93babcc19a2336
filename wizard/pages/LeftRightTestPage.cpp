/*
 * Left/right check pages: two icons (headphone cups or speakers) around a central figure; pointer
 * moves drive everything. OnPointer plays a looping sound for the icon under the pointer, steers
 * the volume to that side through CSpeakerVolume and starts that icon's animation timer; moving
 * off the icons stops sound and animation and writes a both-sides level. resizeEvent must have
 * placed the icon rectangles before hit tests and painting are meaningful. PageHidden, also run
 * from the destructor, stops everything and restores the user's volume.
 */
#include "LeftRightTestPage.h"

#include <QMouseEvent>

#include "TestPageArt.h"
#include "platform/sound.h"

using namespace platform;

CLeftRightTestPage::CLeftRightTestPage(int number, WizardContext& context, QWidget* parent)
    : CWizardPage(number, context, parent), m_bHeadphone(number == 3) {
    setMouseTracking(true);
    for (int i = 0; i < 2; ++i) {
        // One timer per side; each advances its icon's animation frame every kFrameMs
        // milliseconds.
        m_Timer[std::size_t(i)].setInterval(kFrameMs);
        connect(&m_Timer[std::size_t(i)], &QTimer::timeout, this, [this, i] { OnTimer(i); });
    }
    m_Volume.Open();
}

CLeftRightTestPage::~CLeftRightTestPage() {
    // As when the page is left: the sound stops and the user's volume and
    // balance come back.
    PageHidden();
}

void CLeftRightTestPage::OnPointer(QPoint point) {
    // A new sound starts only when nothing is playing, so sliding straight from one icon to the
    // other keeps the first side until the pointer leaves both icons.
    if (m_rcIcon[0].contains(point)) {
        if (!m_bPlaying) Play(0);
        return;
    }
    if (m_rcIcon[1].contains(point)) {
        if (!m_bPlaying) Play(1);
        return;
    }
    if (m_bPlaying) {
        PlaySound(nullptr, 0);
        StopAnimation();
        // Both sides first get kStopLevel, then, below, kRestLevel.
        m_Volume.SetVolume(kStopLevel, CSpeakerVolume::kBoth);
    }
    // Both sides at the rest level; written once, not on every move.
    if (!m_bBothSides) m_bBothSides = m_Volume.SetVolume(kRestLevel, CSpeakerVolume::kBoth);
    m_bPlaying = false;
}

// The volume is pointed at one side before the sound starts, and m_bBothSides is cleared so the
// next move off the icons writes the rest level again.
void CLeftRightTestPage::Play(int side) {
    m_Volume.SetVolume(kOneSideLevel,
                       side == 0 ? CSpeakerVolume::kLeftOnly : CSpeakerVolume::kRightOnly);
    m_bBothSides = false;
    // SND_LOOP repeats the sound until PlaySound(nullptr, 0) stops it.
    PlaySound(side == 0 ? kLeftSound : kRightSound, SND_RESOURCE | SND_ASYNC | SND_LOOP);
    m_nSide = side;
    m_nFrame[std::size_t(side)] = 0;
    m_Timer[std::size_t(side)].start();
    m_bPlaying = true;
    update();
}

void CLeftRightTestPage::StopAnimation() {
    for (QTimer& t : m_Timer)
        t.stop();
    // Both frames go back to 0 and no side is highlighted, whichever timer was running.
    m_nFrame = {};
    m_nSide = -1;
    update();
}

void CLeftRightTestPage::OnTimer(int id) {
    int& frame = m_nFrame[std::size_t(id)];
    // Frames wrap at kIconFrames; only the icon plus a 40 px border is repainted, enough for its
    // animation.
    frame = (frame + 1) % test_art::kIconFrames;
    update(m_rcIcon[std::size_t(id)].adjusted(-40, -40, 40, 40));
}

void CLeftRightTestPage::PageShown() {
    // The volume may have been changed elsewhere since: set it again.
    m_bBothSides = false;
}

// Safe to run when nothing plays: then only the volume is restored and the both-sides flag
// cleared.
void CLeftRightTestPage::PageHidden() {
    if (m_bPlaying) {
        PlaySound(nullptr, 0);
        StopAnimation();
        m_bPlaying = false;
    }
    // The check's levels were for the check only: the volume and balance
    // the user had come back, whether the wizard goes on or closes.
    m_Volume.Restore();
    m_bBothSides = false;
}

void CLeftRightTestPage::mouseMoveEvent(QMouseEvent* event) {
    OnPointer(event->position().toPoint());
}

void CLeftRightTestPage::leaveEvent(QEvent*) {
    // A point with negative coordinates is handled as the pointer being off the icons.
    OnPointer(QPoint(-1, -1));
}

void CLeftRightTestPage::resizeEvent(QResizeEvent*) {
    // Centre of the area below a 60 px heading band: a 600 x 460 page gives cx 300, cy 260, and in
    // the headphone layout the cups start at x 186 and 358.
    const int cx = width() / 2, cy = 60 + (height() - 60) / 2;
    if (m_bHeadphone) {
        m_rcCentre = QRectF(cx - 52, cy - 62, 104, 124);
        m_rcIcon[0] = QRect(cx - 52 - 62, cy - 44, 56, 88);
        m_rcIcon[1] = QRect(cx + 52 + 6, cy - 44, 56, 88);
    } else {
        m_rcCentre = QRectF(cx - 70, cy - 92, 140, 110);
        m_rcIcon[0] = QRect(cx - 70 - 86, cy - 86, 58, 92);
        m_rcIcon[1] = QRect(cx + 70 + 28, cy - 86, 58, 92);
    }
}

void CLeftRightTestPage::paintEvent(QPaintEvent* event) {
    CWizardPage::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    using namespace test_art;
    if (m_bHeadphone) {
        DrawHeading(p, rect(), "Headphone left/right check",
                    "You, seen from behind: point at a cup to hear it on that side only.");
        DrawListenerBack(p, m_rcCentre);
        // The headband from cup to cup.
        p.setPen(QPen(QColor(0x2A, 0x30, 0x36), 7, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The band's vertical centre works out at the cups' top plus 10 px, so the ends of the
        // upper half-ellipse land on the cups' centre lines just below their tops.
        const QRectF band(m_rcIcon[0].center().x(), m_rcCentre.top() - 14,
                          m_rcIcon[1].center().x() - m_rcIcon[0].center().x(),
                          2 * (m_rcIcon[0].top() - m_rcCentre.top() + 14) + 20);
        p.drawArc(band, 0, 180 * 16);
        for (int i = 0; i < 2; ++i)
            DrawHeadphoneCup(p, m_rcIcon[std::size_t(i)], i == 0 ? "L" : "R", i == 0, m_nSide == i,
                             m_nFrame[std::size_t(i)]);
    } else {
        DrawHeading(p, rect(), "Speaker left/right check",
                    "Point at a speaker: you should hear its sound on that side only.");
        DrawMonitor(p, m_rcCentre, false);
        DrawListenerBack(p, QRectF(m_rcCentre.center().x() - 26, m_rcCentre.bottom() + 22, 52, 60));
        // The point is the middle of the listener figure drawn just above (its top at bottom + 22,
        // 60 px tall), towards which the speakers' sound is drawn.
        const QPointF listener(m_rcCentre.center().x(), m_rcCentre.bottom() + 52);
        for (int i = 0; i < 2; ++i)
            DrawSpeaker(p, m_rcIcon[std::size_t(i)], i == 0 ? "Left" : "Right", m_nSide == i,
                        m_nFrame[std::size_t(i)], listener);
    }
}

/*
 * Draws and edits the listening plan. CListeningGeometry holds the pixel places of the listener
 * and both speakers, while the SpeakerGeometry values supply the distances and angles shown beside
 * them. resizeEvent hands the geometry its picture rectangle, and paintEvent reads back the places
 * to draw the floor, grid, guide lines and figures. The mouse handlers move places through the
 * geometry between press and release. Callers learn of changes through onMoved and
 * onPictureChanged; the view only reads the values.
 */
#include "PlanView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using geometry::CListeningGeometry;

namespace {

// Sizes of the pictures, pixels.
constexpr int kSpeakerHalfWidth = 8;
// These half sizes double as the hit boxes in HitTest, so a speaker is hit within 8 pixels
// sideways and 11 pixels up or down of its centre.
constexpr int kSpeakerHalfHeight = 11;
constexpr int kListenerHalfSize = 12;
constexpr int kLabelGap = 12; // from a speaker's centre to its labels

const QColor kFrame(0x8A, 0x9B, 0xB0);
const QColor kFloorTop(0xFB, 0xF8, 0xF1);
const QColor kFloorBottom(0xEE, 0xE8, 0xDB);
const QColor kGrid(0xD9, 0xD0, 0xBE);
const QColor kGuide(0x9A, 0x8F, 0x7A);
const QColor kHighlight(0xF0, 0x9A, 0x1A);
const QColor kText(0x22, 0x2A, 0x36);

QPoint ToQt(geometry::Point p) {
    return {p.x, p.y};
}

void DrawSpeaker(QPainter& p, QPoint c, bool active) {
    const QRectF box(c.x() - kSpeakerHalfWidth, c.y() - kSpeakerHalfHeight, 2 * kSpeakerHalfWidth,
                     2 * kSpeakerHalfHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    // The shadow is the body's box moved 2 pixels right and down, drawn first so the body covers
    // most of it.
    p.drawRoundedRect(box.translated(2, 2), 3, 3);
    QLinearGradient body(box.topLeft(), box.topRight());
    body.setColorAt(0, QColor(0x55, 0x5B, 0x66));
    body.setColorAt(1, QColor(0x24, 0x27, 0x2E));
    p.setBrush(body);
    p.setPen(active ? QPen(kHighlight, 2) : QPen(QColor(0x14, 0x16, 0x1A), 1));
    p.drawRoundedRect(box, 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xA8, 0xB0, 0xBA));
    p.drawEllipse(QPointF(c.x(), c.y() - 6), 2.2, 2.2); // tweeter
    const QPointF woofer(c.x(), c.y() + 3.5);
    QRadialGradient cone(woofer, 5.5);
    cone.setColorAt(0, QColor(0x9A, 0xA2, 0xAE));
    cone.setColorAt(0.55, QColor(0x3A, 0x3F, 0x48));
    cone.setColorAt(1, QColor(0x78, 0x80, 0x8C));
    p.setBrush(cone);
    p.drawEllipse(woofer, 5.5, 5.5);
    p.setBrush(QColor(0x1C, 0x1E, 0x22));
    p.drawEllipse(woofer, 2, 2);
}

// A listener seen from above, facing up.
void DrawListener(QPainter& p, QPoint at, bool active) {
    const QColor skin(0xF1, 0xC2, 0x9A), hair(0x5A, 0x3A, 0x22);
    p.save();
    p.translate(at);
    p.scale(0.8, 0.8);
    p.setPen(QPen(QColor(0x2B, 0x4C, 0x80), 1));
    p.setBrush(QColor(0x5B, 0x8A, 0xCF));
    p.drawEllipse(QPointF(0, 4), 17, 8); // shoulders
    p.setPen(QPen(QColor(0xA8, 0x7A, 0x58), 1));
    p.setBrush(skin);
    p.drawEllipse(QPointF(-10, 0), 2.5, 4); // ears
    p.drawEllipse(QPointF(10, 0), 2.5, 4);
    QPainterPath nose;
    nose.moveTo(-3, -9);
    nose.lineTo(0, -14);
    nose.lineTo(3, -9);
    p.drawPath(nose);
    p.setPen(active ? QPen(kHighlight, 2.5) : QPen(QColor(0xA8, 0x7A, 0x58), 1));
    p.drawEllipse(QPointF(0, 0), 10, 11); // head
    p.setPen(Qt::NoPen);
    p.setBrush(hair);
    // Qt angles run in sixteenths of a degree counter-clockwise from three o'clock, so 170 to 370
    // degrees is the lower half: the back of a head whose nose points up.
    p.drawChord(QRectF(-10, -11, 20, 22), 170 * 16, 200 * 16); // back of the head
    p.restore();
}

// Name, distance and angle of a speaker, beside it on the outer side when
// there is room there, kept inside bounds.
void DrawLabels(QPainter& p, QPoint c, const QString& name, float distance, int angle,
                bool outerLeft, const QRect& bounds) {
    QFont plain(QStringLiteral("Arial"));
    plain.setPixelSize(11);
    QFont bold = plain;
    bold.setBold(true);
    const QString lines[] = {name, QString::asprintf("%.2f(m)", distance),
                             QString::asprintf("%d(deg)", angle)};
    const QFontMetrics pm(plain), bm(bold);
    int width = bm.horizontalAdvance(lines[0]);
    for (int i = 1; i < 3; ++i)
        width = std::max(width, pm.horizontalAdvance(lines[i]));
    const int line = pm.height();
    const int height = 3 * line;
    const int leftX = c.x() - kLabelGap - width, rightX = c.x() + kLabelGap;
    int x = outerLeft ? leftX : rightX;
    // The preferred side flips when it would cross either edge. For example, with bounds from 4 to
    // 235, centre x 30 and width 60, the left place −42 is too far left, so x becomes 42 on the
    // right.
    if (x < bounds.left() + 2) x = rightX;
    if (x + width > bounds.right() - 2) x = leftX;
    // The max keeps the clamp's range valid when the bounds are narrower than the block, which
    // then pins the block to the left edge.
    x = std::clamp(x, bounds.left() + 2, std::max(bounds.left() + 2, bounds.right() - 2 - width));
    const int y = std::clamp(c.y() - height / 2, bounds.top() + 2,
                             std::max(bounds.top() + 2, bounds.bottom() - 2 - height));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawRoundedRect(QRect(x - 3, y - 1, width + 6, height + 2), 3, 3);
    p.setPen(kText);
    for (int i = 0; i < 3; ++i) {
        p.setFont(i == 0 ? bold : plain);
        p.drawText(QRect(x, y + i * line, width, line), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
}

} // namespace

CPlanView::CPlanView(CListeningGeometry& geometry, const geometry::SpeakerGeometry& values,
                     QWidget* parent)
    : QWidget(parent), m_geometry(geometry), m_values(values) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(160, 140);
}

CPlanView::Part CPlanView::HitTest(QPoint point) const {
    const auto near = [&](geometry::Point c, int halfWidth, int halfHeight) {
        return std::abs(point.x() - c.x) <= halfWidth && std::abs(point.y() - c.y) <= halfHeight;
    };
    // Speakers are tested before the listener, so where the boxes overlap a press takes a speaker.
    if (near(m_geometry.Left(), kSpeakerHalfWidth, kSpeakerHalfHeight)) return Part::Left;
    if (near(m_geometry.Right(), kSpeakerHalfWidth, kSpeakerHalfHeight)) return Part::Right;
    if (near(m_geometry.Listener(), kListenerHalfSize, kListenerHalfSize)) return Part::Listener;
    return Part::None;
}

void CPlanView::resizeEvent(QResizeEvent*) {
    // The picture is the control minus kPictureInset on every side, so the frame colour shows as a
    // border. The geometry is told first, then the callback runs.
    m_geometry.SetPicture(
        {kPictureInset, kPictureInset, width() - kPictureInset, height() - kPictureInset});
    if (onPictureChanged) onPictureChanged();
}

void CPlanView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kFrame);
    const geometry::Rect& pr = m_geometry.Picture();
    const QRect picture(pr.left, pr.top, pr.right - pr.left, pr.bottom - pr.top);
    QLinearGradient floor(picture.topLeft(), picture.bottomLeft());
    floor.setColorAt(0, kFloorTop);
    floor.setColorAt(1, kFloorBottom);
    p.fillRect(picture, floor);
    p.setClipRect(picture);

    const QPoint listener = ToQt(m_geometry.Listener());
    const QPoint left = ToQt(m_geometry.Left());
    const QPoint right = ToQt(m_geometry.Right());

    // A one-metre grid through the listener.
    const double ppm = m_geometry.PixelsPerMetre();
    p.setPen(QPen(kGrid, 1));
    if (ppm >= 4) {
        // The first line is the leftmost one at or right of the picture's edge on the listener's
        // one-metre raster. For example, listener x 130, left 4 and 50 pixels per metre give
        // floor(126 / 50) = 2 and a start at 30, then lines at 80, 130 and 180.
        for (double x = listener.x() - std::floor((listener.x() - picture.left()) / ppm) * ppm;
             x <= picture.right(); x += ppm)
            p.drawLine(QPointF(x, picture.top()), QPointF(x, picture.bottom()));
        for (double y = listener.y() - std::floor((listener.y() - picture.top()) / ppm) * ppm;
             y <= picture.bottom(); y += ppm)
            p.drawLine(QPointF(picture.left(), y), QPointF(picture.right(), y));
    }

    // Straight ahead, the lines to the speakers and their angles.
    p.setPen(QPen(kGuide, 1, Qt::DotLine));
    p.drawLine(listener, QPoint(listener.x(), picture.top()));
    p.setPen(QPen(kGuide, 1.2, Qt::DashLine));
    p.drawLine(listener, left);
    p.drawLine(listener, right);
    p.setPen(QPen(QColor(0x5B, 0x8A, 0xCF, 170), 1.5));
    p.setBrush(Qt::NoBrush);
    const QRectF arc(listener.x() - 26, listener.y() - 26, 52, 52);
    for (const int angle : {m_values.nAngleLeft, m_values.nAngleRight})
        p.drawArc(arc, 90 * 16, -angle * 16);

    DrawListener(p, listener, m_drag == Part::Listener);
    DrawSpeaker(p, left, m_drag == Part::Left);
    DrawSpeaker(p, right, m_drag == Part::Right);
    // Each label goes on its speaker's outer side whichever way the two speakers lie: when they
    // are crossed, the right speaker's label moves left and the left speaker's label moves right.
    DrawLabels(p, left, QStringLiteral("Left"), m_values.fDistanceLeft, m_values.nAngleLeft,
               left.x() <= right.x(), picture);
    DrawLabels(p, right, QStringLiteral("Right"), m_values.fDistanceRight, m_values.nAngleRight,
               right.x() < left.x(), picture);
}

void CPlanView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    m_drag = HitTest(at);
    if (m_drag == Part::None) return;
    // The offset between pointer and part is kept, so the part does not jump to the pointer but
    // keeps its place under it while dragging.
    m_grabOffset = at - ToQt(m_geometry.PointOf(m_drag));
    update();
}

void CPlanView::mouseMoveEvent(QMouseEvent* event) {
    if (m_drag == Part::None) return;
    const QPoint to = event->position().toPoint() - m_grabOffset;
    if (m_drag == Part::Listener)
        m_geometry.MoveListener({to.x(), to.y()});
    else
        m_geometry.MoveSpeaker(m_drag, {to.x(), to.y()}, symmetric && symmetric());
    if (onMoved) onMoved(m_drag);
    update();
}

void CPlanView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_drag == Part::None) return;
    // Clearing the drag removes the highlight on the next paint and makes later moves do nothing
    // until the next press.
    m_drag = Part::None;
    update();
}

/*
 * Paints the pictures of the test pages with QPainter, built from small helpers: a unit vector, an
 * angle in degrees, a glow outline, the 3D panel and the arc path. Most public functions wrap
 * their drawing in save and restore. DrawHeading and DrawWaves leave the pen, brush or font as
 * they set them. The 3D still picture and its animation strip share PathPoint and DrawLowerHalf,
 * so the strip's frames line up with the lower half of the still picture.
 */
#include "TestPageArt.h"

#include <QPainterPath>
#include <cmath>

namespace test_art {
namespace {

constexpr double kPi = 3.14159265358979323846;
const QColor kBody(0x3A, 0x44, 0x50);
const QColor kSkin(0xF2, 0xD2, 0xB0);
const QColor kHair(0x5A, 0x40, 0x2C);
const QColor kPanel(0xEA, 0xF0, 0xF7);

// From and to at the same point give (1, 0), so callers always get a direction.
QPointF Unit(QPointF from, QPointF to) {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    return length > 0 ? d / length : QPointF(1, 0);
}

// Screen y grows downward, so (0, 1) gives 90, pointing down.
double AngleOf(QPointF direction) {
    return std::atan2(direction.y(), direction.x()) * 180.0 / kPi;
}

// The outline lies 3 px outside r, and its corner radius grows by 3 so the corners stay
// concentric.
void DrawGlow(QPainter& p, const QRectF& r, double radius) {
    p.setPen(QPen(kGlow, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), radius + 3, radius + 3);
}

// The rounded panel of the 3D test picture, whose top-left is `at`.
void DrawPanel(QPainter& p, QPoint at) {
    // The gradient runs over 160 px, the height of the panel.
    QLinearGradient g(at, at + QPoint(0, 160));
    g.setColorAt(0, kPanel);
    g.setColorAt(1, QColor(0xD4, 0xDF, 0xEC));
    p.setPen(QPen(QColor(0x9A, 0xAE, 0xC4), 1));
    p.setBrush(g);
    // The half-pixel offset centres the 1 px border on pixel centres.
    p.drawRoundedRect(QRectF(at.x() + 0.5, at.y() + 0.5, 196, 159), 8, 8);
}

// The path the sound takes in the lower half: an arc in front of the
// listener from the left (t = 0) to the right (t = 1).
QPointF PathPoint(QPoint lowerHalf, double t) {
    // The angle goes from π down to 0. Relative to the half: t = 0 is (20.5, 52), t = 0.5 is
    // (98.5, 18) and t = 1 is (176.5, 52), an arc over the listener at (98.5, 58).
    const double a = kPi * (1.0 - t);
    return QPointF(lowerHalf.x() + 98.5 + 78 * std::cos(a), lowerHalf.y() + 52 - 34 * std::sin(a));
}

void DrawLowerHalf(QPainter& p, QPoint lower) {
    QPainterPath path(PathPoint(lower, 0));
    // Forty straight segments approximate the arc.
    for (int i = 1; i <= 40; ++i)
        path.lineTo(PathPoint(lower, i / 40.0));
    p.setPen(QPen(QColor(0x8A, 0x9C, 0xB0), 1.5, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    DrawListenerTop(p, QPointF(lower.x() + 98.5, lower.y() + 58), 14);
    QFont f = p.font();
    f.setPointSizeF(7.5);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    // L and R sit below the arc's ends, at x 8..28 and 169..189.
    p.drawText(QRectF(lower.x() + 8, lower.y() + 56, 20, 14), Qt::AlignCenter, "L");
    p.drawText(QRectF(lower.x() + 169, lower.y() + 56, 20, 14), Qt::AlignCenter, "R");
}

} // namespace

// Margins are fixed at 16 px. Only the page's width is read, and the painter keeps this bold font
// and pen afterwards.
void DrawHeading(QPainter& p, const QRect& page, const QString& title, const QString& hint) {
    QFont f = p.font();
    f.setPointSizeF(12.5);
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRect(16, 8, page.width() - 32, 24), Qt::AlignLeft | Qt::AlignVCenter, title);
    f.setPointSizeF(9);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(0x40, 0x48, 0x54));
    p.drawText(QRect(16, 32, page.width() - 32, 18), Qt::AlignLeft | Qt::AlignVCenter, hint);
}

void DrawWaves(QPainter& p, QPointF origin, double angle, double spacing, int count,
               const QColor& colour) {
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= count; ++i) {
        QColor c = colour;
        // Each arc fades as it gets farther out. Example: three arcs have alpha 1.0, 0.78 and
        // 0.56.
        c.setAlphaF(1.0 - 0.22 * (i - 1));
        p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
        const double r = spacing * i;
        // Qt counts angles counter-clockwise; screen angles run clockwise.
        p.drawArc(QRectF(origin.x() - r, origin.y() - r, 2 * r, 2 * r), int((-angle - 30) * 16),
                  60 * 16);
    }
}

void DrawSpeaker(QPainter& p, const QRectF& r, const QString& label, bool lit, int frame,
                 QPointF towards) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The glow is drawn first so the box covers its inner edge.
    if (lit) DrawGlow(p, r, 5);
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, kBody.lighter(130));
    g.setColorAt(1, kBody.darker(120));
    p.setPen(QPen(QColor(0x20, 0x26, 0x2C), 1.2));
    p.setBrush(g);
    p.drawRoundedRect(r, 5, 5);
    // Tweeter and woofer.
    const double w = r.width();
    const QPointF tweeter(r.center().x(), r.top() + r.height() * 0.25);
    const QPointF woofer(r.center().x(), r.top() + r.height() * 0.64);
    p.setBrush(QColor(0x18, 0x1C, 0x20));
    p.drawEllipse(tweeter, w * 0.14, w * 0.14);
    QRadialGradient cone(woofer, w * 0.34);
    cone.setColorAt(0, lit ? kGlow : QColor(0x70, 0x7C, 0x88));
    cone.setColorAt(0.35, QColor(0x28, 0x2E, 0x34));
    cone.setColorAt(1, QColor(0x10, 0x12, 0x14));
    p.setBrush(cone);
    p.drawEllipse(woofer, w * 0.34, w * 0.34);
    if (lit) {
        // From where the line to `towards` leaves the box.
        const QPointF dir = Unit(r.center(), towards);
        // tx and ty are the distances along dir to the vertical and horizontal sides, and the
        // smaller one is where the line leaves the box. 1e9 means that axis is never crossed.
        // Example: a 30 × 48 box with dir (1, 0) gives tx 15, so the waves start on the right
        // edge.
        const double tx = dir.x() ? r.width() / 2 / std::abs(dir.x()) : 1e9;
        const double ty = dir.y() ? r.height() / 2 / std::abs(dir.y()) : 1e9;
        // frame + 1 arcs are drawn, so frame 0 shows one.
        DrawWaves(p, r.center() + dir * std::min(tx, ty), AngleOf(dir), 8, frame + 1, kGlow);
    }
    if (!label.isEmpty()) {
        QFont f = p.font();
        f.setPointSizeF(8);
        f.setBold(lit);
        p.setFont(f);
        p.setPen(kInk);
        // The label box reaches 30 px past each side, so centred text can be wider than the
        // speaker.
        p.drawText(QRectF(r.left() - 30, r.bottom() + 3, r.width() + 60, 14), Qt::AlignCenter,
                   label);
    }
    p.restore();
}

void DrawHeadphoneCup(QPainter& p, const QRectF& r, const QString& letter, bool facingRight,
                      bool lit, int frame) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (lit) DrawGlow(p, r, r.width() * 0.3);
    // The cushion takes 28% of the width. The pad overlaps the shell by 4 px so no gap shows.
    const double cushion = r.width() * 0.28;
    QRectF shell = r, pad = r;
    if (facingRight) {
        shell.setRight(r.right() - cushion);
        pad.setLeft(r.right() - cushion - 4);
    } else {
        shell.setLeft(r.left() + cushion);
        pad.setRight(r.left() + cushion + 4);
    }
    p.setPen(QPen(QColor(0x20, 0x26, 0x2C), 1.2));
    p.setBrush(QColor(0x60, 0x66, 0x70));
    // The pad is drawn first and inset 6 px top and bottom, so the shell covers its inner edge.
    p.drawRoundedRect(pad.adjusted(0, 6, 0, -6), cushion * 0.6, cushion * 0.6);
    QLinearGradient g(shell.topLeft(), shell.bottomRight());
    g.setColorAt(0, kBody.lighter(140));
    g.setColorAt(1, kBody.darker(110));
    p.setBrush(g);
    p.drawRoundedRect(shell, shell.width() * 0.4, shell.width() * 0.4);
    QFont f = p.font();
    // The letter's size follows the cup's height.
    f.setPointSizeF(r.height() * 0.22);
    f.setBold(true);
    p.setFont(f);
    p.setPen(lit ? kGlow : QColor(0xE8, 0xEC, 0xF0));
    p.drawText(shell, Qt::AlignCenter, letter);
    if (lit) {
        // When facingRight the pad lies on the right, and the waves leave the shell's left side
        // heading left (180); otherwise this is mirrored.
        const QPointF side(facingRight ? shell.left() - 4 : shell.right() + 4, shell.center().y());
        DrawWaves(p, side, facingRight ? 180 : 0, 9, frame + 1, kGlow);
    }
    p.restore();
}

void DrawListenerBack(QPainter& p, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = r.center();
    const double w = r.width(), h = r.height();
    // The neck, and the shoulders over its foot.
    p.setPen(QPen(QColor(0xB0, 0x88, 0x68), 1));
    p.setBrush(kSkin.darker(108));
    // The neck straddles the bottom of r. The shoulders, drawn next, cover its foot.
    p.drawRect(QRectF(c.x() - w * 0.16, r.bottom() - h * 0.12, w * 0.32, h * 0.32));
    QPainterPath body;
    body.moveTo(c.x() - w * 0.75, r.bottom() + h * 0.45);
    body.cubicTo(c.x() - w * 0.7, r.bottom() + h * 0.05, c.x() + w * 0.7, r.bottom() + h * 0.05,
                 c.x() + w * 0.75, r.bottom() + h * 0.45);
    p.setPen(QPen(QColor(0x2C, 0x40, 0x58), 1.2));
    p.setBrush(QColor(0x4C, 0x78, 0xA8));
    p.drawPath(body);
    p.setPen(QPen(QColor(0xB0, 0x88, 0x68), 1));
    // Ears, then the back of the head all in hair, its crown a little above
    // the middle.
    p.setBrush(kSkin.darker(105));
    // The ears are drawn before the head, so the head's ellipse hides their inner halves.
    p.drawEllipse(QPointF(r.left() + w * 0.02, c.y() + h * 0.05), w * 0.09, h * 0.12);
    p.drawEllipse(QPointF(r.right() - w * 0.02, c.y() + h * 0.05), w * 0.09, h * 0.12);
    p.setPen(QPen(kHair.darker(130), 1));
    p.setBrush(kHair);
    p.drawEllipse(r);
    p.setPen(QPen(kHair.lighter(150), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF crown(c.x() + w * 0.04, r.top() + h * 0.3);
    // Two arcs near the crown, open on different sides, suggest a swirl of hair.
    p.drawArc(QRectF(crown.x() - w * 0.1, crown.y() - h * 0.07, w * 0.2, h * 0.14), 30 * 16,
              250 * 16);
    p.drawArc(QRectF(crown.x() - w * 0.2, crown.y() - h * 0.12, w * 0.4, h * 0.3), 200 * 16,
              110 * 16);
    p.restore();
}

void DrawListenerTop(QPainter& p, QPointF centre, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xB0, 0x88, 0x68), 1));
    p.setBrush(kSkin.darker(105));
    // The ears and the nose are drawn before the head circle. Only the ears' outer halves show,
    // and the nose shows only from radius to its tip at 1.3 × radius.
    p.drawEllipse(centre + QPointF(-radius, 0), radius * 0.25, radius * 0.4);
    p.drawEllipse(centre + QPointF(radius, 0), radius * 0.25, radius * 0.4);
    QPolygonF nose;
    nose << centre + QPointF(-radius * 0.22, -radius * 0.9) << centre + QPointF(0, -radius * 1.3)
         << centre + QPointF(radius * 0.22, -radius * 0.9);
    p.setBrush(kSkin);
    p.drawPolygon(nose);
    p.setBrush(kHair);
    p.setPen(QPen(kHair.darker(130), 1));
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

void DrawMonitor(QPainter& p, const QRectF& r, bool builtIn) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The screen frame takes the top 80% of r. The stand's neck and its base, in the bottom 8%,
    // fill the rest.
    const QRectF screenFrame(r.left(), r.top(), r.width(), r.height() * 0.8);
    p.setPen(QPen(QColor(0x70, 0x78, 0x84), 1));
    p.setBrush(QColor(0xB8, 0xC0, 0xCA));
    p.drawRect(QRectF(r.center().x() - r.width() * 0.08, screenFrame.bottom(), r.width() * 0.16,
                      r.height() * 0.12));
    p.drawRoundedRect(QRectF(r.center().x() - r.width() * 0.25, r.bottom() - r.height() * 0.08,
                             r.width() * 0.5, r.height() * 0.08),
                      2, 2);
    p.setBrush(QColor(0xD8, 0xDD, 0xE3));
    p.drawRoundedRect(screenFrame, 4, 4);
    // The built-in version has wider side borders to make room for the grilles.
    const double border = r.width() * (builtIn ? 0.13 : 0.05);
    QRectF screen = screenFrame.adjusted(border, r.width() * 0.05, -border, -r.width() * 0.05);
    QLinearGradient g(screen.topLeft(), screen.bottomRight());
    g.setColorAt(0, QColor(0x3A, 0x6E, 0xA8));
    g.setColorAt(1, QColor(0x12, 0x2A, 0x4A));
    p.setBrush(g);
    p.drawRect(screen);
    if (builtIn) {
        // Speaker grilles down both sides of the frame.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x50, 0x58, 0x62));
        // Each row is 5 px apart and holds three dots in each side border, from 0.3 to 0.7 of the
        // border's width in.
        for (double y = screen.top() + 3; y < screen.bottom() - 2; y += 5)
            for (double x : {screenFrame.left() + border * 0.3, screen.right() + border * 0.3})
                for (int k = 0; k < 3; ++k)
                    p.drawEllipse(QPointF(x + k * border * 0.2, y), 1.1, 1.1);
    }
    p.restore();
}

void DrawSound3DStill(QPainter& p, QPoint at, bool internalSpeakers) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    DrawPanel(p, at);
    if (internalSpeakers) {
        // With built-in speakers only a larger monitor is drawn. Otherwise a smaller monitor is
        // flanked by two unlit, unlabelled speakers.
        DrawMonitor(p, QRectF(at.x() + 48, at.y() + 10, 100, 66), true);
    } else {
        DrawMonitor(p, QRectF(at.x() + 62, at.y() + 16, 72, 56), false);
        DrawSpeaker(p, QRectF(at.x() + 16, at.y() + 18, 30, 48), {}, false, 0, {});
        DrawSpeaker(p, QRectF(at.x() + 151, at.y() + 18, 30, 48), {}, false, 0, {});
    }
    // The lower half starts 80 px down, and the strip repeats it at 197 × 80.
    const QPoint lower = at + QPoint(0, 80);
    DrawLowerHalf(p, lower);
    // An arrow at the right end: the way the sound will go.
    const QPointF tip = PathPoint(lower, 1.0);
    p.setPen(QPen(kInk, 1.5));
    p.drawLine(tip, tip + QPointF(-6, -7));
    p.drawLine(tip, tip + QPointF(3, -9));
    p.restore();
}

void DrawSound3DFrame(QPainter& p, QPoint at, int frame) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The clip keeps drawing inside the 197 × 80 strip. The panel is placed 80 px higher, so only
    // its lower half, gradient included, appears as in the still picture.
    p.setClipRect(QRect(at, QSize(197, 80)));
    DrawPanel(p, at - QPoint(0, 80));
    DrawLowerHalf(p, at);
    // The sound on its way from left to right, with a fading trail.
    for (int k = 0; k <= frame; ++k) {
        // With kStripFrames 6, dot k sits at t = k / 5, so frame 5 reaches the right end. Earlier
        // dots fade; k = 2 has alpha 0.15 + 0.5 × 2 / 6 ≈ 0.32.
        const QPointF c = PathPoint(at, k / double(kStripFrames - 1));
        QColor colour = kGlow;
        colour.setAlphaF(k == frame ? 1.0 : 0.15 + 0.5 * k / kStripFrames);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(c, k == frame ? 7 : 4, k == frame ? 7 : 4);
    }
    const QPointF c = PathPoint(at, frame / double(kStripFrames - 1));
    const QPointF head(at.x() + 98.5, at.y() + 58);
    // Two arcs from the current dot point toward the listener's head, drawn at the same point as
    // in DrawLowerHalf.
    DrawWaves(p, c, AngleOf(Unit(c, head)), 8, 2, kGlow);
    p.restore();
}

} // namespace test_art

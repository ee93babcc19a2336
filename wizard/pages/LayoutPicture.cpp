/*
 * Draws, inside a given rectangle, a floor with a grid, a listener seen from above and, depending
 * on the hardware code, headphones or a ring of labelled speaker boxes. SpeakersOf turns the code
 * into a list of azimuths and labels; each speaker is placed on a circle around the listener,
 * joined to the listener by a dashed line and drawn by DrawBox rotated so that it faces the
 * centre.
 */
#include "LayoutPicture.h"

#include <QPainterPath>
#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979;

struct Speaker {
    double azimuth; // degrees, 0 ahead, clockwise
    const char* label;
    bool woofer = false;
};

// Code 0 and any code not listed get no speakers, so only the listener (and, for 0, the
// headphones) are drawn.
std::vector<Speaker> SpeakersOf(int hardware) {
    switch (hardware) {
    case 2:
        return {{-30, "L"}, {30, "R"}};
    case 4:
        return {{-45, "FL"}, {45, "FR"}, {-135, "RL"}, {135, "RR"}};
    case 5:
        return {{-30, "FL"}, {0, "C"}, {30, "FR"}, {-110, "RL"}, {110, "RR"}, {60, "LFE", true}};
    default:
        return {};
    }
}

// save/restore keeps the translation and rotation local to this box; rotating by the azimuth turns
// the cabinet towards the listener.
void DrawBox(QPainter& g, QPointF c, double angle, bool woofer) {
    g.save();
    g.translate(c);
    g.rotate(angle);
    const QRectF body = woofer ? QRectF(-13, -13, 26, 26) : QRectF(-10, -13, 20, 26);
    QLinearGradient wood(body.topLeft(), body.bottomRight());
    wood.setColorAt(0, QColor(0x5A, 0x5F, 0x6A));
    wood.setColorAt(1, QColor(0x2C, 0x30, 0x38));
    g.setPen(QPen(QColor(0x18, 0x1A, 0x20), 1));
    g.setBrush(wood);
    g.drawRoundedRect(body, 3, 3);
    g.setBrush(QColor(0x9A, 0xA4, 0xB4));
    // A woofer's cone is centred; other boxes have a smaller cone 3 px below the centre.
    g.drawEllipse(QPointF(0, woofer ? 0 : 3), woofer ? 8 : 6, woofer ? 8 : 6);
    g.restore();
}

} // namespace

void DrawSpeakerLayout(QPainter& g, const QRect& area, int hardware) {
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    // The room: a floor with a faint grid.
    g.setPen(QPen(QColor(0x9C, 0xAE, 0xC6), 1));
    g.setBrush(QColor(0xFA, 0xFC, 0xFF));
    // Shrunk by one pixel so the 1 px border stays inside the area.
    g.drawRoundedRect(area.adjusted(0, 0, -1, -1), 8, 8);
    g.setPen(QPen(QColor(0xE4, 0xEA, 0xF3), 1));
    // Grid lines every 20 px from the top-left corner, stopping short of the right and bottom
    // edges.
    for (int x = area.left() + 20; x < area.right(); x += 20)
        g.drawLine(x, area.top() + 4, x, area.bottom() - 4);
    for (int y = area.top() + 20; y < area.bottom(); y += 20)
        g.drawLine(area.left() + 4, y, area.right() - 4, y);

    const QPointF c = QRectF(area).center();
    // Circle radius for the speakers: 0.36 of the shorter side, e.g. 129.6 px for the 360 x 360
    // picture of the hardware page.
    const double r = std::min(area.width(), area.height()) * 0.36;
    // The listener from above: shoulders, head and nose (facing up).
    g.setPen(QPen(QColor(0x44, 0x55, 0x70), 1.5));
    g.setBrush(QColor(0x7F, 0x9C, 0xC8));
    g.drawEllipse(c + QPointF(0, 6), 24, 11);
    g.setBrush(QColor(0xF3, 0xD2, 0xB3));
    g.drawEllipse(c, 13, 14);
    g.drawEllipse(QRectF(c.x() - 3, c.y() - 18, 6, 6));

    if (hardware == 0) { // headphones over the head
        g.setPen(QPen(QColor(0x30, 0x30, 0x38), 4));
        g.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree, so 0 to 180*16 is the upper half of the
        // circle, the band over the head.
        g.drawArc(QRectF(c.x() - 17, c.y() - 17, 34, 34), 0, 180 * 16);
        g.setBrush(QColor(0x30, 0x30, 0x38));
        g.setPen(Qt::NoPen);
        g.drawRoundedRect(QRectF(c.x() - 22, c.y() - 8, 8, 18), 3, 3);
        g.drawRoundedRect(QRectF(c.x() + 14, c.y() - 8, 8, 18), 3, 3);
    }
    // Sound rings from each loudspeaker towards the listener.
    for (const Speaker& s : SpeakersOf(hardware)) {
        const double a = s.azimuth * kPi / 180;
        // Azimuth 0 points up (screen y decreases) and grows clockwise: at 30 degrees and r 129.6
        // the speaker stands 64.8 px right of and 112.2 px above the centre.
        const QPointF p(c.x() + r * std::sin(a), c.y() - r * std::cos(a));
        g.setPen(QPen(QColor(0x5C, 0x9E, 0xE0, 120), 1.5, Qt::DashLine));
        g.drawLine(p, c);
        DrawBox(g, p, s.azimuth, s.woofer);
        g.setPen(QColor(0x1B, 0x2A, 0x44));
        QFont font = g.font();
        font.setPixelSize(11);
        font.setBold(true);
        g.setFont(font);
        // The label sits 24 px further out along the same direction, shifted left 10 px and down 4
        // px, then centred in a 32 x 16 box.
        const QPointF label = p + QPointF(std::sin(a) * 24 - 10, -std::cos(a) * 24 + 4);
        g.drawText(QRectF(label.x() - 6, label.y() - 12, 32, 16), Qt::AlignCenter, s.label);
    }
    g.restore();
}

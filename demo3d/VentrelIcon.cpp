#include "VentrelIcon.h"

#include <QPainter>
#include <QPainterPath>

QImage PaintVentrelIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64 x 64 grid, scaled to the size asked for.
    p.scale(size / 64.0, size / 64.0);

    // Background: a rounded square, dark blue fading downwards.
    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0, QColor(52, 78, 128));
    sky.setColorAt(1, QColor(22, 32, 58));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);

    // Floor rings around the listener.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(120, 150, 200, 150), 1.5));
    p.drawEllipse(QPointF(26, 38), 20, 20);

    // The head from above: ears left and right, the nose ahead (up).
    const QColor skin(238, 196, 160), shade(196, 150, 118);
    p.setPen(QPen(shade, 1.2));
    p.setBrush(skin);
    p.drawEllipse(QPointF(13.5, 38), 3.5, 5.5);
    p.drawEllipse(QPointF(38.5, 38), 3.5, 5.5);
    QPainterPath nose;
    nose.moveTo(22.5, 28);
    nose.lineTo(26, 21.5);
    nose.lineTo(29.5, 28);
    nose.closeSubpath();
    p.drawPath(nose);
    p.drawEllipse(QPointF(26, 38), 11, 12);

    // Waves from the source to the right ear.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const double r = 7 + 5.5 * i;
        p.setPen(QPen(QColor(255, 214, 90, 230 - 50 * i), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(52 - r, 14 - r, 2 * r, 2 * r), 195 * 16, 60 * 16);
    }

    // The source: a red ball with a highlight.
    QRadialGradient ball(QPointF(50, 12), 8);
    ball.setColorAt(0, QColor(255, 150, 140));
    ball.setColorAt(0.5, QColor(225, 30, 30));
    ball.setColorAt(1, QColor(140, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(ball);
    p.drawEllipse(QPointF(52, 14), 6.5, 6.5);
    return image;
}

QIcon VentrelIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(PaintVentrelIcon(size)));
    return icon;
}

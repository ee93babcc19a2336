// Paints the programs' desktop icons with Qt and writes them as PNG files
// NAME.png into OUTPUT-FOLDER/SIZExSIZE/ for each size given, and as scalable
// SVG files OUTPUT-FOLDER/scalable/NAME.svg:
//   orvane   a head between two loudspeakers (the set-up wizard)
//   ventrel  a head with a sound source circling it (the 3D demo)
//   pellam   a keyboard under a rising wave (the instrument's host)
//
//   make_icons OUTPUT-FOLDER SIZE...
#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Rounded tile every icon sits on, 1/16 of the size from the edges.
void Tile(QPainter& p, const QColor& top, const QColor& bottom) {
    QLinearGradient g(0, 0, 0, 256);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(bottom.darker(140), 3));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(16, 16, 224, 224), 40, 40);
}

// A listener seen from above, nose up.
void Head(QPainter& p, QPointF c, double r) {
    const QColor skin(236, 196, 160), outline(120, 82, 58);
    p.setPen(QPen(outline, r * 0.08));
    p.setBrush(skin.darker(110));
    p.drawEllipse(QPointF(c.x() - r, c.y()), r * 0.25, r * 0.42);
    p.drawEllipse(QPointF(c.x() + r, c.y()), r * 0.25, r * 0.42);
    QRadialGradient face(c + QPointF(-r * 0.2, -r * 0.2), r * 1.2);
    face.setColorAt(0, skin.lighter(112));
    face.setColorAt(1, skin.darker(106));
    p.setBrush(face);
    p.drawEllipse(c, r, r);
    p.drawEllipse(QPointF(c.x(), c.y() - r), r * 0.22, r * 0.2);
}

void Speaker(QPainter& p, QPointF c, double angle) {
    p.save();
    p.translate(c);
    p.rotate(angle);
    p.setPen(QPen(QColor(30, 34, 44), 4));
    p.setBrush(QColor(62, 68, 84));
    p.drawRoundedRect(QRectF(-22, -30, 44, 60), 6, 6);
    p.setBrush(QColor(150, 160, 180));
    p.drawEllipse(QPointF(0, 8), 13, 13);
    p.drawEllipse(QPointF(0, -17), 6, 6);
    p.restore();
}

void Orvane(QPainter& p) {
    Tile(p, QColor(96, 156, 224), QColor(34, 78, 150));
    p.setPen(QPen(QColor(255, 255, 255, 150), 5, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(70, 80), QPointF(128, 160));
    p.drawLine(QPointF(186, 80), QPointF(128, 160));
    Speaker(p, QPointF(70, 78), -30);
    Speaker(p, QPointF(186, 78), 30);
    Head(p, QPointF(128, 172), 32);
}

void Ventrel(QPainter& p) {
    Tile(p, QColor(60, 60, 90), QColor(18, 18, 40));
    const QPointF c(128, 136);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QColor(120, 200, 255, 200 - 60 * i), 5));
        p.drawEllipse(c, 52.0 + 20 * i, 40.0 + 16 * i);
    }
    Head(p, c, 30);
    // The moving source: a red point on the outer path with a trail.
    for (int i = 0; i < 6; ++i) {
        const double a = (-40 - 14 * i) * M_PI / 180.0;
        const QPointF s(c.x() + 92 * std::cos(a), c.y() + 72 * std::sin(a));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 60, 50, 255 - 40 * i));
        p.drawEllipse(s, 15.0 - 2 * i, 15.0 - 2 * i);
    }
}

void Pellam(QPainter& p) {
    Tile(p, QColor(230, 150, 70), QColor(150, 66, 20));
    // Keys: seven white, five black.
    const QRectF keys(40, 142, 176, 74);
    p.setPen(QPen(QColor(40, 30, 20), 3));
    for (int i = 0; i < 7; ++i) {
        p.setBrush(QColor(250, 248, 240));
        p.drawRect(QRectF(keys.left() + i * keys.width() / 7, keys.top(), keys.width() / 7,
                          keys.height()));
    }
    p.setBrush(QColor(30, 26, 24));
    for (int i : {0, 1, 3, 4, 5}) {
        const double x = keys.left() + (i + 1) * keys.width() / 7 - 9;
        p.drawRect(QRectF(x, keys.top(), 18, keys.height() * 0.6));
    }
    // A wave with a rising envelope above the keys.
    QPainterPath wave;
    for (int x = 0; x <= 176; ++x) {
        const double y = 96 - (8 + x * 0.18) * std::sin(x * 0.16);
        if (x == 0)
            wave.moveTo(40 + x, y);
        else
            wave.lineTo(40 + x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255), 7, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
}

bool Write(const QDir& dir, const char* name, int size,
           const std::function<void(QPainter&)>& draw) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 256.0, size / 256.0);
        draw(p);
    }
    const QString sub = QString("%1x%1").arg(size);
    if (!dir.mkpath(sub) || !image.save(dir.filePath(sub + "/" + name + ".png"), "PNG")) {
        std::fprintf(stderr, "make_icons: cannot write %s/%s.png\n", qPrintable(dir.filePath(sub)),
                     name);
        return false;
    }
    return true;
}

// The same painting as vector graphics on a 256 x 256 canvas.
bool WriteSvg(const QDir& dir, const char* name, const std::function<void(QPainter&)>& draw) {
    if (!dir.mkpath("scalable")) return false;
    const QString path = dir.filePath(QString("scalable/") + name + ".svg");
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(256, 256));
    svg.setViewBox(QRect(0, 0, 256, 256));
    svg.setTitle(name);
    QPainter p;
    if (!p.begin(&svg)) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return p.end();
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("usage: make_icons OUTPUT-FOLDER SIZE...\n");
        return 0;
    }
    if (argc < 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make_icons OUTPUT-FOLDER SIZE...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 1024) {
            std::fprintf(stderr, "make_icons: bad size %s\n", argv[i]);
            return 2;
        }
        ok = Write(dir, "orvane", size, Orvane) && ok;
        ok = Write(dir, "ventrel", size, Ventrel) && ok;
        ok = Write(dir, "pellam", size, Pellam) && ok;
    }
    ok = WriteSvg(dir, "orvane", Orvane) && ok;
    ok = WriteSvg(dir, "ventrel", Ventrel) && ok;
    ok = WriteSvg(dir, "pellam", Pellam) && ok;
    return ok ? 0 : 1;
}

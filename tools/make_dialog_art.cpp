// Draws the pictures of the filter dialogs and the skinned windows with Qt
// and writes them as PNG files into the folder given on the command line:
//   sound_image.png    top view of the listener (240 x 240, the view's size)
//   sound_genesis.png  source marker (13 x 13, black is transparent)
//   image_dialog.png   background of the placement dialog
//   image_title.png    title picture of the placement dialog
//   button_*.png       skinned button faces (pure blue is cut out)
#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

constexpr int kView = 240;  // top view size in pixels, matching the dialog template
constexpr int kMarker = 13; // source marker size in pixels
const QColor kInk(40, 52, 70);
const QColor kSkinBlue(0, 0, 255); // cut out of skinned windows

bool Save(const QImage& image, const QDir& dir, const char* name) {
    if (image.save(dir.filePath(name), "PNG")) return true;
    std::fprintf(stderr, "make_dialog_art: cannot write %s\n", qPrintable(dir.filePath(name)));
    return false;
}

// Listener seen from above, nose toward the bottom of the view (the front),
// with distance rings every 40 pixels and the four directions labelled.
QImage ListenerView() {
    QImage img(kView, kView, QImage::Format_RGB32);
    img.fill(QColor(246, 248, 251));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(kView / 2.0, kView / 2.0);
    p.setPen(QPen(QColor(214, 221, 232), 1));
    for (int r = 40; r < kView / 2; r += 40)
        p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(200, 208, 222), 1, Qt::DashLine));
    p.drawLine(QPointF(c.x(), 15), QPointF(c.x(), kView - 15));
    p.drawLine(QPointF(15, c.y()), QPointF(kView - 15, c.y()));

    QFont font("DejaVu Sans");
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(QColor(120, 132, 150));
    p.drawText(QRectF(0, kView - 14, kView, 12), Qt::AlignCenter, "FRONT");
    p.drawText(QRectF(0, 2, kView, 12), Qt::AlignCenter, "BACK");
    p.drawText(QRectF(3, c.y() - 16, 12, 12), Qt::AlignCenter, "L");
    p.drawText(QRectF(kView - 15, c.y() - 16, 12, 12), Qt::AlignCenter, "R");

    // Ears, then the head over them, then the nose toward the front.
    const QColor skin(236, 196, 160), outline(150, 105, 75);
    p.setPen(QPen(outline, 1.2));
    p.setBrush(skin.darker(108));
    p.drawEllipse(QPointF(c.x() - 19, c.y()), 4.5, 8);
    p.drawEllipse(QPointF(c.x() + 19, c.y()), 4.5, 8);
    QRadialGradient face(c + QPointF(-4, 4), 22);
    face.setColorAt(0, skin.lighter(110));
    face.setColorAt(1, skin);
    p.setBrush(face);
    p.drawEllipse(c, 17, 18);
    QPainterPath nose;
    nose.moveTo(c + QPointF(-5, 16));
    nose.quadTo(c + QPointF(0, 28), c + QPointF(5, 16));
    p.drawPath(nose);
    // Hair at the back of the head.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(92, 64, 48));
    p.drawChord(QRectF(c.x() - 17, c.y() - 18, 34, 36), 20 * 16, 140 * 16);
    return img;
}

// Red ball on black; black is left out when the marker is drawn.
QImage SourceMarker() {
    QImage img(kMarker, kMarker, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false); // no dark fringe blended into the black
    QRadialGradient ball(QPointF(4.5, 4.5), 8);
    ball.setColorAt(0, QColor(255, 150, 140));
    ball.setColorAt(1, QColor(210, 20, 20));
    p.setPen(QPen(QColor(140, 10, 10), 1));
    p.setBrush(ball);
    p.drawEllipse(QRect(1, 1, kMarker - 3, kMarker - 3));
    return img;
}

QImage DialogBackground() {
    QImage img(440, 600, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, img.height());
    g.setColorAt(0, QColor(232, 237, 244));
    g.setColorAt(1, QColor(214, 222, 233));
    p.fillRect(img.rect(), g);
    return img;
}

QImage Title() {
    QImage img(150, 34, QImage::Format_RGB32);
    img.fill(QColor(40, 52, 70));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 120, 100), 2));
    for (int r = 5; r <= 13; r += 4)
        p.drawArc(QRectF(17 - r, 17 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    p.setBrush(QColor(255, 90, 80));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(14, 17), 3, 3);
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(36, 0, 112, 34), Qt::AlignVCenter, "Sound Image");
    return img;
}

// A rounded button face whose corners are pure blue, so a skinned window
// built from it has rounded corners.
QImage ButtonFace(const QColor& top, const QColor& bottom, const QColor& text) {
    QImage img(96, 28, QImage::Format_RGB32);
    img.fill(kSkinBlue);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false); // edges stay exactly blue or not
    QLinearGradient g(0, 0, 0, img.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(QPen(kInk, 1));
    p.drawRoundedRect(QRect(0, 0, img.width() - 1, img.height() - 1), 8, 8);
    p.setPen(text);
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    p.setFont(font);
    p.drawText(img.rect(), Qt::AlignCenter, "Button");
    return img;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_dialog_art OUTPUT-FOLDER\n");
        return 2;
    }
    // Painting to images needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "make_dialog_art: cannot make %s\n", argv[1]);
        return 1;
    }
    bool ok = Save(ListenerView(), dir, "sound_image.png");
    ok = Save(SourceMarker(), dir, "sound_genesis.png") && ok;
    ok = Save(DialogBackground(), dir, "image_dialog.png") && ok;
    ok = Save(Title(), dir, "image_title.png") && ok;
    ok = Save(ButtonFace(QColor(250, 252, 255), QColor(205, 215, 230), kInk), dir,
              "button_normal.png") &&
         ok;
    ok = Save(ButtonFace(QColor(255, 248, 225), QColor(250, 210, 140), kInk), dir,
              "button_hover.png") &&
         ok;
    ok = Save(ButtonFace(QColor(180, 195, 215), QColor(225, 232, 242), kInk), dir,
              "button_pressed.png") &&
         ok;
    ok = Save(ButtonFace(QColor(228, 230, 234), QColor(212, 215, 220), QColor(150, 155, 165)), dir,
              "button_disabled.png") &&
         ok;
    return ok ? 0 : 1;
}

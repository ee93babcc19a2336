/*
 * Draws every picture the skinned windows use at run time, with no image files: the window and
 * balloon backgrounds, button faces in four states, the cursor and the icon, plus the fixed
 * rectangles where the page and the buttons sit. Window and balloon pictures start filled with
 * pure blue and paint their shape over it without antialiasing, so every pixel is either blue,
 * outside the window, or part of the face. A button face pairs a glyph from DrawGlyph with the
 * caption CaptionOf gives for the same control number.
 */
#include "SkinArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

#include "Resources.h"

namespace orvane {
namespace {

const QColor kCut(0, 0, 255); // pure blue: not part of the window

// The outline is drawn without antialiasing so that no blended edge pixels
// (neither blue nor the face colour) end up in the window shape.
void FillShape(QPainter& g, const QPainterPath& shape, const QBrush& brush) {
    g.save();
    g.setRenderHint(QPainter::Antialiasing, false);
    g.fillPath(shape, brush);
    g.restore();
}

void DrawGlyph(QPainter& g, int controlId, const QRectF& box, const QColor& colour) {
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(colour);
    const QPointF c = box.center();
    // Glyphs scale with the box: r is half its height, and each shape stays within about r of the
    // centre.
    const double r = box.height() / 2;
    QPainterPath p;
    switch (controlId) {
    case IDC_BACK:
        // Back is a left-pointing triangle, the mirror image of the one for Next, Start and Play
        // below.
        p.moveTo(c + QPointF(r * 0.6, -r));
        p.lineTo(c + QPointF(-r * 0.7, 0));
        p.lineTo(c + QPointF(r * 0.6, r));
        p.closeSubpath();
        g.drawPath(p);
        break;
    case IDC_NEXT:
    case IDC_START:
    case IDC_PLAY:
        p.moveTo(c + QPointF(-r * 0.6, -r));
        p.lineTo(c + QPointF(r * 0.7, 0));
        p.lineTo(c + QPointF(-r * 0.6, r));
        p.closeSubpath();
        g.drawPath(p);
        break;
    case IDC_FINISH:
        g.setBrush(Qt::NoBrush);
        p.moveTo(c + QPointF(-r, 0));
        p.lineTo(c + QPointF(-r * 0.3, r * 0.7));
        p.lineTo(c + QPointF(r, -r * 0.8));
        g.drawPath(p);
        break;
    case IDC_CANCEL:
    case IDC_CLOSE:
        g.drawLine(c + QPointF(-r * 0.8, -r * 0.8), c + QPointF(r * 0.8, r * 0.8));
        g.drawLine(c + QPointF(-r * 0.8, r * 0.8), c + QPointF(r * 0.8, -r * 0.8));
        break;
    case IDC_OPEN: // a folder
        g.setPen(Qt::NoPen);
        // The folder's tab, above its body.
        g.drawRect(QRectF(c.x() - r, c.y() - r * 0.6, r * 0.9, r * 0.4));
        g.drawRect(QRectF(c.x() - r, c.y() - r * 0.3, r * 2, r * 1.2));
        break;
    case IDC_STOP:
        g.setPen(Qt::NoPen);
        g.drawRect(QRectF(c.x() - r * 0.8, c.y() - r * 0.8, r * 1.6, r * 1.6));
        break;
    default:
        break;
    }
    g.restore();
}

// Sound waves spreading from a point: the motif of the skins.
void DrawWaves(QPainter& g, QPointF c, int rings, double step, QColor colour) {
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(Qt::NoBrush);
    for (int i = 1; i <= rings; ++i) {
        // Rings fade outwards: ring 1 has alpha 78, ring 5 has 30, and from ring 7 on the floor of
        // 10 applies.
        colour.setAlpha(std::max(10, 90 - i * 12));
        g.setPen(QPen(colour, 2));
        // Radii grow by step each ring: with step 34, ring 9 reaches 306.
        g.drawEllipse(c, i * step, i * step);
    }
    g.restore();
}

} // namespace

const char* CaptionOf(int controlId) {
    switch (controlId) {
    case IDC_BACK:
        return "&Back";
    case IDC_NEXT:
        return "&Next";
    case IDC_FINISH:
        return "&Finish";
    case IDC_CANCEL:
        return "&Cancel";
    case IDC_OPEN:
        return "&Open";
    case IDC_PLAY:
        return "Play";
    case IDC_STOP:
        return "Stop";
    case IDC_START:
        return "&Start";
    case IDC_CLOSE:
        return "&Close";
    default:
        // Unknown ids get an empty caption, and DrawGlyph draws nothing for them either, so such a
        // button shows a bare face.
        return "";
    }
}

QRect PageArea() {
    // Fixed in skin coordinates: 440 by 600 from (190, 62), the same rows the side column in
    // SkinPicture covers.
    return QRect(190, 62, 440, 600);
}

QRect NavigationButton(int index) {
    constexpr int w = 100, gap = 8;
    // Four buttons 100 wide with 8-pixel gaps, ending 20 pixels from the right edge: the row
    // starts at kSkinWidth - 444, and index 2 starts 216 pixels further right.
    const int left = kSkinWidth - 20 - 4 * w - 3 * gap;
    return QRect(left + index * (w + gap), 678, w, 34);
}

QRect SoundButton(int index) {
    // Stacked in the side column 46 pixels apart: index 0 at y 500, index 1 at 546.
    return QRect(28, 500 + index * 46, 140, 36);
}

QPixmap SkinPicture() {
    QImage img(kSkinWidth, kSkinHeight, QImage::Format_RGB32);
    // Whatever stays blue after drawing is not part of the window.
    img.fill(kCut);
    QPainter g(&img);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, kSkinWidth, kSkinHeight), 26, 26);
    QLinearGradient body(0, 0, 0, kSkinHeight);
    body.setColorAt(0, QColor(0x14, 0x2B, 0x4E));
    body.setColorAt(1, QColor(0x1D, 0x4C, 0x7C));
    FillShape(g, outline, body);
    // The clip keeps the wave rings, which run past the rounded corners, off the blue cut area.
    g.setClipPath(outline);
    DrawWaves(g, QPointF(60, kSkinHeight - 40), 9, 34, QColor(0x8F, 0xC8, 0xFF));
    DrawWaves(g, QPointF(kSkinWidth - 30, 30), 5, 26, QColor(0x8F, 0xC8, 0xFF));

    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    // Title band.
    g.setPen(Qt::white);
    QFont title("Sans");
    title.setPixelSize(28);
    title.setBold(true);
    g.setFont(title);
    g.drawText(QRect(26, 10, 300, 40), Qt::AlignLeft | Qt::AlignVCenter, "Orvane");
    QFont sub("Sans");
    sub.setPixelSize(14);
    g.setFont(sub);
    g.setPen(QColor(0xB8, 0xD8, 0xF8));
    g.drawText(QRect(160, 16, 300, 34), Qt::AlignLeft | Qt::AlignVCenter, "3D Sound Setup Wizard");
    // Side column and the frame round the page area.
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(255, 255, 255, 28));
    // The side column spans the same rows as the page area.
    g.drawRoundedRect(QRectF(14, 62, 166, 600), 12, 12);
    g.setBrush(QColor(255, 255, 255, 60));
    g.drawRoundedRect(QRectF(PageArea()).adjusted(-4, -4, 4, 4), 6, 6);
    g.setPen(QPen(QColor(255, 255, 255, 50), 1));
    // A rule just above the navigation buttons, which start at y 678.
    g.drawLine(20, 670, kSkinWidth - 20, 670);
    return QPixmap::fromImage(img);
}

QPixmap ButtonPicture(int controlId, ButtonFace face, QSize size) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    // Finish alone is drawn green, in every state but Disabled, which is grey for all buttons.
    const bool finish = controlId == IDC_FINISH;
    QColor top, bottom, text = Qt::white, rim(0x0E, 0x2A, 0x4E);
    switch (face) {
    case ButtonFace::Normal:
        top = finish ? QColor(0x3F, 0xA6, 0x5A) : QColor(0x33, 0x74, 0xBE);
        bottom = finish ? QColor(0x23, 0x7A, 0x3C) : QColor(0x1D, 0x4F, 0x8C);
        break;
    case ButtonFace::Hover:
        top = finish ? QColor(0x5C, 0xC8, 0x78) : QColor(0x55, 0x98, 0xE4);
        bottom = finish ? QColor(0x31, 0x96, 0x4E) : QColor(0x2C, 0x68, 0xAE);
        rim = QColor(0xA8, 0xD8, 0xFF);
        break;
    case ButtonFace::Pressed:
        top = finish ? QColor(0x1C, 0x63, 0x30) : QColor(0x16, 0x3C, 0x6C);
        bottom = finish ? QColor(0x2E, 0x85, 0x47) : QColor(0x25, 0x5A, 0x98);
        break;
    case ButtonFace::Disabled:
        top = QColor(0x8E, 0x98, 0xA6);
        bottom = QColor(0x6E, 0x77, 0x84);
        text = QColor(0xCC, 0xD1, 0xD8);
        rim = QColor(0x55, 0x5C, 0x66);
        break;
    }
    // A pressed face shifts one pixel right and down so the button looks pushed in.
    const QPointF shift = face == ButtonFace::Pressed ? QPointF(1, 1) : QPointF(0, 0);
    // The half-pixel offset puts the 1-pixel rim on whole pixels, and the 2 pixels taken off leave
    // room for the shift: a 100 by 34 button gets a 98 by 32 face.
    const QRectF r = QRectF(0.5, 0.5, size.width() - 2, size.height() - 2).translated(shift);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    g.setPen(QPen(rim, face == ButtonFace::Hover ? 2 : 1));
    g.setBrush(fill);
    // A corner radius of half the height gives fully rounded ends.
    g.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // For a 34-pixel button the face is 32 high, so glyph is 7.68 and the glyph box about 15.4
    // square, starting 16 pixels in.
    const double glyph = r.height() * 0.24;
    DrawGlyph(g, controlId, QRectF(r.left() + 16, r.center().y() - glyph, 2 * glyph, 2 * glyph),
              text);
    QFont font("Sans");
    // With a 32-pixel face, int(13.44) gives 13-pixel text.
    font.setPixelSize(int(r.height() * 0.42));
    font.setBold(true);
    g.setFont(font);
    g.setPen(text);
    // The caption is centred in what is left right of the glyph; TextShowMnemonic turns a
    // caption's '&' into an underline under the next letter.
    g.drawText(r.adjusted(14 + 2 * glyph, 0, -6, 0), Qt::AlignCenter | Qt::TextShowMnemonic,
               CaptionOf(controlId));
    return pm;
}

QString BalloonText(int id) {
    switch (id) {
    // Each text's first line is the heading and the rest the body, which BalloonPicture draws
    // separately.
    case 294:
        return "Step 1: Volume\nRaise the master and wave volume and make sure neither is muted.";
    case 295:
        return "Step 2: Hardware\nHow do you listen? Headphones, or two, four or 5.1 speakers?";
    case 296:
        return "Headphones\nThe left sound must come from the left ear, the right from the "
               "right.";
    case 297:
        return "Headphones\nSides swapped? Turn the headphones round and listen again.";
    case 298:
        return "Two speakers\nNext, tell me how your speakers are built.";
    case 299:
        return "Speaker mode\nSeparate boxes or speakers built into the monitor? Pick the size.";
    case 300:
        return "Internal speakers\nThey stand close together; I widen the sound for them.";
    case 301:
        return "Left and right\nPoint at a speaker: its word must come from that speaker "
               "only.";
    case 302:
        return "Left and right\nSides swapped? Exchange the two speaker cables.";
    case 303:
        return "Your position\nSet where the speakers stand and where you sit.";
    case 304:
        return "Your position\nThe crosstalk filter is built from these distances.";
    case 305:
        return "3D test\nPress Test and listen: the sound should move from your left to your "
               "right.";
    case 306:
        return "5.1 channels\nPlace the speakers as shown, then point at each one to hear "
               "it.";
    case 307:
        return "4 channels\nPlace the four speakers as shown, then point at each one to "
               "hear it.";
    case 308:
        return "Last step\nOpen a WAV file, place the sound around you and press Play.";
    default:
        // Other ids get an empty text, so their balloon shows no words.
        return {};
    }
}

QPixmap BalloonPicture(int id) {
    constexpr int w = 236, h = 132;
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kCut);
    QPainter g(&img);
    // The bubble with its tail pointing down and right, towards the character.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2, 2, w - 4, 100), 16, 16);
    QPainterPath tail;
    tail.moveTo(150, 96);
    tail.lineTo(196, 128);
    tail.lineTo(176, 96);
    tail.closeSubpath();
    const QPainterPath shape = bubble.united(tail);
    FillShape(g, shape, QColor(0x8A, 0x6D, 0x1E));
    // Inset by two pixels for the rim.
    QPainterPath inner;
    // The paper is inset two pixels inside the brown shape, which leaves a rim.
    inner.addRoundedRect(QRectF(4, 4, w - 8, 96), 14, 14);
    QPainterPath innerTail;
    innerTail.moveTo(154, 96);
    innerTail.lineTo(192, 123);
    innerTail.lineTo(173, 96);
    innerTail.closeSubpath();
    QLinearGradient paper(0, 0, 0, 100);
    paper.setColorAt(0, QColor(0xFF, 0xFE, 0xF2));
    paper.setColorAt(1, QColor(0xFF, 0xF3, 0xC8));
    FillShape(g, inner.united(innerTail), paper);

    g.setRenderHint(QPainter::TextAntialiasing);
    const QString text = BalloonText(id);
    // Without a newline split is -1: QString::left then returns the whole text and mid(0) repeats
    // it as the body.
    const int split = text.indexOf('\n');
    QFont head("Sans");
    head.setPixelSize(13);
    head.setBold(true);
    g.setFont(head);
    g.setPen(QColor(0x1A, 0x57, 0x88));
    g.drawText(QRect(14, 10, w - 28, 18), Qt::AlignLeft | Qt::AlignVCenter, text.left(split));
    QFont body("Sans");
    body.setPixelSize(12);
    g.setFont(body);
    g.setPen(QColor(0x30, 0x30, 0x30));
    g.drawText(QRect(14, 30, w - 28, 66), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               text.mid(split + 1));
    return QPixmap::fromImage(img);
}

QCursor SheetCursor() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 22);
    // The arrow's tip is at (1, 1), the hotspot given to QCursor below.
    arrow.lineTo(6.5, 17);
    arrow.lineTo(10.5, 26);
    arrow.lineTo(14, 24.5);
    arrow.lineTo(10, 16);
    arrow.lineTo(17, 16);
    arrow.closeSubpath();
    g.setPen(QPen(Qt::white, 1.5));
    g.setBrush(QColor(0x1D, 0x4F, 0x8C));
    g.drawPath(arrow);
    // A small sound wave beside the arrow.
    g.setBrush(Qt::NoBrush);
    g.setPen(QPen(QColor(0x33, 0x99, 0xFF), 1.5));
    // Angles are in sixteenths of a degree: each arc runs from -60 to +60 degrees, opening to the
    // right.
    g.drawArc(QRectF(14, 2, 10, 10), -60 * 16, 120 * 16);
    g.drawArc(QRectF(12, 0, 16, 14), -60 * 16, 120 * 16);
    return QCursor(pm, 1, 1);
}

QPixmap IconPicture(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64-unit grid and scaled, so a size of 128 doubles every coordinate.
    g.scale(size / 64.0, size / 64.0);
    QLinearGradient bg(0, 0, 0, 64);
    bg.setColorAt(0, QColor(0x33, 0x74, 0xBE));
    bg.setColorAt(1, QColor(0x14, 0x2B, 0x4E));
    g.setPen(Qt::NoPen);
    g.setBrush(bg);
    g.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    g.setBrush(QColor(0xF3, 0xD2, 0xB3));
    g.drawEllipse(QPointF(32, 34), 11, 12);
    // A step of 11 gives rings of radius 11, 22 and 33 around the face's centre.
    DrawWaves(g, QPointF(32, 34), 3, 7 + 4, QColor(0xC8, 0xE6, 0xFF));
    return pm;
}

} // namespace orvane

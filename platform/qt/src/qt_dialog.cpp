/*
 * Gives Qt widgets integer control ids, stored in a dynamic property, so code can find any
 * descendant of a dialog by id. It also provides placement and shape helpers for top-level
 * windows. PlaceAtCursor moves a window to the cursor and uses PlaceInsideScreen to pull it back
 * until its frame ends inside the primary screen. DialogUnitsToPixels scales template units by the
 * font's average letter width and line height. RegionFromBitmap turns every pixel not equal to one
 * key colour into a mask region, and SkinnedDialog uses that mask on a frameless window painted
 * from its pixmap.
 */
#include "platform/qt/qt_dialog.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVariant>

namespace platform::qt {
namespace {
constexpr const char* kIdProperty = "dlgCtrlId";
} // namespace

void SetDlgCtrlID(QWidget* control, int id) {
    control->setProperty(kIdProperty, id);
}

int GetDlgCtrlID(const QWidget* control) {
    return control ? control->property(kIdProperty).toInt() : 0;
}

QWidget* GetDlgItem(const QWidget* dialog, int id) {
    if (!dialog) return nullptr;
    // findChildren walks all descendants, not only direct children, and the first match wins. A
    // widget without the property reads as id 0, so a search for 0 matches any untagged widget.
    for (QWidget* child : dialog->findChildren<QWidget*>())
        if (child->property(kIdProperty).toInt() == id) return child;
    return nullptr;
}

QPoint PlaceInsideScreen(QPoint topLeft, QSize size, const QRect& screen) {
    // Only overshoot past the right and bottom edges is measured. For example, x 900 with width
    // 200 on a 1024-wide screen overshoots by 76, so x becomes 824. A position left of or above
    // the screen is kept as it is.
    const int overX = topLeft.x() + size.width() - (screen.x() + screen.width());
    const int overY = topLeft.y() + size.height() - (screen.y() + screen.height());
    if (overX > 0) topLeft.rx() -= overX;
    if (overY > 0) topLeft.ry() -= overY;
    return topLeft;
}

void PlaceAtCursor(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The frame counts as part of the window when it reaches past the edge.
    const QSize frame = window->frameGeometry().size().expandedTo(window->size());
    window->move(PlaceInsideScreen(QCursor::pos(), frame, screen->geometry()));
}

QRect DialogUnitsToPixels(const QWidget* widget, const QRect& units) {
    const QFontMetrics fm(widget->font());
    // Average letter width, rounded as the template engine does: (w / 26 + 1) / 2.
    const int w = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = std::max(1, (w / 26 + 1) / 2);
    const int baseY = std::max(1, fm.height());
    // Horizontal units are quarters of the average width and vertical units are eighths of the
    // height, with integer division truncating. For example, 10 units at baseX 6 gives 15 pixels.
    auto x = [&](int u) { return u * baseX / 4; };
    auto y = [&](int u) { return u * baseY / 8; };
    return QRect(x(units.x()), y(units.y()), x(units.width()), y(units.height()));
}

QRegion RegionFromBitmap(const QImage& image, unsigned transparent) {
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    // Only the RGB bits of the key are compared. Forcing the top byte to 0xFF matches how RGB32
    // pixels read back.
    const QRgb cut = transparent | 0xFF000000u;
    QRegion region;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        QRegion row;
        int x = 0;
        while (x < img.width()) {
            while (x < img.width() && line[x] == cut)
                ++x;
            const int start = x;
            while (x < img.width() && line[x] != cut)
                ++x;
            if (x > start) row += QRect(start, y, x - start, 1);
        }
        region += row;
    }
    return region;
}

SkinnedDialog::SkinnedDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::FramelessWindowHint);
}

void SkinnedDialog::SetSkin(const QPixmap& bitmap) {
    m_skin = bitmap;
    // Both the size and the mask follow the bitmap, so each new skin reshapes the window.
    setFixedSize(bitmap.size());
    setMask(RegionFromBitmap(bitmap.toImage()));
    update();
}

void SkinnedDialog::paintEvent(QPaintEvent* event) {
    if (m_skin.isNull()) return QDialog::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_skin);
}

} // namespace platform::qt

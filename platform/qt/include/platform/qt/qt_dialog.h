#pragma once
// Helpers for dialogs built from templates: controls found by their numeric
// id, placement at the mouse cursor inside the screen, dialog units, and
// windows shaped by a bitmap (skins).
#include <QDialog>
#include <QPixmap>
#include <QRegion>

namespace platform::qt {

// Standard button ids of templates.
constexpr int IDC_OK = 1;
constexpr int IDC_CANCEL = 2;

// Gives a control its template id.
void SetDlgCtrlID(QWidget* control, int id);
// The template id of a control, 0 when it has none.
int GetDlgCtrlID(const QWidget* control);
// The descendant of dialog with that id, or null.
QWidget* GetDlgItem(const QWidget* dialog, int id);
template <class T> T* GetDlgItemAs(const QWidget* dialog, int id) {
    return qobject_cast<T*>(GetDlgItem(dialog, id));
}

// Top-left corner for a window of the given size opened at topLeft: moved
// left and up by exactly what would reach past the right and bottom edges of
// screen.
QPoint PlaceInsideScreen(QPoint topLeft, QSize size, const QRect& screen);
// Moves a top-level window so that its top-left corner is at the mouse
// cursor, pushed back inside the primary screen.
void PlaceAtCursor(QWidget* window);

// Dialog units to pixels with the widget's font: x units are a quarter of
// the average width of the letters, y units an eighth of the line height.
QRect DialogUnitsToPixels(const QWidget* widget, const QRect& units);

// Pure blue (red 0, green 0, blue 255) marks the pixels cut out of a skin.
constexpr unsigned kSkinTransparent = 0xFF0000FFu; // as QRgb (alpha, red, green, blue)

// The region of every pixel of image that is not exactly the transparent colour.
QRegion RegionFromBitmap(const QImage& image, unsigned transparent = kSkinTransparent);

// A frameless dialog shaped by its background bitmap: the bitmap is drawn as
// the background and its pure-blue pixels are cut out of the window.
class SkinnedDialog : public QDialog {
    Q_OBJECT
public:
    explicit SkinnedDialog(QWidget* parent = nullptr);
    // Sizes the dialog to the bitmap, sets the background and the window shape.
    void SetSkin(const QPixmap& bitmap);
    const QPixmap& Skin() const { return m_skin; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_skin;
};

} // namespace platform::qt

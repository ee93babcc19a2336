/*
 * Implements a button whose face is one of four pictures, chosen by its enabled flag and its
 * current face; when a picture id was given, all four are repainted at the new size on every
 * resize. Enter and move events inside the shape set the hover face and start two timers. One is a
 * repeating leave check that puts the normal face back once the pointer has gone. The other is a
 * single-shot timer that shows the tooltip. A left press inside the shape sets the pressed face,
 * and the release clicks only when it lands inside again. Mouse, Space/Return and the mnemonic
 * shortcut all go through Click, which calls onClick only while the button is enabled.
 */
#include "SkinButton.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolTip>

#include "platform/qt/qt_dialog.h"

using orvane::ButtonFace;

CSkinButton::CSkinButton(int id, QWidget* parent) : QWidget(parent), m_nId(id) {
    platform::qt::SetDlgCtrlID(this, id);
    // Without tracking, move events arrive only while a mouse button is held, so a plain pass over
    // the button would never reach Hover.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus); // a click leaves the focus where it is
    // Repeats until CheckLeft stops it, so a pointer that jumps straight off the button is still
    // noticed within 50 ms.
    m_leaveTimer.setInterval(kLeaveCheckMs);
    connect(&m_leaveTimer, &QTimer::timeout, this, [this] { CheckLeft(); });
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(kTooltipDelayMs);
    connect(&m_tooltipTimer, &QTimer::timeout, this, [this] {
        // Only for a button still hovered: not after a click, nor once it
        // has been disabled, hidden or left.
        if (m_strTooltip.isEmpty() || !m_bEnabled || !isVisible() || m_face != ButtonFace::Hover ||
            !Inside(mapFromGlobal(QCursor::pos())))
            return;
        // Tooltips: white background, blue-brown text, at most 200 pixels wide.
        QPalette palette = QToolTip::palette();
        palette.setColor(QPalette::ToolTipBase, Qt::white);
        palette.setColor(QPalette::ToolTipText, QColor(0x1A, 0x57, 0x88));
        QToolTip::setPalette(palette);
        // The escaped text sits in a pre-wrap paragraph so the line breaks SetTooltip put in are
        // kept; passing rect() makes Qt take the tip down when the pointer leaves the button's
        // rectangle.
        QToolTip::showText(
            QCursor::pos(),
            QString("<p style='white-space:pre-wrap'>%1</p>").arg(m_strTooltip.toHtmlEscaped()),
            this, rect());
    });
}

void CSkinButton::SetPictures(int pictureId) {
    // The mnemonic is set on the first call only; resizeEvent calls this again and would otherwise
    // add one more shortcut each time.
    if (!m_nPictureId) SetMnemonic(orvane::CaptionOf(pictureId));
    m_nPictureId = pictureId;
    SetPictures(orvane::ButtonPicture(pictureId, ButtonFace::Normal, size()),
                orvane::ButtonPicture(pictureId, ButtonFace::Hover, size()),
                orvane::ButtonPicture(pictureId, ButtonFace::Pressed, size()),
                orvane::ButtonPicture(pictureId, ButtonFace::Disabled, size()));
}

void CSkinButton::SetPictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed,
                              const QPixmap& disabled) {
    m_normal = normal;
    m_hover = hover;
    m_pressed = pressed;
    m_disabled = disabled;
    update();
}

void CSkinButton::resizeEvent(QResizeEvent*) {
    // A zero id means the pictures were given directly, and they are kept as they are.
    if (m_nPictureId) SetPictures(m_nPictureId);
}

void CSkinButton::SetShape(const QRegion& shape) {
    m_shape = shape;
}

void CSkinButton::SetTooltip(const QString& text) {
    // Wrapped at about 200 pixels of text.
    const QFontMetrics fm(font());
    QString wrapped, line;
    // Greedy wrap: a word joins the line unless the line would pass 200 pixels. A single word
    // wider than that still gets a line of its own, unbroken, because a break needs a non-empty
    // line.
    for (const QString& word : text.split(' ')) {
        if (!line.isEmpty() && fm.horizontalAdvance(line + ' ' + word) > kTooltipMaxWidth) {
            wrapped += line + '\n';
            line.clear();
        }
        line += (line.isEmpty() ? "" : " ") + word;
    }
    m_strTooltip = wrapped + line;
}

void CSkinButton::SetMnemonic(const QString& caption) {
    // "&Next" gives Alt+N; a caption with no '&' gives an empty sequence and no shortcut.
    const QKeySequence keys = QKeySequence::mnemonic(caption);
    if (keys.isEmpty()) return;
    // A shortcut of the button's window, alive only while the button is shown.
    auto* shortcut = new QShortcut(keys, this);
    // Goes through Click, so the key does nothing while the button is disabled.
    connect(shortcut, &QShortcut::activated, this, [this] { Click(); });
}

void CSkinButton::HideTooltip() {
    m_tooltipTimer.stop();
    if (QToolTip::isVisible()) QToolTip::hideText();
}

void CSkinButton::hideEvent(QHideEvent*) {
    HideTooltip();
}

void CSkinButton::Enable(bool enable) {
    // Repeating the current state keeps the face, the press and the focus as they are.
    if (enable == m_bEnabled) return;
    if (!enable) HideTooltip();
    m_bEnabled = enable;
    // A press in progress is dropped, so its later release finds m_bDown false and clicks nothing.
    m_bDown = false;
    m_face = ButtonFace::Normal;
    setCursor(enable ? Qt::ArrowCursor : Qt::ForbiddenCursor);
    // A disabled button is left out of the Tab order and lets the focus go:
    // the window then takes the keys (its default button) until Tab.
    setFocusPolicy(enable ? Qt::TabFocus : Qt::NoFocus);
    if (!enable && hasFocus()) clearFocus();
    update();
}

void CSkinButton::ShowFace(ButtonFace face) {
    m_face = face;
    update();
}

void CSkinButton::Click() {
    if (m_bEnabled && onClick) onClick();
}

bool CSkinButton::Inside(const QPoint& pt) const {
    if (!rect().contains(pt)) return false;
    // An empty shape stands for the whole rectangle; with an oval region, a corner point lies in
    // rect() but is refused here.
    return m_shape.isEmpty() || m_shape.contains(pt);
}

const QPixmap& CSkinButton::Picture() const {
    // The disabled picture wins over any face, so ShowFace on a disabled button shows nothing
    // until it is enabled again.
    if (!m_bEnabled) return m_disabled;
    switch (m_face) {
    case ButtonFace::Hover:
        return m_hover;
    case ButtonFace::Pressed:
        return m_pressed;
    default:
        return m_normal;
    }
}

void CSkinButton::SetDefault(bool isDefault) {
    if (isDefault == m_bDefault) return;
    m_bDefault = isDefault;
    update();
}

void CSkinButton::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.drawPixmap(0, 0, Picture());
    if (m_bDefault && m_bEnabled) {
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(0xE8, 0xF4, 0xFF), 1.5));
        g.setBrush(Qt::NoBrush);
        const QRectF rim = QRectF(rect()).adjusted(1, 1, -2, -2);
        // A radius of half the height rounds the ends fully: a 30-pixel button gives a 27-pixel
        // rim with radius 13.5.
        g.drawRoundedRect(rim, rim.height() / 2, rim.height() / 2);
    }
    if (!hasFocus() || !m_bEnabled) return;
    // The focus mark: a dashed amber ring inside the face, seen on the blue
    // and green faces alike.
    g.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0xFF, 0xD8, 0x4A), 2, Qt::DashLine);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(rect()).adjusted(3.5, 3.5, -4.5, -4.5);
    g.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
}

void CSkinButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Any modifier other than the keypad's sends the key on to QWidget unclicked; keypad Enter
        // carries KeypadModifier and still clicks.
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        // A held key clicks once, and its repeats are still consumed rather than passed to the
        // parent.
        if (!event->isAutoRepeat()) Click();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void CSkinButton::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Repaints so the focus ring appears or goes.
    update();
}

void CSkinButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void CSkinButton::Hover() {
    // While pressed, the face stays pressed during a drag until the release decides.
    if (!m_bEnabled || m_face == ButtonFace::Pressed) return;
    if (m_face != ButtonFace::Hover) {
        m_face = ButtonFace::Hover;
        update();
        // Started only on the change into hover, so moving within the button does not push the tip
        // back.
        m_tooltipTimer.start();
    }
    m_leaveTimer.start();
}

void CSkinButton::CheckLeft() {
    // Inside catches the shape's cut-outs, and underMouse catches another widget or window
    // covering the button. Only a hover face is reset, so a pressed face waits for its release.
    if (Inside(mapFromGlobal(QCursor::pos())) && underMouse()) return;
    m_leaveTimer.stop();
    m_tooltipTimer.stop();
    if (m_face == ButtonFace::Hover) {
        m_face = ButtonFace::Normal;
        update();
    }
}

void CSkinButton::enterEvent(QEnterEvent* event) {
    // An entry through a cut-out corner does not hover; a later move into the shape does.
    if (Inside(event->position().toPoint())) Hover();
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event) {
    if (Inside(event->position().toPoint())) Hover();
}

void CSkinButton::mousePressEvent(QMouseEvent* event) {
    if (!m_bEnabled || event->button() != Qt::LeftButton || !Inside(event->position().toPoint()))
        return;
    m_bDown = true;
    m_face = ButtonFace::Pressed;
    // The click changes the step: what the tip said may no longer hold.
    HideTooltip();
    update();
}

void CSkinButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release whose press was ignored (disabled, another button, outside the shape) does
    // nothing.
    if (!m_bDown) return;
    m_bDown = false;
    // Releasing outside the shape cancels the click and shows the normal face.
    m_face = Inside(event->position().toPoint()) ? ButtonFace::Hover : ButtonFace::Normal;
    update();
    if (m_face == ButtonFace::Hover) Click();
}

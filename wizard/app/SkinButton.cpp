#include "SkinButton.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "platform/qt/qt_dialog.h"

using orvane::ButtonFace;

CSkinButton::CSkinButton(int id, QWidget* parent) : QWidget(parent), m_nId(id) {
    platform::qt::SetDlgCtrlID(this, id);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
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
        QToolTip::showText(
            QCursor::pos(),
            QString("<p style='white-space:pre-wrap'>%1</p>").arg(m_strTooltip.toHtmlEscaped()),
            this, rect());
    });
}

void CSkinButton::SetPictures(int pictureId) {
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
    if (m_nPictureId) SetPictures(m_nPictureId);
}

void CSkinButton::SetShape(const QRegion& shape) {
    m_shape = shape;
}

void CSkinButton::SetTooltip(const QString& text) {
    // Wrapped at about 200 pixels of text.
    const QFontMetrics fm(font());
    QString wrapped, line;
    for (const QString& word : text.split(' ')) {
        if (!line.isEmpty() && fm.horizontalAdvance(line + ' ' + word) > kTooltipMaxWidth) {
            wrapped += line + '\n';
            line.clear();
        }
        line += (line.isEmpty() ? "" : " ") + word;
    }
    m_strTooltip = wrapped + line;
}

void CSkinButton::HideTooltip() {
    m_tooltipTimer.stop();
    if (QToolTip::isVisible()) QToolTip::hideText();
}

void CSkinButton::hideEvent(QHideEvent*) {
    HideTooltip();
}

void CSkinButton::Enable(bool enable) {
    if (enable == m_bEnabled) return;
    if (!enable) HideTooltip();
    m_bEnabled = enable;
    m_bDown = false;
    m_face = ButtonFace::Normal;
    setCursor(enable ? Qt::ArrowCursor : Qt::ForbiddenCursor);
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
    return m_shape.isEmpty() || m_shape.contains(pt);
}

const QPixmap& CSkinButton::Picture() const {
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

void CSkinButton::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.drawPixmap(0, 0, Picture());
}

void CSkinButton::Hover() {
    if (!m_bEnabled || m_face == ButtonFace::Pressed) return;
    if (m_face != ButtonFace::Hover) {
        m_face = ButtonFace::Hover;
        update();
        m_tooltipTimer.start();
    }
    m_leaveTimer.start();
}

void CSkinButton::CheckLeft() {
    if (Inside(mapFromGlobal(QCursor::pos())) && underMouse()) return;
    m_leaveTimer.stop();
    m_tooltipTimer.stop();
    if (m_face == ButtonFace::Hover) {
        m_face = ButtonFace::Normal;
        update();
    }
}

void CSkinButton::enterEvent(QEnterEvent* event) {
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
    if (!m_bDown) return;
    m_bDown = false;
    m_face = Inside(event->position().toPoint()) ? ButtonFace::Hover : ButtonFace::Normal;
    update();
    if (m_face == ButtonFace::Hover) Click();
}

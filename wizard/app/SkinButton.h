#pragma once
// A button drawn from four pictures (normal, hover, pressed, disabled) with a
// clickable region and a tooltip. Hovering shows the hover picture; a 50 ms
// timer puts the normal picture back once the pointer has left. An enabled
// button takes the keyboard focus (Tab), shows a focus mark, and is pressed
// with Space, Return or the Alt key of its caption's mnemonic.
#include <QPixmap>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "SkinArt.h"

class CSkinButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLeaveCheckMs = 50;
    static constexpr int kTooltipDelayMs = 500;
    static constexpr int kTooltipMaxWidth = 200;

    CSkinButton(int id, QWidget* parent);

    // Draws the four faces of control `id` at the button's size.
    void SetPictures(int pictureId);
    void SetPictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed,
                     const QPixmap& disabled);
    // The clickable region: the client rectangle, cut to shape when given.
    void SetShape(const QRegion& shape);
    void SetTooltip(const QString& text);
    // Alt plus the letter after '&' in caption presses the button while it
    // is shown; a caption without '&' sets none.
    void SetMnemonic(const QString& caption);

    int Id() const { return m_nId; }
    bool IsEnabled() const { return m_bEnabled; }
    // Disabled buttons show their disabled picture and ignore clicks; a
    // button enabled again shows its normal picture.
    void Enable(bool enable);
    // Shows one face now (Play shows itself pressed while the sound plays).
    void ShowFace(orvane::ButtonFace face);
    orvane::ButtonFace Face() const { return m_face; }
    // A click as the user makes it: ignored when disabled.
    void Click();
    // The window's default button (what Return presses) wears a light rim.
    void SetDefault(bool isDefault);
    bool IsDefault() const { return m_bDefault; }

    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Cancels a pending tooltip and takes down the one shown.
    void HideTooltip();
    bool Inside(const QPoint& pt) const;
    void Hover();
    void CheckLeft();
    const QPixmap& Picture() const;

    int m_nId;
    int m_nPictureId = 0;
    QPixmap m_normal, m_hover, m_pressed, m_disabled;
    QRegion m_shape;
    QString m_strTooltip;
    bool m_bEnabled = true;
    bool m_bDown = false;
    bool m_bDefault = false;
    orvane::ButtonFace m_face = orvane::ButtonFace::Normal;
    QTimer m_leaveTimer;
    QTimer m_tooltipTimer;
};

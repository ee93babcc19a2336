/*
 * Lets the frameless skinned windows be dragged by any point a child does not take. A left press
 * records where in the window it landed, moves follow the pointer, and the release ends the drag.
 * The balloon window is a skinned dialog that never takes focus, re-skinned and placed beside the
 * character for each picture.
 */
#include "SkinDialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include "SkinArt.h"

CSkinDialog::CSkinDialog(QWidget* parent) : platform::qt::SkinnedDialog(parent) {}

void CSkinDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return platform::qt::SkinnedDialog::mousePressEvent(event);
    m_bDragging = true;
    // With a grab at (40, 10), a pointer at global (500, 400) puts the window's corner at (460,
    // 390).
    m_ptGrab = event->position().toPoint();
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging) move(event->globalPosition().toPoint() - m_ptGrab);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    m_bDragging = false;
    platform::qt::SkinnedDialog::mouseReleaseEvent(event);
}

CBalloonWnd::CBalloonWnd() {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Made off-screen; every balloon shown places it.
    move(-300, -300);
}

void CBalloonWnd::ShowBalloon(int id, int characterLeft, int characterTop, bool show) {
    // Hidden first, so the new picture and place are not seen on the old window.
    hide();
    m_nPictureId = id;
    SetSkin(orvane::BalloonPicture(id));
    // With the character at left 600 and a 200-wide balloon, the balloon's left is 515.
    move(characterLeft - width() / 2 + 15, characterTop + 5);
    if (!show) return;
    this->show();
    raise();
    // Let the balloon draw before the step goes on; the user's input waits.
    QElapsedTimer pause;
    pause.start();
    while (pause.elapsed() < kPauseMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

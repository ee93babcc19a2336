#pragma once
// The program's skinned windows: shaped by their background picture (pure
// blue cut out) and moved by dragging anywhere on the background, as they
// have no title bar.
#include <QPoint>

#include "platform/qt/qt_dialog.h"

class CSkinDialog : public platform::qt::SkinnedDialog {
    Q_OBJECT
public:
    explicit CSkinDialog(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_bDragging = false;
    QPoint m_ptGrab; // pointer position within the window when the drag began
};

// The balloon beside the character (template 292): one picture at a time,
// placed relative to the character.
class CBalloonWnd : public CSkinDialog {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 100; // after showing, so the balloon is drawn before going on

    CBalloonWnd();
    // Hides the balloon, skins it with picture id and places it at
    // (characterLeft − width / 2 + 15, characterTop + 5). Shown when show is set.
    void ShowBalloon(int id, int characterLeft, int characterTop, bool show);
    int PictureId() const { return m_nPictureId; }

private:
    int m_nPictureId = 0;
};

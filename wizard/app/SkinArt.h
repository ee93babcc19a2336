#pragma once
// The program's pictures, painted at run time: window skins (pure blue marks
// the pixels cut out of a window), skinned button faces, the balloons the
// character shows, and the sheet's pointer.
#include <QCursor>
#include <QPixmap>
#include <QRect>
#include <QString>

namespace orvane {

enum class ButtonFace { Normal, Hover, Pressed, Disabled };

// Size of the skin (IDB_SKIN) and where its parts lie.
constexpr int kSkinWidth = 650;
constexpr int kSkinHeight = 730;
QRect PageArea();                  // control 1412: where pages and the sound-image dialog go
QRect NavigationButton(int index); // Back, Next, Finish, Cancel from left to right
QRect SoundButton(int index);      // Open, Play, Stop from top to bottom

// The window background IDB_SKIN: rounded frame, title band, side column.
QPixmap SkinPicture();
// The caption of a skinned button, '&' before its mnemonic letter.
const char* CaptionOf(int controlId);
// A button face: the control's caption and icon in one of its four states.
QPixmap ButtonPicture(int controlId, ButtonFace face, QSize size);
// Balloon pictures IDB_BALLOON_FIRST..IDB_BALLOON_LAST, and what they say.
QPixmap BalloonPicture(int id);
QString BalloonText(int id);
// The sheet's pointer (IDC_SHEET_CURSOR).
QCursor SheetCursor();
// The program's icon.
QPixmap IconPicture(int size);

} // namespace orvane

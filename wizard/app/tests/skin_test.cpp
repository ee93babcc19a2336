// Skinned windows and buttons offscreen: the window shape cut from the
// picture's pure-blue pixels, the four faces of a button, clicks inside its
// shape only, and the balloon placed beside the character.
#include "Resources.h"
#include "SkinArt.h"
#include "SkinButton.h"
#include "SkinDialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using orvane::ButtonFace;

// The dialog takes the picture's size, and its mask leaves out both far corners while keeping the
// centre and the whole page area.
TEST(Skin, WindowShapeLeavesOutThePureBluePixels) {
    CSkinDialog dialog;
    dialog.SetSkin(orvane::SkinPicture());
    EXPECT_EQ(dialog.size(), QSize(orvane::kSkinWidth, orvane::kSkinHeight));
    const QRegion shape = dialog.mask();
    EXPECT_FALSE(shape.contains(QPoint(0, 0))) << "rounded corner cut out";
    EXPECT_FALSE(shape.contains(QPoint(orvane::kSkinWidth - 1, orvane::kSkinHeight - 1)));
    EXPECT_TRUE(shape.contains(QPoint(orvane::kSkinWidth / 2, orvane::kSkinHeight / 2)));
    EXPECT_TRUE(shape.contains(orvane::PageArea()));
    // No pixel of the picture inside the shape is the cut colour.
    const QImage picture = dialog.Skin().toImage();
    // Every third pixel inside the mask is checked; the alpha byte is masked off, so any pixel
    // whose colour is exactly pure blue fails.
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            if (shape.contains(QPoint(x, y))) {
                ASSERT_NE(picture.pixel(x, y) & 0xFFFFFF, 0x0000FFu) << x << "," << y;
            }
}

TEST(Skin, ButtonFacesClicksAndShape) {
    QWidget host;
    host.resize(300, 100);
    CSkinButton button(orvane::IDC_NEXT, &host);
    button.setGeometry(10, 10, 100, 34);
    button.SetPictures(orvane::IDC_NEXT);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    host.show();

    const QImage normal = button.grab().toImage();
    // (50,17) lies inside the 100x34 button, so this click counts.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(50, 17));
    EXPECT_EQ(clicks, 1);
    button.ShowFace(ButtonFace::Pressed);
    EXPECT_NE(button.grab().toImage(), normal);

    // While disabled, neither a mouse click nor Click() raises the count, and the cursor shows the
    // forbidden shape.
    button.Enable(false);
    const QImage disabled = button.grab().toImage();
    EXPECT_NE(disabled, normal);
    EXPECT_EQ(button.cursor().shape(), Qt::ForbiddenCursor);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(50, 17));
    button.Click();
    EXPECT_EQ(clicks, 1) << "a disabled button ignores clicks";
    button.Enable(true);
    EXPECT_EQ(button.Face(), ButtonFace::Normal) << "enabled again with its normal picture";
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(button.grab().toImage(), normal);

    // Only the shape is clickable.
    button.SetShape(QRegion(0, 0, 50, 34));
    // The shape now covers only x from 0 to 49, so the click at x=80 is ignored and the one at
    // x=20 counts.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(80, 17));
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 17));
    EXPECT_EQ(clicks, 2);
}

TEST(Skin, BalloonSitsBesideTheCharacterWithItsPicture) {
    CBalloonWnd balloon;
    // Every balloon id in the range must have text with a newline between its heading and its
    // line.
    for (int id = orvane::IDB_BALLOON_FIRST; id <= orvane::IDB_BALLOON_LAST; ++id) {
        EXPECT_FALSE(orvane::BalloonText(id).isEmpty()) << id;
        EXPECT_TRUE(orvane::BalloonText(id).contains('\n')) << "a heading and a line: " << id;
    }
    EXPECT_NE(orvane::BalloonPicture(295).toImage(), orvane::BalloonPicture(296).toImage());
    balloon.ShowBalloon(301, 400, 300, true);
    EXPECT_TRUE(balloon.isVisible());
    EXPECT_EQ(balloon.PictureId(), 301);
    // The balloon is centred on x=400 and then moved 15 right, and its top is 5 below y=300; a
    // balloon 200 wide sits at (315,305).
    EXPECT_EQ(balloon.pos(), QPoint(400 - balloon.width() / 2 + 15, 305));
    EXPECT_EQ(balloon.size(), orvane::BalloonPicture(301).size());
    // With false as the last argument, ShowBalloon leaves the balloon hidden.
    balloon.ShowBalloon(302, 400, 300, false);
    EXPECT_FALSE(balloon.isVisible());
}

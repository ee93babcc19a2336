// The listening geometry without widgets: placing and fitting the speakers,
// the values read back from dragged points, the drag limits, and the preset
// text of "Trans.ini".
#include "GeometryPresets.h"
#include "ListeningGeometry.h"

#include <gtest/gtest.h>

using namespace geometry;
using Part = CListeningGeometry::Part;

namespace {

// A 240 x 200 picture: the listener stands at (124, 164).
CListeningGeometry Picture240x200() {
    CListeningGeometry g;
    g.SetPicture({4, 4, 244, 204});
    return g;
}

TEST(ListeningGeometry, PlacesSpeakersFromDistancesAndAngles) {
    CListeningGeometry g = Picture240x200();
    EXPECT_EQ(g.Listener(), (Point{124, 164}));
    // 80 pixels a metre at 3 m: sin 19 deg x 0.68 x 80 = 17.7 and
    // cos 19 deg x 0.68 x 80 = 51.4, both cut to whole pixels.
    EXPECT_EQ(g.SpeakerPoint(0.68f, -19, 3), (Point{107, 113}));
    EXPECT_EQ(g.SpeakerPoint(0.68f, 19, 3), (Point{141, 113}));
    EXPECT_EQ(g.SpeakerPoint(1.0f, 90, 4), (Point{184, 164}));
    EXPECT_EQ(g.MarginPixels(3), 60); // 3 / 4 m at 80 px/m
    EXPECT_EQ(g.MarginPixels(10), 6); // 3 / 11 m at 24 px/m
}

TEST(ListeningGeometry, FitsTheNarrowestViewFromTheCurrentWidthUp) {
    struct Case {
        SpeakerGeometry values;
        int from;
        int width; // 0: fits nowhere
    };
    const Case cases[] = {
        {{0.68f, 0.68f, -19, 19}, 2, 3}, // a 1 m margin leaves nothing at 2 m
        {{0.68f, 0.68f, -19, 19}, 6, 6}, // never narrower than the current width
        {{2.0f, 2.0f, -30, 30}, 2, 4},   // 1.73 m ahead needs 4 m
        {{0.5f, 4.0f, -30, 0}, 2, 7},    // 4 m ahead needs 7 m
        {{15.0f, 0.68f, 0, 19}, 2, 0},   // too far ahead even at 10 m
        {{0.68f, 6.0f, -19, 90}, 2, 0},
    };
    for (const Case& c : cases) {
        CListeningGeometry g = Picture240x200();
        ASSERT_TRUE(g.Place({0.5f, 0.5f, -20, 20}, 5));
        const Point left = g.Left(), right = g.Right();
        EXPECT_EQ(g.Fit(c.values, c.from), c.width != 0) << c.values.fDistanceRight;
        if (c.width == 0) {
            // Nothing changes when no width fits.
            EXPECT_EQ(g.ViewWidth(), 5);
            EXPECT_EQ(g.Left(), left);
            EXPECT_EQ(g.Right(), right);
            continue;
        }
        EXPECT_EQ(g.ViewWidth(), c.width) << c.values.fDistanceRight;
        EXPECT_TRUE(g.IsValid(g.Left(), g.Right(), c.width));
        if (c.width > c.from) {
            EXPECT_FALSE(g.Place(c.values, c.width - 1));
        }
    }
}

TEST(ListeningGeometry, ReadsDistancesInWholeCentimetresAndAnglesToTenDegrees) {
    struct Case {
        int dx, ahead;
        int angle;
    };
    const Case angles[] = {
        {0, 100, 0},       {675, 1000, 30},   // 34.0 deg
        {701, 1000, 40},   {-701, 1000, -40}, // 35.03 deg, and its mirror
        {-675, 1000, -30}, {100, 100, 50},    // exactly 45 rounds away from zero
        {-100, 100, -50},  {83, 1000, 0},     // 4.7 deg
        {100, 0, 90},      {-100, 0, -90},
    };
    for (const Case& c : angles)
        EXPECT_EQ(AngleFromOffset(c.dx, c.ahead), c.angle) << c.dx << "," << c.ahead;

    EXPECT_FLOAT_EQ(DistanceFromOffset(30, 40, 100.0), 0.5f);
    EXPECT_FLOAT_EQ(DistanceFromOffset(68, 0, 100.0), 0.68f); // not 0.67
    EXPECT_FLOAT_EQ(DistanceFromOffset(2, 0, 3.0), 0.66f);    // cut, not rounded
    EXPECT_FLOAT_EQ(DistanceFromOffset(0, 5000, 10.0), 15.0f);
}

TEST(ListeningGeometry, SymmetricDragMirrorsAndKeepsTheMirrorInside) {
    CListeningGeometry g = Picture240x200();
    ASSERT_TRUE(g.Place({0.68f, 0.68f, -19, 19}, 4)); // 60 px/m, margin 36
    g.MoveSpeaker(Part::Left, {80, 120}, true);
    EXPECT_EQ(g.Left(), (Point{80, 120}));
    EXPECT_EQ(g.Right(), (Point{168, 120}));
    EXPECT_FLOAT_EQ(g.DistanceOf(Part::Left), g.DistanceOf(Part::Right));
    EXPECT_EQ(g.AngleOf(Part::Left), -g.AngleOf(Part::Right));

    // With the listener moved to the left, the right speaker's range shrinks
    // so that its mirror stays right of the left margin (x >= 40).
    g.MoveListener({84, 164});
    ASSERT_EQ(g.Listener(), (Point{84, 164}));
    g.MoveSpeaker(Part::Right, {230, 100}, true);
    EXPECT_EQ(g.Right().x, 2 * 84 - 40);
    EXPECT_EQ(g.Left(), (Point{40, 100}));

    // Without the flag the other speaker stays, and the dragged one stops at
    // the margin and never goes behind the listener.
    const Point left = g.Left();
    g.MoveSpeaker(Part::Right, {500, 500}, false);
    EXPECT_EQ(g.Right(), (Point{244 - 36 - 1, 164}));
    EXPECT_EQ(g.Left(), left);
    EXPECT_EQ(g.AngleOf(Part::Right), 90);
}

TEST(ListeningGeometry, ListenerTakesTheSpeakersAlongAsFarAsTheyFit) {
    CListeningGeometry g = Picture240x200();
    ASSERT_TRUE(g.Place({0.68f, 0.68f, -19, 19}, 4));
    const Point left = g.Left(), right = g.Right();
    g.MoveListener({134, 154});
    EXPECT_EQ(g.Listener(), (Point{134, 154}));
    EXPECT_EQ(g.Left(), (Point{left.x + 10, left.y - 10}));
    EXPECT_EQ(g.Right(), (Point{right.x + 10, right.y - 10}));
    // Far up: the speakers stop at the top margin, and the listener with them.
    g.MoveListener({134, -100});
    EXPECT_EQ(g.Left().y, 4 + 36);
    EXPECT_EQ(g.Listener().y - g.Left().y, 164 - left.y);
    EXPECT_TRUE(g.IsValid(g.Left(), g.Right(), 4));
}

TEST(GeometryPresets, FormatAndParseSixValues) {
    const GeometryPreset preset{{0.68f, 0.74f, -20, 30}, 700, 6000};
    EXPECT_EQ(FormatPreset(preset), "0.680000,0.740000,-20,30,700,6000");
    EXPECT_EQ(ParsePreset("0.680000,0.740000,-20,30,700,6000"), preset);
    EXPECT_EQ(ParsePreset(" 0.68, 0.74 ,-20,30,700,6000"), preset);
    // Out-of-range values come into the controls' ranges.
    const GeometryPreset clamped{{15.0f, 0.0f, -90, 90}, 1200, 1200};
    EXPECT_EQ(ParsePreset("20,-1,-100,100,5000,100"), clamped);

    for (const char* bad :
         {"", "0.68,0.74,-20,30,700", "0.68,0.74,-20,30,700,6000,1", "x,0.74,-20,30,700,6000",
          "nan,0.74,-20,30,700,6000", "0.68,0.74,-20.5,30,700,6000", "0.68,,-20,30,700,6000"})
        EXPECT_FALSE(ParsePreset(bad).has_value()) << bad;
}

TEST(GeometryPresets, NamesThatCanBeKeys) {
    EXPECT_EQ(PresetKey("  Desk 1 "), "Desk 1");
    for (const char* bad : {"", "   ", "a=b", "[x]", ";x", "two\nlines"})
        EXPECT_FALSE(PresetKey(bad).has_value()) << bad;
}

} // namespace

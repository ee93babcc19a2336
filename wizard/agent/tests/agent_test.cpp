// The character: its animations look different from each other and move,
// the window's operations, and the sheet's handle placing, animating and
// moving it (with the recording double).
#include "AgentCtlEx.h"
#include "AgentWindow.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Pixels that differ between two frames.
int Difference(const QImage& a, const QImage& b) {
    // Walks a's size only, so b must be at least as large. Frames from RenderFrame all share
    // kWidth × kHeight, and pixels are compared by exact ARGB value.
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

} // namespace

// Each animation's frame 3 must differ from rest in over 150 pixels and change by over 30 pixels
// by frame 9. It must also differ by over 150 pixels from every animation checked before it.
TEST(AgentWindow, EveryAnimationLooksDifferentAndMoves) {
    const QImage rest = CAgentWindow::RenderFrame("", 0);
    std::vector<QImage> shown;
    for (const char* name : kAgentAnimations) {
        const QImage first = CAgentWindow::RenderFrame(name, 3);
        const QImage later = CAgentWindow::RenderFrame(name, 9);
        EXPECT_GT(Difference(first, rest), 150) << name << " looks like the resting pose";
        EXPECT_GT(Difference(first, later), 30) << name << " does not move";
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_GT(Difference(first, shown[i]), 150)
                << name << " looks like " << kAgentAnimations[i];
        shown.push_back(first);
    }
}

TEST(AgentWindow, PlaysByNameAndComesToRest) {
    CAgentWindow window;
    // A named file that does not exist fails the load, while an empty path loads the built-in
    // figure.
    EXPECT_FALSE(window.Load("Merlin", "/nonexistent/character-file"));
    ASSERT_TRUE(window.Load("Merlin", ""));
    window.SetLeft(30);
    window.SetTop(40);
    window.Show(false);
    EXPECT_TRUE(window.isVisible());
    // SetLeft and SetTop move the window directly, without animation.
    EXPECT_EQ(window.pos(), QPoint(30, 40));

    window.Play("NoSuchAnimation");
    EXPECT_EQ(window.Animation(), "");
    window.Play("Write");
    EXPECT_EQ(window.Animation(), "Write");
    // The 50th Step brings the frame to kAnimationFrames, which ends "Write" and returns to rest.
    for (int i = 0; i < CAgentWindow::kAnimationFrames; ++i)
        window.Step();
    EXPECT_EQ(window.Animation(), "") << "an animation ends by itself";
    window.Play("Explain");
    window.Stop();
    EXPECT_EQ(window.Animation(), "");

    // Left and Top report the target at once, whatever the slide's duration.
    window.MoveTo(200, 150, 0);
    EXPECT_EQ(window.Left(), 200);
    EXPECT_EQ(window.Top(), 150);
    // Grabbing renders the window into a pixmap, whose size must match the fixed window size.
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(CAgentWindow::kWidth, CAgentWindow::kHeight));
}

TEST(AgentCtlEx, LoadsBesideTheSheetPlaysOneAnimationAndFollowsLargeMoves) {
    auto recording = std::make_unique<CRecordingAgent>();
    CRecordingAgent& agent = *recording;
    CAgentCtlEx ctl(std::move(recording));
    // A sheet at (300,200) puts the character at (300 - 140, 200 + 100) = (160,300). "Load Merlin
    // " ends in a space because the path is empty.
    ASSERT_TRUE(ctl.Load("", 300, 200));
    EXPECT_EQ(agent.calls,
              (std::vector<std::string>{"Load Merlin ", "Description Im genie", "LanguageID 1042",
                                        "Left 160", "Top 300", "Show 0"}));
    agent.calls.clear();
    ctl.Play("Searching");
    EXPECT_EQ(agent.calls, (std::vector<std::string>{"Stop", "Play Searching"}));

    struct Move {
        int left, top;
        bool follows;
    };
    // The recorded position changes only when the character follows. After (321,200) follows,
    // (321,180) is 20 away and stays. (321,179) is 21 away and follows, and so does (300,179) at
    // 21 in x.
    const Move moves[] = {
        {320, 200, false},                   // 20 pixels: stays
        {300, 180, false}, {321, 200, true}, // 21 pixels: follows to left − 120, top + 100
        {321, 180, false}, {321, 179, true}, {300, 179, true},
    };
    for (const Move& m : moves) {
        agent.calls.clear();
        EXPECT_EQ(ctl.SheetMoved(m.left, m.top), m.follows) << m.left << "," << m.top;
        if (m.follows)
            EXPECT_EQ(agent.calls,
                      (std::vector<std::string>{"MoveTo " + std::to_string(m.left - 120) + "," +
                                                std::to_string(m.top + 100) + ",1000"}));
        else
            EXPECT_TRUE(agent.calls.empty());
    }
}

TEST(AgentCtlEx, WithoutACharacterNothingHappens) {
    // Default-constructed without a character, so Load fails and Play and SheetMoved do nothing.
    CAgentCtlEx none;
    EXPECT_FALSE(none.Load("", 0, 0));
    none.Play("Write");
    EXPECT_FALSE(none.SheetMoved(100, 100));

    auto recording = std::make_unique<CRecordingAgent>();
    recording->loadResult = false;
    CRecordingAgent& agent = *recording;
    // With a failed load, only the Load call reaches the double: not ready blocks both Play and
    // the follow.
    CAgentCtlEx failing(std::move(recording));
    EXPECT_FALSE(failing.Load("", 0, 0));
    failing.Play("Write");
    failing.SheetMoved(100, 100);
    EXPECT_EQ(agent.calls, std::vector<std::string>{"Load Merlin "});
}

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

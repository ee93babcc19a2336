// The page flow: every row of the Next and Back tables, the routes back from
// the last page, and the button states.
#include "WizardFlow.h"

#include <gtest/gtest.h>

namespace {

// The expected result of one step: the character's animation name, the page reached and the
// balloon's picture id.
struct Expect {
    const char* animation;
    int page;
    int balloon;
};

// Fails unless the step moved and matches e on all three fields; where labels each failure with
// the step that caused it.
void Check(const WizardStep& step, const Expect& e, const std::string& where) {
    EXPECT_TRUE(step.moved) << where;
    EXPECT_EQ(step.animation, e.animation) << where;
    EXPECT_EQ(step.page, e.page) << where;
    EXPECT_EQ(step.balloon, e.balloon) << where;
}

// Walks Next along choices from page 1; each entry is (hardware, speaker mode).
CWizardFlow Walk(int hardware, int speakerMode, int until) {
    CWizardFlow flow;
    while (flow.Page() != until) {
        const WizardStep step = flow.Next(hardware, speakerMode);
        // A refused Next leaves the page unchanged, so without this break a choice that never
        // reaches until would loop forever. Callers must check Page() themselves.
        if (!step.moved) break;
    }
    return flow;
}

} // namespace

TEST(WizardFlow, NextFollowsTheTable) {
    struct Row {
        int hardware, speakerMode, from;
        Expect to;
        int route; // after the step
    };
    // Each row is one Next from page from with the given choices. For example, hardware 2 with
    // speaker mode 0 on page 4 goes to page 8, balloon 305. Speaker modes 1 and 7 go to page 5
    // instead. After a Next from page 3 onward the route equals the page just left; steps from
    // pages 1 and 2 leave it at 0.
    const Row rows[] = {
        {0, 1, 1, {"Write", 2, 295}, 0},
        {0, 1, 2, {"Explain", 3, 296}, 0},
        {2, 1, 2, {"Write", 4, 299}, 0},
        {4, 1, 2, {"Suggest", 9, 307}, 0},
        {5, 1, 2, {"Suggest", 11, 306}, 0},
        {0, 1, 3, {"StartListening", 13, 308}, 3},
        {2, 0, 4, {"GetAttention", 8, 305}, 4},
        {2, 1, 4, {"GestureLeft", 5, 301}, 4},
        {2, 7, 4, {"GestureLeft", 5, 301}, 4},
        {2, 1, 5, {"Suggest", 6, 303}, 5},
        {2, 1, 6, {"GetAttention", 7, 305}, 6},
        {2, 1, 7, {"StartListening", 13, 308}, 7},
        {2, 0, 8, {"StartListening", 13, 308}, 8},
        {4, 1, 9, {"StartListening", 13, 308}, 9},
        {5, 1, 11, {"StartListening", 13, 308}, 11},
    };
    for (const Row& r : rows) {
        // The walk uses the row's own choices, so the earlier rows' steps are what bring the flow
        // to page from.
        CWizardFlow flow = Walk(r.hardware, r.speakerMode, r.from);
        ASSERT_EQ(flow.Page(), r.from);
        const std::string where = "Next from " + std::to_string(r.from) + " with " +
                                  std::to_string(r.hardware) + "/" + std::to_string(r.speakerMode);
        Check(flow.Next(r.hardware, r.speakerMode), r.to, where);
        EXPECT_EQ(flow.Page(), r.to.page) << where;
        EXPECT_EQ(flow.Route(), r.route) << where;
        EXPECT_EQ(flow.Balloon(), r.to.balloon) << where;
    }
    // An unknown hardware choice and the last page go nowhere.
    CWizardFlow flow = Walk(0, 1, 2);
    // Hardware 3 has no row in the table, so Next on page 2 reports no move and the page stays.
    EXPECT_FALSE(flow.Next(3, 1).moved);
    EXPECT_EQ(flow.Page(), 2);
    flow = Walk(0, 1, 13);
    EXPECT_FALSE(flow.Next(0, 1).moved);
    EXPECT_EQ(flow.Page(), 13);
}

TEST(WizardFlow, BackFromEveryRouteToTheFirstPage) {
    struct Route {
        int hardware, speakerMode;
        std::vector<Expect> back; // from page 13 to page 1
        std::vector<int> routes;  // route after each step
    };
    // Each entry lists the Back steps from page 13 down to page 1, with the route after each. On
    // the longest path (2/1) the route goes 6, 5, 4 while stepping back through pages 7, 6 and 5.
    // It then stays at 2 from page 4 down.
    const Route routes[] = {
        {0, 1, {{"Explain", 3, 296}, {"Write", 2, 295}, {"Searching", 1, 294}}, {2, 2, 2}},
        {2,
         1,
         {{"GetAttention", 7, 305},
          {"Suggest", 6, 303},
          {"GestureLeft", 5, 301},
          {"Write", 4, 299},
          {"Write", 2, 295},
          {"Searching", 1, 294}},
         {6, 5, 4, 2, 2, 2}},
        {2,
         0,
         {{"GetAttention", 8, 305}, {"Write", 4, 299}, {"Write", 2, 295}, {"Searching", 1, 294}},
         {2, 2, 2, 2}},
        {4, 1, {{"Suggest", 9, 307}, {"Write", 2, 295}, {"Searching", 1, 294}}, {2, 2, 2}},
        {5, 1, {{"Suggest", 11, 306}, {"Write", 2, 295}, {"Searching", 1, 294}}, {2, 2, 2}},
    };
    for (const Route& r : routes) {
        CWizardFlow flow = Walk(r.hardware, r.speakerMode, 13);
        ASSERT_EQ(flow.Page(), 13);
        for (std::size_t i = 0; i < r.back.size(); ++i) {
            const std::string where = "hardware " + std::to_string(r.hardware) + "/" +
                                      std::to_string(r.speakerMode) + ", Back #" +
                                      std::to_string(i + 1);
            // Check also asserts moved, so every listed Back must actually leave its page.
            Check(flow.Back(), r.back[i], where);
            EXPECT_EQ(flow.Route(), r.routes[i]) << where;
        }
        // Back on page 1 must refuse, and the page must stay 1.
        EXPECT_FALSE(flow.Back().moved) << "page 1 has no Back";
        EXPECT_EQ(flow.Page(), 1);
    }
}

TEST(WizardFlow, RouteStepsBackWithoutAFullWalk) {
    // Back in the middle of the speaker pages, then forward again.
    CWizardFlow flow = Walk(2, 1, 6); // route 5
    Check(flow.Back(), {"GestureLeft", 5, 301}, "6 -> 5");
    EXPECT_EQ(flow.Route(), 4);
    Check(flow.Next(2, 1), {"Suggest", 6, 303}, "5 -> 6");
    Check(flow.Next(2, 1), {"GetAttention", 7, 305}, "6 -> 7");
    Check(flow.Back(), {"Suggest", 6, 303}, "7 -> 6");
    // Back on page 5 with route 2 (entered from page 4 afresh, then back
    // twice) keeps the balloon and the route.
    flow = Walk(2, 1, 5);
    flow.Back();     // to 4, route 2
    flow.Next(2, 1); // to 5, route 4
    flow.Back();     // to 4, route 2
    // However often page 5 is entered and left, coming back to page 4 sets the route to 2.
    EXPECT_EQ(flow.Route(), 2);
}

TEST(WizardFlow, ButtonStates) {
    // Only page 1 lacks Back, only page 13 lacks Next, and Finish is enabled on page 13 alone.
    for (int page = 1; page <= CWizardFlow::kPageCount; ++page) {
        EXPECT_EQ(CWizardFlow::BackEnabled(page), page != 1) << page;
        EXPECT_EQ(CWizardFlow::NextEnabled(page), page != 13) << page;
        EXPECT_EQ(CWizardFlow::FinishEnabled(page), page == 13) << page;
    }
}

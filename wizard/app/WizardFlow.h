#pragma once
// The wizard's page flow without any window: which page Next and Back lead
// to, the character's animation and the balloon of each step, the route back
// from the last page, and the button states of a page.
#include <string>

// One move between pages.
struct WizardStep {
    bool moved = false;    // false: the button does nothing on this page
    std::string animation; // played first
    int page = 0;          // the new current page
    int balloon = 0;       // balloon picture shown afterwards (294..308)
};

class CWizardFlow {
public:
    static constexpr int kPageCount = 13;
    static constexpr int kLastPage = 13;
    static constexpr int kFirstBalloon = 294;
    static constexpr int kLastBalloon = 308;

    // Hardware choices of page 2.
    enum Hardware { kHeadphone = 0, kTwoSpeakers = 2, kFourChannels = 4, kSurround51 = 5 };

    int Page() const { return m_nPage; }
    // The page to go back to from the last page (or the step to show).
    int Route() const { return m_nRoute; }
    int Balloon() const { return m_nBalloon; }

    // Next on the current page, with page 2's hardware choice and page 4's
    // speaker mode (0 internal, non-zero separate speakers).
    WizardStep Next(int hardware, int speakerMode);
    WizardStep Back();

    static bool BackEnabled(int page) { return page > 1; }
    static bool NextEnabled(int page) { return page != kLastPage; }
    static bool FinishEnabled(int page) { return page == kLastPage; }

    // The animation Back plays when leaving one of pages 3 to 12 along the route.
    static const char* OwnBackAnimation(int page);

private:
    WizardStep Go(const char* animation, int page, int balloon);

    int m_nPage = 1;
    int m_nRoute = 0;
    int m_nBalloon = kFirstBalloon;
};

/*
 * Implements the page flow as a state machine. Next and Back read the current page, pick the
 * target page, animation and balloon, and record them through Go. m_nRoute holds the page Next
 * left on its way to the last page, or a step along the speaker pages 4 to 6, so that Back can
 * retrace it.
 */
#include "WizardFlow.h"

WizardStep CWizardFlow::Go(const char* animation, int page, int balloon) {
    m_nPage = page;
    m_nBalloon = balloon;
    // A default WizardStep has moved false, which means no move.
    return {true, animation, page, balloon};
}

WizardStep CWizardFlow::Next(int hardware, int speakerMode) {
    const int from = m_nPage;
    switch (from) {
    case 1:
        return Go("Write", 2, 295);
    case 2:
        switch (hardware) {
        case kHeadphone:
            return Go("Explain", 3, 296);
        case kTwoSpeakers:
            return Go("Write", 4, 299);
        case kFourChannels:
            return Go("Suggest", 9, 307);
        case kSurround51:
            return Go("Suggest", 11, 306);
        default:
            // An unlisted hardware value, such as 1 or 3, keeps page 2.
            return {};
        }
    case 3:
        m_nRoute = 3;
        return Go("StartListening", kLastPage, 308);
    case 4:
        m_nRoute = 4;
        // Speaker mode 0 skips pages 5 to 7 and goes straight to page 8.
        return speakerMode == 0 ? Go("GetAttention", 8, 305) : Go("GestureLeft", 5, 301);
    case 5:
        m_nRoute = 5;
        return Go("Suggest", 6, 303);
    case 6:
        m_nRoute = 6;
        return Go("GetAttention", 7, 305);
    case 7:
    case 8:
    case 9:
    case 11:
        m_nRoute = from;
        // Leaving page 9 sets route 9, so Back from the last page returns to page 9 with balloon
        // 307.
        return Go("StartListening", kLastPage, 308);
    default: // 10 and 12 lead nowhere; the last page has no Next
        return {};
    }
}

const char* CWizardFlow::OwnBackAnimation(int page) {
    switch (page) {
    case 3:
    case 5:
        return "Write";
    case 6:
        return "GestureLeft";
    default:
        return "Suggest";
    }
}

WizardStep CWizardFlow::Back() {
    const int from = m_nPage;
    // Pages 5 to 12 walk the route back one step, and so does page 2.
    auto routeStep = [this](int page, const char* animation) {
        switch (m_nRoute) {
        case 4:
            m_nRoute = 2;
            return Go(animation, page, 299);
        case 5:
            m_nRoute = 4;
            return Go(animation, page, 301);
        case 6:
            m_nRoute = 5;
            return Go(animation, page, 303);
        default:
            return Go(animation, page, m_nBalloon);
        }
    };
    switch (from) {
    case 2: {
        routeStep(1, "Searching");
        // routeStep runs here only to step m_nRoute back (4 becomes 2, 5 becomes 4, 6 becomes 5);
        // this Go then overwrites its page and balloon.
        return Go("Searching", 1, 294); // page 1 always shows its own balloon
    }
    case 3:
    case 4:
    case 9:
    case 11:
        return Go("Write", 2, 295);
    case 8:
        return Go("Write", 4, 299);
    case 5:
    case 6:
    case 7:
    case 10:
    case 12:
        // From page 6 with route 6: route 5, page 5, balloon 303, animation "GestureLeft".
        return routeStep(from - 1, OwnBackAnimation(from));
    case kLastPage: {
        const int route = m_nRoute;
        // Reset before choosing; page 7 puts route 6 back so Back from page 7 walks on through 6
        // and 5.
        m_nRoute = 2;
        switch (route) {
        case 3:
            return Go("Explain", 3, 296);
        case 7:
            m_nRoute = 6;
            return Go("GetAttention", 7, 305);
        case 8:
            return Go("GetAttention", 8, 305);
        case 9:
            return Go("Suggest", 9, 307);
        default:
            // Page 11, or a route that names no page before the last one:
            // the 5.1-channel page is the one entered that way.
            return Go("Suggest", route >= 1 && route < kLastPage ? route : 11, 306);
        }
    }
    default: // page 1 has no Back
        return {};
    }
}

/*
 * Checks the message layer. SendMessage runs WindowProc at once, while PostMessage, window timers
 * and multimedia timer callbacks only queue messages. Those messages run when the current thread's
 * MessageQueue is pumped. Recorder keeps every message it receives, so tests can compare their
 * order and content.
 */
#include "platform/message.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

struct Recorder : Window {
    std::vector<MSG> got;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        got.push_back({this, message, w, l});
        // Returning wParam + 1 lets the send test see the handler's result: 41 comes back as 42.
        return LRESULT(w) + 1;
    }
};

std::atomic<int> g_ticks{0};
// Runs on the multimedia timer's own thread, so it only counts atomically and posts; the window
// sees each tick when the main thread pumps.
void Tick(UINT, UINT, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    g_ticks.fetch_add(1);
    PostMessage(reinterpret_cast<Window*>(user), WM_USER + 1, 0, 0);
}

} // namespace

TEST(Message, PostedMessagesArriveInOrderWhenPumped) {
    Recorder a, b;
    EXPECT_EQ(SendMessage(&a, WM_USER, 41, 0), 42) << "send is synchronous";
    ASSERT_EQ(a.got.size(), 1u);
    a.got.clear();

    PostMessage(&a, WM_USER, 1, 0);
    PostMessage(&b, WM_USER, 2, 0);
    // Posted from another thread, yet delivered by this thread's Pump, after the two posts made
    // before it.
    std::thread other([&] { PostMessage(&a, WM_USER, 3, 0); });
    other.join();
    EXPECT_TRUE(a.got.empty()) << "nothing runs before the pump";
    EXPECT_EQ(MessageQueue::Current().Pump(), 3);
    ASSERT_EQ(a.got.size(), 2u);
    EXPECT_EQ(a.got[0].wParam, 1u);
    EXPECT_EQ(a.got[1].wParam, 3u);
    EXPECT_EQ(b.got.size(), 1u);
    EXPECT_FALSE(PostMessage(nullptr, WM_USER, 0, 0));
}

TEST(Message, DestroyedWindowLosesItsPendingMessages) {
    Recorder keep;
    {
        Recorder gone;
        PostMessage(&gone, WM_USER, 1, 0);
        PostMessage(&keep, WM_USER, 2, 0);
        SetTimer(&gone, 7, 1);
    }
    // Longer than the 1 ms timer period, so a timer that outlived its window would have queued a
    // tick by now.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(MessageQueue::Current().Pump(), 1);
    EXPECT_EQ(keep.got.size(), 1u);
}

TEST(Message, WindowTimersTickWithoutPilingUp) {
    Recorder w;
    SetTimer(&w, 5, 2);
    // Not pumped for a while: only one tick waits.
    std::this_thread::sleep_for(60ms);
    // Thirty 2 ms periods have passed, yet one WM_TIMER waits, not thirty.
    EXPECT_EQ(MessageQueue::Current().Pending(), 1u);
    MessageQueue::Current().PumpUntil([&] { return w.got.size() >= 4; }, 2000ms);
    ASSERT_GE(w.got.size(), 4u);
    for (const MSG& m : w.got) {
        EXPECT_EQ(m.message, WM_TIMER);
        EXPECT_EQ(m.wParam, 5u);
    }
    EXPECT_TRUE(KillTimer(&w, 5));
    EXPECT_FALSE(KillTimer(&w, 5));
    // Drains a tick queued before KillTimer, so the check below sees only later ones.
    MessageQueue::Current().Pump();
    w.got.clear();
    std::this_thread::sleep_for(20ms);
    MessageQueue::Current().Pump();
    EXPECT_TRUE(w.got.empty()) << "no tick after KillTimer";
}

TEST(Message, MultimediaTimerCallsBackOnItsThreadUntilKilled) {
    Recorder w;
    g_ticks = 0;
    const UINT id = timeSetEvent(1, 1, &Tick, std::uintptr_t(&w), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    MessageQueue::Current().PumpUntil([&] { return w.got.size() >= 10; }, 2000ms);
    EXPECT_GE(w.got.size(), 10u);
    EXPECT_EQ(timeKillEvent(id), 0u);
    const int after = g_ticks.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(g_ticks.load(), after) << "no callback once killed";
    EXPECT_NE(timeKillEvent(id), 0u);
    MessageQueue::Current().Pump();
}

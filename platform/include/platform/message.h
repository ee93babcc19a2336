#pragma once
// Window objects, message queues and timers, standing in for window handles,
// SendMessage/PostMessage, window timers and the periodic multimedia timer.
//
// Every window belongs to the queue of the thread that created it. Posted
// messages wait in that queue until the thread pumps it (a plain loop in tests
// and tools, Qt's event loop in the programs). Timers run on one shared timer
// thread: window timers post WM_TIMER, multimedia timers call their callback
// on the timer thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

class MessageQueue;

// A window object: anything that handles messages.
class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    MessageQueue& Queue() const { return *m_queue; }

private:
    MessageQueue* m_queue;
};

using HWND = Window*;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The message queue of one thread. Posting is safe from any thread;
// pumping happens on the owning thread.
class MessageQueue {
public:
    // The calling thread's queue (made on first use).
    static MessageQueue& Current();

    void Post(const MSG& msg);
    // Takes the oldest message, if any.
    bool Peek(MSG& msg);
    // Waits up to timeout for a message.
    bool Wait(MSG& msg, std::chrono::milliseconds timeout);
    // Dispatches every message that is waiting now; returns how many.
    int Pump();
    // Pumps until done() is true or the timeout passes; returns done().
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Drops the messages still waiting for a window that goes away.
    void Forget(HWND window);
    // Drops the waiting messages for which drop() is true.
    void ForgetIf(const std::function<bool(const MSG&)>& drop);
    std::size_t Pending();
    // Called (on the posting thread) after every post, so an event loop can
    // wake up and pump. Empty to clear.
    void SetWakeHandler(std::function<void()> wake);

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<MSG> m_messages;
    std::function<void()> m_wake;
};

// Calls the window's handler on the caller's thread and returns its result;
// a null window receives nothing and the result is 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread; false for a null window.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Hands a message to its window.
LRESULT DispatchMessage(const MSG& msg);

// Window timers: WM_TIMER with wParam = id every elapse milliseconds. A timer
// that fires while its last WM_TIMER still waits does not queue another.
// Setting an existing (window, id) again restarts it.
std::uintptr_t SetTimer(HWND window, std::uintptr_t id, UINT elapseMs);
bool KillTimer(HWND window, std::uintptr_t id);

// Periodic multimedia timer: callback(id, 0, user, 0, 0) on the timer thread
// every delayMs milliseconds (1 ms resolution). Returns the timer id, 0 on
// failure.
using LPTIMECALLBACK = void (*)(UINT id, UINT msg, std::uintptr_t user, std::uintptr_t,
                                std::uintptr_t);
constexpr UINT TIME_ONESHOT = 0;
constexpr UINT TIME_PERIODIC = 1;
UINT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, std::uintptr_t user,
                  UINT flags);
UINT timeKillEvent(UINT id);

} // namespace platform

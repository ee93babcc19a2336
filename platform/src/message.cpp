/*
 * Emulates Windows-style message queues, window timers and multimedia timer events. Each thread
 * owns one MessageQueue through thread_local storage. PostMessage appends to the queue of the
 * thread that created the target window, while SendMessage calls WindowProc directly. One lazily
 * started TimerThread holds every timer in maps under a single mutex and sleeps until the earliest
 * due time, at most one second ahead. For window timers it posts WM_TIMER; for events it calls the
 * callback with the mutex released. Destroying a Window removes its timers and any messages still
 * queued for it.
 */
#include "platform/message.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// One thread runs every timer. Window timers post WM_TIMER; multimedia
// timers call their callback here, which only posts or sends a tick.
class TimerThread {
public:
    static TimerThread& Instance() {
        static TimerThread instance;
        return instance;
    }

    ~TimerThread() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    void SetWindowTimer(HWND window, std::uintptr_t id, UINT elapseMs) {
        std::lock_guard lock(m_mutex);
        Start();
        // Setting an existing (window, id) pair again restarts it with the new period.
        Entry& e = m_windowTimers[{window, id}];
        // A zero interval becomes 1 ms, so the loop in Run that advances due always moves forward.
        e.period = std::chrono::milliseconds(std::max<UINT>(elapseMs, 1));
        e.due = Clock::now() + e.period;
        m_changed.notify_all();
    }

    bool KillWindowTimer(HWND window, std::uintptr_t id) {
        std::lock_guard lock(m_mutex);
        return m_windowTimers.erase({window, id}) > 0;
    }

    void KillWindowTimers(HWND window) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_windowTimers,
                      [window](const auto& kv) { return kv.first.first == window; });
    }

    UINT SetEvent(UINT delayMs, LPTIMECALLBACK callback, std::uintptr_t user, bool periodic) {
        std::lock_guard lock(m_mutex);
        Start();
        // Ids start at 1: 0 means "no event running" in m_runningEvent and "failed" from
        // timeSetEvent.
        const UINT id = ++m_lastEventId;
        Entry& e = m_events[id];
        e.period = std::chrono::milliseconds(std::max<UINT>(delayMs, 1));
        e.due = Clock::now() + e.period;
        e.callback = callback;
        e.user = user;
        e.periodic = periodic;
        m_changed.notify_all();
        return id;
    }

    bool KillEvent(UINT id) {
        std::unique_lock lock(m_mutex);
        const bool found = m_events.erase(id) > 0;
        // Once this returns the callback is not running and will not run again,
        // unless it is the timer thread itself asking.
        if (std::this_thread::get_id() != m_thread.get_id())
            m_idle.wait(lock, [&] { return m_runningEvent != id; });
        return found;
    }

private:
    struct Entry {
        Clock::duration period{};
        Clock::time_point due{};
        LPTIMECALLBACK callback = nullptr;
        std::uintptr_t user = 0;
        bool periodic = true;
    };

    void Start() {
        // Start is only called with the mutex held, so two callers cannot both create the thread.
        if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    }

    void Run() {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            const auto now = Clock::now();
            // Even with no timers due, the loop wakes at least once a second.
            auto next = now + std::chrono::seconds(1);
            for (auto& [key, e] : m_windowTimers) {
                if (e.due <= now) {
                    PostMessage(key.first, WM_TIMER, key.second, 0);
                    // Skip missed periods rather than queueing a burst.
                    while (e.due <= now)
                        e.due += e.period;
                }
                next = std::min(next, e.due);
            }
            for (auto it = m_events.begin(); it != m_events.end();) {
                Entry& e = it->second;
                if (e.due <= now) {
                    const UINT id = it->first;
                    // Copied first because erasing a one-shot event destroys e.
                    const Entry copy = e;
                    if (copy.periodic) {
                        while (e.due <= now)
                            e.due += e.period;
                        ++it;
                    } else {
                        // A one-shot event is removed before its callback runs, so it fires only
                        // once.
                        it = m_events.erase(it);
                    }
                    m_runningEvent = id;
                    // The lock is released so the callback can call SetEvent or KillEvent without
                    // deadlocking.
                    lock.unlock();
                    copy.callback(id, 0, copy.user, 0, 0);
                    lock.lock();
                    m_runningEvent = 0;
                    m_idle.notify_all();
                    // The maps may have changed while unlocked: rescan.
                    next = Clock::now();
                    break;
                }
                next = std::min(next, e.due);
                ++it;
            }
            // Waits until the next due time or until a setter signals a change; a spurious wake
            // only causes a rescan.
            if (next > Clock::now()) m_changed.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_idle;
    std::map<std::pair<HWND, std::uintptr_t>, Entry> m_windowTimers;
    std::map<UINT, Entry> m_events;
    UINT m_lastEventId = 0;
    UINT m_runningEvent = 0;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace

Window::Window() : m_queue(&MessageQueue::Current()) {}

Window::~Window() {
    // Timers are removed first so no new WM_TIMER arrives after Forget has cleared the queue.
    TimerThread::Instance().KillWindowTimers(this);
    m_queue->Forget(this);
}

MessageQueue& MessageQueue::Current() {
    thread_local MessageQueue queue;
    return queue;
}

void MessageQueue::Post(const MSG& msg) {
    std::function<void()> wake;
    {
        std::lock_guard lock(m_mutex);
        // A timer's tick is not queued twice.
        if (msg.message == WM_TIMER &&
            std::any_of(m_messages.begin(), m_messages.end(), [&](const MSG& m) {
                return m.hwnd == msg.hwnd && m.message == WM_TIMER && m.wParam == msg.wParam;
            }))
            return;
        m_messages.push_back(msg);
        // The wake handler is copied under the lock but called after release, so it may post or
        // take the lock itself.
        wake = m_wake;
    }
    m_ready.notify_all();
    if (wake) wake();
}

bool MessageQueue::Peek(MSG& msg) {
    std::lock_guard lock(m_mutex);
    if (m_messages.empty()) return false;
    msg = m_messages.front();
    m_messages.pop_front();
    return true;
}

bool MessageQueue::Wait(MSG& msg, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Returns false if no message arrives before the timeout.
    if (!m_ready.wait_for(lock, timeout, [&] { return !m_messages.empty(); })) return false;
    msg = m_messages.front();
    m_messages.pop_front();
    return true;
}

int MessageQueue::Pump() {
    // Only what is waiting now: messages posted by the handlers wait for the
    // next pump, so a handler that posts to itself cannot starve the caller.
    std::size_t count = Pending();
    int done = 0;
    MSG msg;
    while (count-- > 0 && Peek(msg)) {
        DispatchMessage(msg);
        ++done;
    }
    return done;
}

bool MessageQueue::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // At the deadline the result is one last check of done.
        if (left.count() <= 0) return done();
        MSG msg;
        // Waits at most 50 ms at a time so done is checked again even when no messages arrive.
        if (Wait(msg, std::min(left, std::chrono::milliseconds(50)))) DispatchMessage(msg);
    }
    return true;
}

void MessageQueue::Forget(HWND window) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_messages, [window](const MSG& m) { return m.hwnd == window; });
}

void MessageQueue::ForgetIf(const std::function<bool(const MSG&)>& drop) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_messages, drop);
}

std::size_t MessageQueue::Pending() {
    std::lock_guard lock(m_mutex);
    return m_messages.size();
}

void MessageQueue::SetWakeHandler(std::function<void()> wake) {
    std::lock_guard lock(m_mutex);
    m_wake = std::move(wake);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Runs the handler synchronously on the caller's thread; a null window gives 0.
    return window ? window->WindowProc(message, wParam, lParam) : 0;
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return false;
    // The message goes to the queue of the thread where the window was constructed, not the
    // caller's queue.
    window->Queue().Post({window, message, wParam, lParam});
    return true;
}

LRESULT DispatchMessage(const MSG& msg) {
    return SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

std::uintptr_t SetTimer(HWND window, std::uintptr_t id, UINT elapseMs) {
    if (!window) return 0;
    TimerThread::Instance().SetWindowTimer(window, id, elapseMs);
    return id;
}

bool KillTimer(HWND window, std::uintptr_t id) {
    return TimerThread::Instance().KillWindowTimer(window, id);
}

UINT timeSetEvent(UINT delayMs, UINT /*resolutionMs*/, LPTIMECALLBACK callback, std::uintptr_t user,
                  UINT flags) {
    if (!callback) return 0;
    // TIME_PERIODIC chooses repeating over one-shot; the resolution argument is ignored.
    return TimerThread::Instance().SetEvent(delayMs, callback, user, flags & TIME_PERIODIC);
}

UINT timeKillEvent(UINT id) {
    // Returns 0 when the event existed, otherwise 1.
    return TimerThread::Instance().KillEvent(id) ? 0 : 1;
}

} // namespace platform

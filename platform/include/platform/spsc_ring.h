#pragma once
// Fixed-size ring for one writer thread and one reader thread, without locks.
#include <array>
#include <atomic>
#include <cstddef>

namespace platform {

template <class T, std::size_t Capacity> class SpscRing {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "power of two");

public:
    // Writer side; false when full.
    bool Push(const T& value) {
        const std::size_t w = m_write.load(std::memory_order_relaxed);
        if (w - m_read.load(std::memory_order_acquire) == Capacity) return false;
        m_slots[w & (Capacity - 1)] = value;
        m_write.store(w + 1, std::memory_order_release);
        return true;
    }

    // Reader side; false when empty.
    bool Pop(T& value) {
        const std::size_t r = m_read.load(std::memory_order_relaxed);
        if (r == m_write.load(std::memory_order_acquire)) return false;
        value = m_slots[r & (Capacity - 1)];
        m_read.store(r + 1, std::memory_order_release);
        return true;
    }

    bool Empty() const {
        return m_read.load(std::memory_order_acquire) == m_write.load(std::memory_order_acquire);
    }

private:
    std::array<T, Capacity> m_slots{};
    std::atomic<std::size_t> m_write{0};
    std::atomic<std::size_t> m_read{0};
};

} // namespace platform

#pragma once
// MIDI-learn map: which parameters follow which controller, channel pressure or pitch bend, over
// what range, and the parameters waiting for the next controller to be moved ("MIDI Learn").
//
// Threads: the editor's operations (learn, forget, min, max, reverse) may run on the editor's
// thread while the audio thread applies incoming controllers. A one-bit guard keeps them apart
// without blocking the audio thread: if the editor holds it, that one controller message is not
// applied. The map file is written at once by the editor's operations; an assignment made on the
// audio thread only marks the map changed, and flushIfChanged writes it later from a thread that
// may do I/O.
#include "quillon/parameters.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace quillon {

// One mapping: parameter id (negative = reversed, 0 ends the list) and its range.
struct CMidiLearnEntry {
    std::int32_t m_nId = 0;
    float m_fMin = 0.0f;
    float m_fMax = 1.0f;
};
static_assert(sizeof(CMidiLearnEntry) == 12);

class CMidiLearnMap final {
public:
    static constexpr int kNumSources = 130;       // controllers 0..127, pressure, pitch bend
    static constexpr int kEntriesPerSource = 200; // per source, and the pending list's size
    static constexpr std::size_t kFileSize = std::size_t(kNumSources) * kEntriesPerSource * 12;
    static_assert(kFileSize == 312000);

    // Where the map lives; an empty path keeps the map in memory only.
    explicit CMidiLearnMap(std::filesystem::path file = {});

    const std::filesystem::path& file() const noexcept { return m_file; }
    void setFile(std::filesystem::path file) { m_file = std::move(file); }

    // Reads the map file; a missing or unreadable file leaves the map empty. True when read.
    bool load();
    // Replaces the map from map-file bytes in file order. Ids outside −106..+106 become 0, a
    // minimum outside 0..1 becomes 0.0 and a maximum outside 0..1 becomes 1.0. Bytes beyond
    // 312,000 are ignored; a shorter input leaves the rest of the map empty.
    void read(std::span<const std::uint8_t> bytes);
    // The 312,000 map-file bytes.
    std::vector<std::uint8_t> serialise() const;
    // Writes the map file (failures are ignored: the map stays in memory). False on failure.
    bool save() const;
    // Writes the file when an assignment changed the map since the last write.
    void flushIfChanged();

    // --- Editor operations; each one that changes the map writes the file ---
    // Puts parameter p (1..105) on the pending list if it has room.
    void learn(int p);
    // Removes every entry of p from all sources, closing the gaps.
    void forget(int p);
    // Minimum of every entry of p; a maximum not above v becomes 1.0.
    void setMin(int p, float v);
    // Maximum of every entry of p; a minimum at or above v becomes 0.0.
    void setMax(int p, float v);
    // Negates the id of every entry of p.
    void reverse(int p);

    struct CQuery {
        int m_nSource = -1; // first source holding p, −1 when p is not mapped
        float m_fMin = 0.0f;
        float m_fMax = 1.0f;
        bool m_bReversed = false;
    };
    CQuery query(int p) const;

    // Told of every editor operation after it ran (op: kLearn..kReverse, v: the value of Set
    // Min and Set Max), on the editor's thread. The LV2 UI's mirror of the map passes them on
    // to the plug-in instance that plays.
    enum EditOp : int { kLearn = 1, kForget, kSetMin, kSetMax, kReverse };
    using EditObserver = void (*)(void* user, EditOp op, int p, float v);
    void setEditObserver(EditObserver observer, void* user) noexcept {
        m_observer = observer;
        m_pObserverUser = user;
    }
    int pendingCount() const noexcept { return m_nPending.load(std::memory_order_relaxed); }
    const CMidiLearnEntry& entry(int source, int i) const noexcept {
        return m_map[static_cast<std::size_t>(source)][static_cast<std::size_t>(i)];
    }

    // --- Audio thread ---
    static constexpr int kAftertouchSource = 128;
    static constexpr int kPitchbendSource = 129;
    // Source 0..127 with value 0..1, 128 pressure 0..1, 129 pitch bend −1..+1. Assigns the pending
    // parameters to the source, then hands every mapped parameter's new value to set (the
    // instrument sets it with the host told). The map knows no engine, so an editor that only
    // shows the map links none.
    using ParameterSetter = void (*)(void* user, int index, float value) noexcept;
    void sourceArrived(int source, float value, ParameterSetter set, void* user) noexcept;

private:
    using Source = std::array<CMidiLearnEntry, kEntriesPerSource>;

    class CGuard; // waits for the audio thread to leave the map
    int count(const Source& s) const noexcept;
    void assignPending(Source& s) noexcept;
    bool forEachEntryOf(int p, void (*fn)(CMidiLearnEntry&, float), float v);

    std::filesystem::path m_file;
    std::vector<Source> m_map; // kNumSources sources
    std::array<int, kEntriesPerSource> m_nPendingIds{};
    std::atomic<int> m_nPending{0};
    mutable std::atomic_flag m_busy;
    std::atomic<bool> m_bChanged{false};
    EditObserver m_observer = nullptr;
    void* m_pObserverUser = nullptr;

    void told(EditOp op, int p, float v) const {
        if (m_observer) m_observer(m_pObserverUser, op, p, v);
    }
};

} // namespace quillon

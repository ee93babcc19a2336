/*
 * Holds the MIDI-learn map as 130 fixed lists of 200 entries, each list ending at its first zero
 * id, and converts it to and from the 312,000-byte little-endian map file. The editor's operations
 * take m_busy through CGuard and spin until it is free, while sourceArrived tries it once and
 * drops its message if it is held. learn only queues ids: the next source to arrive takes them all
 * on the audio thread and marks the map changed for flushIfChanged. forget, setMin, setMax and
 * reverse save the file at once and then tell the observer.
 */
#include "quillon_instrument/midi_learn.h"

#include "platform/archive.h"
#include "quillon/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>

namespace quillon {

namespace {

// Highest |id| a map file may hold; larger ids are read as 0 (end of list).
constexpr int kMaxFileId = 106;

// Bytes are assembled least significant first, so the file reads the same whatever the host's byte
// order.
std::int32_t readLe32(const std::uint8_t* p) noexcept {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}

void writeLe32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// memcpy reinterprets the bits without breaking aliasing rules. The value may be NaN or out of
// range, which read() rejects.
float floatOf(std::int32_t bits) noexcept {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t bitsOf(float f) noexcept {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Allowed ids are 1..kNumParameters-1.
bool isLearnable(int p) noexcept {
    return p > 0 && p < kNumParameters; // parameter 0 cannot be mapped: id 0 ends a list
}

} // namespace

// Held by the editor's operations; spins (yielding) while the audio thread applies a message.
class CMidiLearnMap::CGuard {
public:
    // Only non-audio threads wait here; sourceArrived tests the flag once and never spins.
    explicit CGuard(std::atomic_flag& flag) : m_flag(flag) {
        while (m_flag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~CGuard() { m_flag.clear(std::memory_order_release); }
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;

private:
    std::atomic_flag& m_flag;
};

CMidiLearnMap::CMidiLearnMap(std::filesystem::path file)
    : m_file(std::move(file)), m_map(kNumSources) {}

// When the file is missing or unreadable, read({}) still runs, which clears the whole map and the
// pending list.
bool CMidiLearnMap::load() {
    std::vector<std::uint8_t> bytes;
    // Only a regular file is read: a FIFO under the map's name must not hang the constructor.
    if (!m_file.empty() && platform::ReadFileBytes(m_file.string(), bytes)) {
        if (bytes.size() > kFileSize) bytes.resize(kFileSize);
        read(bytes);
        return true;
    }
    read({});
    return false;
}

void CMidiLearnMap::read(std::span<const std::uint8_t> bytes) {
    CGuard guard(m_busy);
    std::size_t offset = 0;
    // Every entry is reset before it is read, so a short input leaves zeros behind it. For
    // example, 13 bytes fill only source 0's first entry, and the last byte is ignored.
    for (Source& source : m_map) {
        for (CMidiLearnEntry& e : source) {
            e = CMidiLearnEntry{};
            if (offset + 12 > bytes.size()) continue;
            const std::uint8_t* p = bytes.data() + offset;
            offset += 12;
            const std::int32_t id = readLe32(p);
            const float lo = floatOf(readLe32(p + 4));
            const float hi = floatOf(readLe32(p + 8));
            // An id of ±106 passes this check even though sourceArrived skips it.
            e.m_nId = (id >= -kMaxFileId && id <= kMaxFileId) ? id : 0;
            e.m_fMin = (lo >= 0.0f && lo <= 1.0f) ? lo : 0.0f; // NaN fails both tests
            e.m_fMax = (hi >= 0.0f && hi <= 1.0f) ? hi : 1.0f;
        }
    }
    // Loading drops any learns that were still waiting for a source.
    m_nPending = 0;
}

// This takes no guard itself; save() holds it around the call.
std::vector<std::uint8_t> CMidiLearnMap::serialise() const {
    std::vector<std::uint8_t> bytes(kFileSize);
    std::uint8_t* p = bytes.data();
    for (const Source& source : m_map) {
        for (const CMidiLearnEntry& e : source) {
            // A negative id is written in two's complement and read back unchanged by readLe32.
            writeLe32(p, static_cast<std::uint32_t>(e.m_nId));
            writeLe32(p + 4, bitsOf(e.m_fMin));
            writeLe32(p + 8, bitsOf(e.m_fMax));
            p += 12;
        }
    }
    return bytes;
}

bool CMidiLearnMap::save() const {
    if (m_file.empty()) return false;
    std::vector<std::uint8_t> bytes;
    {
        // The flag is held only while the bytes are copied, so the audio thread can apply messages
        // during the disk write.
        CGuard guard(m_busy);
        bytes = serialise();
    }
    std::error_code ec;
    // Errors from creating the folder are ignored; the write below then fails and reports it.
    if (m_file.has_parent_path()) std::filesystem::create_directories(m_file.parent_path(), ec);
    // Written beside the final name and renamed over it, so a reader never sees half a map and a
    // failed write leaves the old map.
    return platform::WriteFileBytes(m_file.string(), bytes);
}

void CMidiLearnMap::flushIfChanged() {
    // The flag is cleared before the write, so an assignment made during the save sets it again
    // for the next flush.
    if (m_bChanged.exchange(false, std::memory_order_acq_rel)) save();
}

int CMidiLearnMap::count(const Source& s) const noexcept {
    int n = 0;
    // A list's length runs up to its first zero id, or 200 when no entry is zero.
    while (n < kEntriesPerSource && s[static_cast<std::size_t>(n)].m_nId != 0)
        ++n;
    return n;
}

void CMidiLearnMap::learn(int p) {
    // The same parameter may be queued more than once. Nothing is saved, because the map itself
    // changes only when a source arrives.
    if (!isLearnable(p)) return;
    CGuard guard(m_busy);
    const int n = m_nPending.load(std::memory_order_relaxed);
    // When the list is full, the request is dropped and the observer is not told.
    if (n >= kEntriesPerSource) return;
    m_nPendingIds[static_cast<std::size_t>(n)] = p;
    m_nPending.store(n + 1, std::memory_order_relaxed);
    told(kLearn, p, 0.0f);
}

void CMidiLearnMap::forget(int p) {
    if (!isLearnable(p)) return;
    {
        CGuard guard(m_busy);
        for (Source& s : m_map) {
            const int n = count(s);
            // remove_if keeps the remaining entries in order, and zeroing everything past the new
            // end keeps each list terminated.
            const auto end =
                std::remove_if(s.begin(), s.begin() + n,
                               [p](const CMidiLearnEntry& e) { return std::abs(e.m_nId) == p; });
            std::fill(end, s.end(), CMidiLearnEntry{});
        }
    }
    // The file is saved, and the observer told, even when p was not mapped anywhere.
    save();
    told(kForget, p, 0.0f);
}

bool CMidiLearnMap::forEachEntryOf(int p, void (*fn)(CMidiLearnEntry&, float), float v) {
    if (!isLearnable(p)) return false;
    CGuard guard(m_busy);
    bool any = false;
    for (Source& s : m_map) {
        const int n = count(s);
        // Only the live part of a list is visited. The result reports whether any entry matched;
        // the callers below ignore it and save anyway.
        for (int i = 0; i < n; ++i) {
            CMidiLearnEntry& e = s[static_cast<std::size_t>(i)];
            if (std::abs(e.m_nId) != p) continue;
            fn(e, v);
            any = true;
        }
    }
    return any;
}

void CMidiLearnMap::setMin(int p, float v) {
    forEachEntryOf(
        p,
        [](CMidiLearnEntry& e, float value) {
            e.m_fMin = value;
            // For example, a new minimum of 0.8 over a maximum of 0.5 resets the maximum to 1.0,
            // so the range never closes or inverts.
            if (!(e.m_fMax > value)) e.m_fMax = 1.0f;
        },
        v);
    save();
    told(kSetMin, p, v);
}

void CMidiLearnMap::setMax(int p, float v) {
    forEachEntryOf(
        p,
        [](CMidiLearnEntry& e, float value) {
            e.m_fMax = value;
            // For example, a new maximum of 0.3 under a minimum of 0.5 resets the minimum to 0.0.
            if (e.m_fMin >= value) e.m_fMin = 0.0f;
        },
        v);
    save();
    told(kSetMax, p, v);
}

void CMidiLearnMap::reverse(int p) {
    forEachEntryOf(
        p, [](CMidiLearnEntry& e, float) { e.m_nId = -e.m_nId; }, 0.0f);
    save();
    told(kReverse, p, 0.0f);
}

CMidiLearnMap::CQuery CMidiLearnMap::query(int p) const {
    CQuery q;
    if (!isLearnable(p)) return q;
    CGuard guard(m_busy);
    // Sources are searched from 0 up, so a parameter mapped to several sources reports the
    // lowest-numbered one and its range.
    for (int source = 0; source < kNumSources; ++source) {
        const Source& s = m_map[static_cast<std::size_t>(source)];
        const int n = count(s);
        for (int i = 0; i < n; ++i) {
            const CMidiLearnEntry& e = s[static_cast<std::size_t>(i)];
            if (std::abs(e.m_nId) != p) continue;
            q.m_nSource = source;
            q.m_fMin = e.m_fMin;
            q.m_fMax = e.m_fMax;
            q.m_bReversed = e.m_nId < 0;
            return q;
        }
    }
    return q;
}

void CMidiLearnMap::assignPending(Source& s) noexcept {
    const int pending = m_nPending.load(std::memory_order_relaxed);
    for (int k = 0; k < pending; ++k) {
        const int p = m_nPendingIds[static_cast<std::size_t>(k)];
        const int n = count(s);
        auto it = std::find_if(s.begin(), s.begin() + n,
                               [p](const CMidiLearnEntry& e) { return std::abs(e.m_nId) == p; });
        // An existing entry keeps its range but is made positive. A duplicate pending id lands
        // here on its second pass. A full list drops the id without notice.
        if (it != s.begin() + n)
            it->m_nId = p; // re-enabled as not reversed, range kept
        else if (n < kEntriesPerSource)
            s[static_cast<std::size_t>(n)] = CMidiLearnEntry{p, 0.0f, 1.0f};
    }
    m_nPending.store(0, std::memory_order_relaxed);
    // The map is marked changed even when no entry actually changed.
    m_bChanged.store(true, std::memory_order_release);
}

void CMidiLearnMap::sourceArrived(int source, float value, ParameterSetter set,
                                  void* user) noexcept {
    if (source < 0 || source >= kNumSources) return;
    // The editor is changing the map: this message is not applied rather than waited for.
    if (m_busy.test_and_set(std::memory_order_acquire)) return;
    Source& s = m_map[static_cast<std::size_t>(source)];
    if (m_nPending.load(std::memory_order_relaxed) > 0) assignPending(s);

    // Collected first so the parameters are set outside the guard: setting one notifies the
    // editor, which may query the map.
    std::array<std::pair<int, float>, kEntriesPerSource> changes;
    int nChanges = 0;
    const bool bend = source == kPitchbendSource;
    for (int i = 0; i < kEntriesPerSource; ++i) {
        const CMidiLearnEntry& e = s[static_cast<std::size_t>(i)];
        if (e.m_nId == 0) break;
        const int p = std::abs(e.m_nId);
        if (p >= kNumParameters) continue; // a map file may name 106, which does not exist
        const bool reversed = e.m_nId < 0;
        const float range = e.m_fMax - e.m_fMin;
        float v;
        // Pitch bend is centred on the range's middle. With min 0.2 and max 0.6, a bend of 0 gives
        // 0.4, +1 gives 0.6 and −1 gives 0.2; reversed flips the sign.
        if (bend) {
            const float x = reversed ? -value : value;
            v = 0.5f * (e.m_fMin + e.m_fMax) + 0.5f * x * range;
        } else {
            // With min 0.2 and max 0.6, a value of 0.25 gives 0.3, or 0.5 when reversed (0.2 +
            // 0.75·0.4).
            v = e.m_fMin + (reversed ? 1.0f - value : value) * range;
        }
        changes[static_cast<std::size_t>(nChanges++)] = {p, v};
    }
    // The guard is released before any setter runs, so a setter that reaches the editor can query
    // the map without deadlock.
    m_busy.clear(std::memory_order_release);

    for (int i = 0; i < nChanges; ++i) {
        const auto& [p, v] = changes[static_cast<std::size_t>(i)];
        set(user, p, v);
    }
}

} // namespace quillon

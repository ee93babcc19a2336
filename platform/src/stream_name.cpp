/*
 * Names the sound stream after the program's client name, with the current activity after a colon.
 * It counts activity changes so that a caller can compare the count and rename its stream.
 */
#include "platform/stream_name.h"

#include <atomic>
#include <mutex>

#include "jack_names.h"
#include "platform/winpath.h"

namespace platform {
namespace {

std::mutex g_lock;
std::string g_activity;
std::atomic<std::uint64_t> g_changes{0};

} // namespace

void SetSoundActivity(std::string activity) {
    {
        std::lock_guard lock(g_lock);
        if (activity == g_activity) return;
        g_activity = std::move(activity);
    }
    // Only a real change bumps the counter, since setting the same activity returns early.
    g_changes.fetch_add(1);
}

std::string SoundStreamName() {
    std::string name = JackClientName(ProgramName());
    std::lock_guard lock(g_lock);
    if (!g_activity.empty()) name += ": " + g_activity;
    return name;
}

std::uint64_t SoundActivityChanges() {
    return g_changes.load();
}

} // namespace platform

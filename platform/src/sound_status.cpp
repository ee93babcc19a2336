/*
 * Keeps one process-wide sound status behind a mutex and posts WM_SOUND_STATE to every watching
 * window whenever the status they would see changes. Open devices report losing and regaining
 * their server, which moves a count of lost devices. Device openings and the file fallback set a
 * settled status. Readers see Lost while the count is above zero, and the settled status
 * otherwise.
 */
#include "platform/sound_status.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {
namespace {

constexpr const char* kLostText = "The sound server or sound card has gone away. Waiting for it "
                                  "to come back: the sound goes on by itself then.";
constexpr const char* kGoneText =
    "The sound server or sound card has gone away: nothing can be heard until it is back.";
constexpr const char* kNoDeviceText =
    "No sound device or sound server is running, so nothing can be heard.";

struct Board {
    std::mutex mutex;
    int lost = 0;        // open devices waiting for their server
    SoundStatus settled; // what holds when no device is lost
    SoundStatus shown;   // what the watchers were last told
    std::vector<HWND> watchers;
};

Board& TheBoard() {
    static Board board;
    return board;
}

// Lost outranks the settled status: with lost at 2 and settled NoDevice, readers still get the
// Lost text.
SoundStatus Current(const Board& b) {
    if (b.lost > 0) return {SoundState::Lost, kLostText};
    return b.settled;
}

// Tells the watchers when what they show changes; called with the lock held,
// so a window that unwatches hears nothing more.
void Publish(Board& b) {
    SoundStatus now = Current(b);
    // Both state and text are compared, so a new NoDevice text with the same state still notifies.
    // The message carries only the state, so watchers read the text through GetSoundStatus.
    if (now.state == b.shown.state && now.text == b.shown.text) return;
    b.shown = now;
    for (HWND w : b.watchers)
        PostMessage(w, WM_SOUND_STATE, WPARAM(now.state), 0);
}

template <typename Change> void Update(Change change) {
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    change(b);
    Publish(b);
}

} // namespace

SoundStatus GetSoundStatus() {
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    return Current(b);
}

void WatchSoundStatus(HWND window) {
    if (!window) return;
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    if (std::find(b.watchers.begin(), b.watchers.end(), window) == b.watchers.end())
        b.watchers.push_back(window);
}

void UnwatchSoundStatus(HWND window) {
    Board& b = TheBoard();
    std::lock_guard lock(b.mutex);
    std::erase(b.watchers, window);
}

void ReportSoundLost() {
    Update([](Board& b) { ++b.lost; });
}

void ReportSoundBack() {
    Update([](Board& b) {
        // Clamped at zero so an unmatched report cannot push the count negative. Only the last
        // device to come back resets settled to the default status.
        b.lost = std::max(0, b.lost - 1);
        if (b.lost == 0) b.settled = {};
    });
}

void ReportLostDeviceClosed() {
    Update([](Board& b) {
        b.lost = std::max(0, b.lost - 1);
        // When the last lost device closes instead of coming back, the status settles on NoDevice
        // with kGoneText.
        if (b.lost == 0) b.settled = {SoundState::NoDevice, kGoneText};
    });
}

void ReportSoundOpen(bool opened) {
    Update([opened](Board& b) {
        b.settled = opened ? SoundStatus{} : SoundStatus{SoundState::NoDevice, kNoDeviceText};
    });
}

void ReportSoundToFile(std::string path) {
    Update([&path](Board& b) {
        b.settled = {SoundState::NoDevice,
                     "No sound device was found, so the sound goes into the file " + path + "."};
    });
}

} // namespace platform

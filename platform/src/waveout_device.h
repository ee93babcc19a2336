#pragma once
// The device behind a wave-output handle, and its sinks.
#include <atomic>
#include <memory>
#include <string>

#include "platform/waveout.h"

namespace platform {

class WaveOutDevice {
public:
    WaveOutDevice(const WAVEFORMATEX& format, HWND window) : m_format(format), m_window(window) {}
    virtual ~WaveOutDevice() = default;

    // Opens the sink; false when it cannot play.
    virtual bool Start() = 0;
    // Queues a prepared header (owner thread).
    virtual void Write(WAVEHDR* header) = 0;
    virtual void Pause() = 0;
    virtual void Restart() = 0;
    // Returns every queued header as done, at once.
    virtual void Reset() = 0;
    // Closes the sink; nothing is queued any more.
    virtual void Stop() = 0;
    // True once the sink lost data it was given (a file it could not write).
    virtual bool Failed() const { return false; }

    int Queued() const { return m_queued.load(); }
    HWND Window() const { return m_window; }
    void NoteQueued() { m_queued.fetch_add(1); }

protected:
    // Marks a header done and tells the window.
    void Finish(WAVEHDR* header);
    double SecondsOf(std::uint32_t bytes) const {
        return m_format.nAvgBytesPerSec ? double(bytes) / m_format.nAvgBytesPerSec : 0.0;
    }

    const WAVEFORMATEX m_format;
    const HWND m_window;

private:
    std::atomic<int> m_queued{0};
};

std::unique_ptr<WaveOutDevice> MakeFileDevice(const WAVEFORMATEX& format, HWND window,
                                              const std::string& path);
std::unique_ptr<WaveOutDevice> MakeNullDevice(const WAVEFORMATEX& format, HWND window);
std::unique_ptr<WaveOutDevice> MakeAudioDevice(const WAVEFORMATEX& format, HWND window);
// Name of the default output of the audio system; empty when there is none.
std::string AudioDeviceName();
// Output channels of that device; 0 when there is none.
unsigned AudioDeviceChannels();

} // namespace platform

/*
 * Implements the waveOut calls over a WaveOutDevice chosen by the WAVEOUT_SINK environment
 * variable: an audio device, a WAV file or a null output. Buffer headers carry their state in
 * dwFlags, changed with atomic operations. Prepare sets PREPARED, write sets INQUEUE and clears
 * DONE, and Finish sets DONE, clears INQUEUE and posts MM_WOM_DONE. Open and close post
 * MM_WOM_OPEN and MM_WOM_CLOSE to the callback window, and close is refused while buffers remain
 * queued.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/sound_status.h"
#include "waveout_device.h"

namespace platform {
namespace {

enum class SinkKind { Device, File, Null };

// A value starting with "file" chooses the file sink, with the path taken after the fifth
// character: "file:/tmp/a.wav" gives "/tmp/a.wav". "file", "file:" and "file:-" use waveout.wav in
// the temporary folder. "null" picks the null output; any other value, or none, picks the device.
SinkKind Sink(std::string* path = nullptr) {
    const char* v = std::getenv("WAVEOUT_SINK");
    const std::string sink = v ? v : "";
    if (sink.rfind("file", 0) == 0) {
        if (path) {
            *path = sink.size() > 5 ? sink.substr(5) : "";
            if (path->empty() || *path == "-")
                *path = (std::filesystem::temp_directory_path() / "waveout.wav").string();
        }
        return SinkKind::File;
    }
    return sink == "null" ? SinkKind::Null : SinkKind::Device;
}

std::atomic_ref<std::uint32_t> Flags(WAVEHDR& h) {
    return std::atomic_ref<std::uint32_t>(h.dwFlags);
}

} // namespace

std::string MmErrorText(MMRESULT code) {
    static const char* const kSystem[] = {
        "unspecified error",         "device ID out of range",
        "driver failed enable",      "device already allocated",
        "device handle is invalid",  "no device driver present",
        "memory allocation error",   "function isn't supported",
        "error value out of range",  "invalid flag passed",
        "invalid parameter passed",  "handle being used",
        "specified alias not found", "bad registry database",
        "registry key not found",    "registry read error",
        "registry write error",      "registry delete error",
        "registry value not found",  "driver does not call DriverCallback",
    };
    static const char* const kWave[] = {
        "unsupported wave format",
        "still something playing",
        "header not prepared",
        "device is synchronous",
    };
    // Codes 1 to 20 index the system table and 32 to 35 the wave table; any other code gives an
    // empty string.
    if (code >= 1 && code <= 20) return kSystem[code - 1];
    if (code >= 32 && code <= 35) return kWave[code - 32];
    return {};
}

// Channel counts outside 1 to 8 give 0, a mask naming no speakers.
std::uint32_t DefaultChannelMask(int channels) {
    constexpr std::uint32_t kFront = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    constexpr std::uint32_t kBack = SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    constexpr std::uint32_t kSide = SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;
    constexpr std::uint32_t kSurround = kFront | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY;
    switch (channels) {
    case 1:
        return SPEAKER_FRONT_CENTER;
    case 2:
        return kFront;
    case 3:
        return kFront | SPEAKER_FRONT_CENTER;
    case 4:
        return kFront | kBack;
    case 5:
        return kFront | SPEAKER_FRONT_CENTER | kBack;
    case 6:
        return kSurround | kBack;
    case 7:
        return kSurround | SPEAKER_BACK_CENTER | kSide;
    case 8:
        return kSurround | kBack | kSide;
    default:
        return 0;
    }
}

std::uint32_t HeaderFlags(const WAVEHDR& header) {
    return std::atomic_ref<std::uint32_t>(const_cast<WAVEHDR&>(header).dwFlags).load();
}

void WaveOutDevice::Finish(WAVEHDR* header) {
    auto flags = Flags(*header);
    std::uint32_t f = flags.load();
    // Retries until the swap succeeds, so no concurrent flag change is lost. The queued count
    // drops before the window is told the buffer is done.
    while (!flags.compare_exchange_weak(f, (f | WHDR_DONE) & ~WHDR_INQUEUE)) {
    }
    m_queued.fetch_sub(1);
    PostMessage(m_window, MM_WOM_DONE, WPARAM(this), LPARAM(header));
}

UINT waveOutGetNumDevs() {
    // The file and null sinks always report one device; the device sink reports one only when an
    // audio device name is found.
    if (Sink() != SinkKind::Device) return 1;
    return AudioDeviceName().empty() ? 0 : 1;
}

std::string FallbackWavPath(const std::string& program) {
    std::error_code error;
    // The runtime folder is used only when it is an absolute path to an existing directory; there
    // the same program-output.wav name is reused on each run.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime == '/' && std::filesystem::is_directory(runtime, error))
        return (std::filesystem::path(runtime) / (program + "-output.wav")).string();
    // The temporary folder is shared: a name of our own, created exclusively.
    std::string name =
        (std::filesystem::temp_directory_path(error) / (program + "-output-XXXXXX.wav")).string();
    // The suffix length of 4 keeps ".wav" after the XXXXXX that mkstemps replaces; the file is
    // created empty and its descriptor closed.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return {};
    ::close(fd);
    return name;
}

void UseFileSinkWithoutDevice(const std::string& program) {
    // Does nothing when a sink was chosen or a device exists. Otherwise it sets WAVEOUT_SINK so
    // later opens go to the file, or to the null output when no file could be made, and reports
    // that to the sound status.
    if (std::getenv("WAVEOUT_SINK") || waveOutGetNumDevs() != 0) return;
    const std::string file = FallbackWavPath(program);
    if (file.empty()) {
        std::printf("%s: no audio device, and no file to play into (%s); playing into nothing\n",
                    program.c_str(), std::strerror(errno));
        ::setenv("WAVEOUT_SINK", "null", 1);
        ReportSoundOpen(false);
    } else {
        ::setenv("WAVEOUT_SINK", ("file:" + file).c_str(), 1);
        std::printf("%s: no audio device; playing into %s\n", program.c_str(), file.c_str());
        ReportSoundToFile(file);
    }
    std::fflush(stdout);
}

MMRESULT waveOutGetDevCaps(UINT device, std::string& productName) {
    if (device != 0 && device != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    std::string path;
    switch (Sink(&path)) {
    case SinkKind::File:
        productName = "WAV file " + path;
        return MMSYSERR_NOERROR;
    case SinkKind::Null:
        productName = "Null output";
        return MMSYSERR_NOERROR;
    case SinkKind::Device:
        productName = AudioDeviceName();
        return productName.empty() ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
    }
    return MMSYSERR_ERROR;
}

MMRESULT waveOutGetDevCaps(UINT device, WAVEOUTCAPS* caps) {
    if (!caps) return MMSYSERR_INVALPARAM;
    // The name comes from the string overload. wChannels is 0, meaning any count, for the file and
    // null sinks, and for a device it is the device's count capped at 0xFFFF.
    if (MMRESULT r = waveOutGetDevCaps(device, caps->szPname); r != MMSYSERR_NOERROR) return r;
    caps->wChannels =
        Sink() == SinkKind::Device ? std::uint16_t(std::min(AudioDeviceChannels(), 0xFFFFu)) : 0;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format,
                     HWND callbackWindow) {
    if (!device || !format) return MMSYSERR_INVALPARAM;
    *device = nullptr;
    // The handle was cleared just above, so every failure from here on leaves it null.
    if (deviceId != 0 && deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    // Accepts 8- or 16-bit PCM with 1 to kMaxWaveChannels channels at 1000 to 384000 Hz, whose
    // block size equals channels times bytes per sample.
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 ||
        format->nChannels > kMaxWaveChannels ||
        (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
        format->nSamplesPerSec < 1000 || format->nSamplesPerSec > 384000 ||
        format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8)
        return WAVERR_BADFORMAT;
    std::string path;
    std::unique_ptr<WaveOutDevice> d;
    switch (Sink(&path)) {
    case SinkKind::File:
        d = MakeFileDevice(*format, callbackWindow, path);
        break;
    case SinkKind::Null:
        d = MakeNullDevice(*format, callbackWindow);
        break;
    case SinkKind::Device:
        d = MakeAudioDevice(*format, callbackWindow);
        break;
    }
    // A device that is made but fails to start is destroyed by the unique_ptr, and the caller gets
    // MMSYSERR_NODRIVER.
    if (!d || !d->Start()) return MMSYSERR_NODRIVER;
    *device = d.release();
    PostMessage(callbackWindow, MM_WOM_OPEN, WPARAM(*device), 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header) {
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!header || !header->lpData) return MMSYSERR_INVALPARAM;
    // Only marks the header; no buffer is copied or checked beyond lpData being non-null.
    Flags(*header).fetch_or(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header) {
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    // A queued header cannot be unprepared; the caller must wait for its DONE flag first.
    if (HeaderFlags(*header) & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    Flags(*header).fetch_and(~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header) {
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!header) return MMSYSERR_INVALPARAM;
    if (!(HeaderFlags(*header) & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    auto flags = Flags(*header);
    std::uint32_t f = flags.load();
    // INQUEUE is set and DONE cleared in one exchange, and the header is counted as queued, before
    // the device receives it, so Finish never finds it uncounted.
    while (!flags.compare_exchange_weak(f, (f | WHDR_INQUEUE) & ~WHDR_DONE)) {
    }
    device->NoteQueued();
    device->Write(header);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT device) {
    if (!device) return MMSYSERR_INVALHANDLE;
    device->Pause();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT device) {
    if (!device) return MMSYSERR_INVALHANDLE;
    device->Restart();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
    if (!device) return MMSYSERR_INVALHANDLE;
    device->Reset();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetID(HWAVEOUT device, UINT* deviceId) {
    if (!device) return MMSYSERR_INVALHANDLE;
    if (!deviceId) return MMSYSERR_INVALPARAM;
    *deviceId = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (!device) return MMSYSERR_INVALHANDLE;
    // Closing is refused while any buffer is still queued, so no header is left pointing at a
    // deleted device.
    if (device->Queued() > 0) return WAVERR_STILLPLAYING;
    // The window is read before the object is deleted; afterwards the old handle value travels in
    // the message only as an identifier.
    const HWND window = device->Window();
    device->Stop();
    // Read before the delete: a device that failed while playing still closes, but reports
    // MMSYSERR_ERROR.
    const bool failed = device->Failed();
    delete device;
    PostMessage(window, MM_WOM_CLOSE, WPARAM(device), 0);
    return failed ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

} // namespace platform

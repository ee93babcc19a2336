#pragma once
// Wave output with per-buffer completion messages, standing in for the waveOut
// functions. A device plays the headers written to it in order and, for each
// one that has finished, sets WHDR_DONE and posts MM_WOM_DONE (wParam the
// device, lParam the header) to the window given at open.
//
// The sink behind the device is chosen by the WAVEOUT_SINK environment
// variable:
//   unset or "device"  the default output of the audio system (RtAudio: JACK,
//                      PulseAudio or ALSA), paced by the hardware;
//   "file:PATH"        a WAV file that receives exactly the bytes queued, as
//                      fast as they come (PATH "-" or empty: waveout.wav in
//                      the temp folder); for tests and headless rendering;
//   "null"             discards the data, paced in real time.
#include <cstdint>
#include <string>

#include "platform/message.h"

namespace platform {

using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr UINT MM_WOM_OPEN = 0x3BB;
constexpr UINT MM_WOM_CLOSE = 0x3BC;
constexpr UINT MM_WOM_DONE = 0x3BD;
constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Most channels a device or a sound may have (7.1).
constexpr int kMaxWaveChannels = 8;

// Speaker positions of the channels of a multichannel sound, in the order the
// channels are interleaved (WAVE_FORMAT_EXTENSIBLE's channel mask).
constexpr std::uint32_t SPEAKER_FRONT_LEFT = 0x1;
constexpr std::uint32_t SPEAKER_FRONT_RIGHT = 0x2;
constexpr std::uint32_t SPEAKER_FRONT_CENTER = 0x4;
constexpr std::uint32_t SPEAKER_LOW_FREQUENCY = 0x8;
constexpr std::uint32_t SPEAKER_BACK_LEFT = 0x10;
constexpr std::uint32_t SPEAKER_BACK_RIGHT = 0x20;
constexpr std::uint32_t SPEAKER_FRONT_LEFT_OF_CENTER = 0x40;
constexpr std::uint32_t SPEAKER_FRONT_RIGHT_OF_CENTER = 0x80;
constexpr std::uint32_t SPEAKER_BACK_CENTER = 0x100;
constexpr std::uint32_t SPEAKER_SIDE_LEFT = 0x200;
constexpr std::uint32_t SPEAKER_SIDE_RIGHT = 0x400;

// The usual speakers of a channel count: 1 centre, 2 front left and right,
// 4 front and back pairs (FL FR BL BR), 6 5.1 (FL FR FC LFE BL BR), 8 7.1
// (5.1 and the side pair); 3, 5 and 7 the front three, 5.0 and 6.1. 0 for a
// count above 8.
std::uint32_t DefaultChannelMask(int channels);

struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};

struct WAVEHDR {
    char* lpData;
    std::uint32_t dwBufferLength;
    std::uint32_t dwBytesRecorded;
    std::uintptr_t dwUser;
    std::uint32_t dwFlags;
    std::uint32_t dwLoops;
    WAVEHDR* lpNext;
    std::uintptr_t reserved;
};

constexpr std::uint32_t WHDR_DONE = 0x01;
constexpr std::uint32_t WHDR_PREPARED = 0x02;
constexpr std::uint32_t WHDR_INQUEUE = 0x10;

// Text of a multimedia result code: the system texts of codes 1 to 20 and of
// the wave-output codes 32 to 35; empty for other codes.
std::string MmErrorText(MMRESULT code);

// Reads a header's flags; the device sets WHDR_DONE from its own thread.
std::uint32_t HeaderFlags(const WAVEHDR& header);

class WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

// Number of output devices (0 or 1: the default output of the chosen sink).
UINT waveOutGetNumDevs();
// For a program start: when no sink is chosen and there is no sound device,
// chooses the WAV file FallbackWavPath(program), so nothing played is lost,
// and says so on standard output.
void UseFileSinkWithoutDevice(const std::string& program);
// The user's own $XDG_RUNTIME_DIR/<program>-output.wav; without that folder a
// new file <temp>/<program>-output-XXXXXX.wav, created exclusively (mode 0600)
// so that users sharing the temporary folder never meet. Empty (errno set)
// when no file can be made.
std::string FallbackWavPath(const std::string& program);
// Product name of the device, for the diagnostics.
MMRESULT waveOutGetDevCaps(UINT device, std::string& productName);

struct WAVEOUTCAPS {
    std::string szPname;
    // Output channels of the device; 0 when it takes any count (a WAV file,
    // the null sink).
    std::uint16_t wChannels = 0;
};
MMRESULT waveOutGetDevCaps(UINT device, WAVEOUTCAPS* caps);

// Opens device 0 (or WAVE_MAPPER) for 8- or 16-bit PCM with 1 to 8 channels
// in the order DefaultChannelMask gives; completion messages go to
// callbackWindow (may be null: no messages). A device with fewer channels
// than asked for does not open (MMSYSERR_NODRIVER).
MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format,
                     HWND callbackWindow);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
// Stops at once and returns every queued header as done.
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutGetID(HWAVEOUT device, UINT* deviceId);
// Closes the device; MMSYSERR_ERROR when the sink lost data (a WAV file that
// could not be written in full), though the handle is closed all the same.
MMRESULT waveOutClose(HWAVEOUT device);

} // namespace platform

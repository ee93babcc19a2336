#pragma once
// Simple sound players on the wave-output stand-in: PlaySound (one sound at a
// time, from a file or a sound resource, once or looping) and the one-shot
// sound manager (CSoundManager, CSound) that plays WAV files once with pan,
// volume and frequency control.
//
// Both players feed one mixing output per thread: whatever plays at the same
// time is mixed into a single wave-output device (44100 Hz, 16-bit), opened
// when the first sound starts and closed when the last one ends. So a
// WAV-file sink has one writer, and a sound card is opened once. The device
// opens with as many channels as the widest sound playing has (at least two;
// a mono sound plays on both front speakers), each channel on its speaker:
// a four-channel sound on a 5.1 device reaches the back pair, and a
// multichannel sound on a device with fewer channels is mixed down to
// stereo (centre and back speakers at -3 dB on their side, the LFE left
// out). The
// output paces itself in real time (about 0.2 s ahead of the clock), also on
// sinks that take data as fast as it comes, so a looping sound never runs
// away. Completion and pacing arrive as messages to the thread that started
// the sound: that thread must pump its message queue (Qt programs do with
// platform::qt::InstallMessagePump).
//
// Sound resources are WAV files in a resources folder beside the program
// (<program dir>/resources/, see SetSoundResourceDirectory): resource 168 is
// "resources/168.wav", and a named resource such as ".\MutiCh_Sound\C.wav" is
// "resources/C.wav" (the last path component, with ".wav" added when the
// name has no such ending).
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/waveout.h"

namespace platform {

namespace sound {
struct Voice;
}

// --- results beyond those of waveout.h --------------------------------------

constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMIOERR_FILENOTFOUND = 257;
constexpr MMRESULT MMIOERR_CANNOTREAD = 261;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 265;

// A WAV file's PCM format, the speakers of its channels and its sample bytes.
struct WaveSound {
    WAVEFORMATEX format{};
    std::uint32_t channelMask = 0; // SPEAKER_... bits, one per channel
    std::vector<std::uint8_t> data;
};

// Reads a RIFF "WAVE" file: the "fmt " chunk (PCM, 16 bytes or more; the
// extensible form with a PCM sub-format too) and the "data" chunk, in either
// order. 1 to 8 channels of 8- or 16-bit samples. The channels' speakers are
// those of the extensible form's channel mask when it names one speaker per
// channel, else DefaultChannelMask's. A data chunk cut off by
// the end of the file keeps its whole frames. Results: MMSYSERR_NOERROR,
// MMIOERR_FILENOTFOUND, MMIOERR_CHUNKNOTFOUND (no RIFF "WAVE", "fmt " or
// "data"), MMIOERR_CANNOTREAD (a short "fmt " chunk) or WAVERR_BADFORMAT.
MMRESULT ReadWaveFile(const std::string& path, WaveSound& sound);
// The same from the bytes of a WAV file held in memory.
MMRESULT ReadWaveBytes(std::span<const std::uint8_t> bytes, WaveSound& sound);

// --- sound resources --------------------------------------------------------

// Folder the sound resources are read from (with a trailing '/'); empty
// restores <program dir>/resources/.
void SetSoundResourceDirectory(std::string folder);
// The file of a sound resource; empty for a name that has no file name.
std::string SoundResourcePath(std::string_view name);

// --- PlaySound --------------------------------------------------------------

constexpr UINT SND_SYNC = 0x0000;      // return when the sound has ended
constexpr UINT SND_ASYNC = 0x0001;     // return at once
constexpr UINT SND_NODEFAULT = 0x0002; // (never a default sound here)
constexpr UINT SND_LOOP = 0x0008;      // repeat until stopped; needs SND_ASYNC
constexpr UINT SND_FILENAME = 0x00020000;
constexpr UINT SND_RESOURCE = 0x00040004;

// Plays the sound `name` names: a sound resource with SND_RESOURCE, else a
// file (a Windows-style path is mapped). Stops the sound played before in
// any case; a null name only stops. False when the sound cannot be read or
// played (nothing is heard then).
bool PlaySound(const char* name, UINT flags);
// A sound resource by number.
bool PlaySound(int resourceId, UINT flags);
// True while a sound started by PlaySound plays.
bool IsPlaySoundPlaying();

// --- one-shot sound manager -------------------------------------------------

constexpr UINT DSSCL_NORMAL = 1;
constexpr UINT DSSCL_PRIORITY = 2;
constexpr UINT DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr UINT DSBCAPS_CTRLPAN = 0x40;
constexpr UINT DSBCAPS_CTRLVOLUME = 0x80;
constexpr UINT DSBPLAY_LOOPING = 0x01;

// One sound in one or more buffers, each of which plays on its own.
class CSound {
public:
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Plays the first buffer that is not playing (a random one when all
    // are) from its position, once or with DSBPLAY_LOOPING in a loop.
    MMRESULT Play(UINT priority = 0, UINT flags = 0);
    // Stops every buffer where it is.
    MMRESULT Stop();
    // Rewinds every buffer to the start.
    MMRESULT Reset();
    bool IsSoundPlaying() const;

    // Pan −10000 (left) .. 10000 (right) and volume −10000 .. 0 in hundredths
    // of a decibel; frequency in Hz (100 .. 200000; 0 restores the file's
    // rate). Each needs its DSBCAPS_CTRL flag at creation.
    MMRESULT SetPan(int pan);
    MMRESULT SetVolume(int volume);
    MMRESULT SetFrequency(UINT hz);

    const WAVEFORMATEX& Format() const { return m_Format; }

private:
    friend class CSoundManager;
    CSound() = default;
    void ApplyGains();

    WAVEFORMATEX m_Format{};
    UINT m_nCreationFlags = 0;
    int m_nPan = 0;
    int m_nVolume = 0;
    std::vector<std::shared_ptr<sound::Voice>> m_Buffers;
    std::minstd_rand m_Random;
};

class CSoundManager {
public:
    // Checks that there is an output device and takes the primary format
    // (1 to 8 channels, 8 or 16 bits, 8000..192000 Hz). The mixing output
    // converts every sound to its own format and plays each channel on its
    // speaker, so the primary format is kept for reference only.
    MMRESULT Initialize(HWND window, UINT cooperativeLevel, int channels, int rate, int bits);
    // Reads the WAV file `fileName` (a Windows-style path is mapped) or,
    // failing that, the sound resource of that name, into `bufferCount`
    // buffers (1 .. 64).
    MMRESULT Create(std::unique_ptr<CSound>& sound, const std::string& fileName, UINT creationFlags,
                    int bufferCount = 1);

    bool Initialized() const { return m_bInitialized; }
    const WAVEFORMATEX& PrimaryFormat() const { return m_Primary; }

private:
    bool m_bInitialized = false;
    WAVEFORMATEX m_Primary{};
};

} // namespace platform

// PlaySound and the one-shot sound manager, on the mixing output.
#include "platform/sound.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "platform/winpath.h"
#include "sound_output.h"

namespace platform {
namespace {

// The folder for resource sounds, ending in '/' once set. When empty, resources/ under the program
// directory is used.
std::string g_resourceDir;

bool EndsWithWav(const std::string& name) {
    // The test ignores case, so "BEEP.WAV" counts and gets no second extension.
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".wav";
}

// Hundredths of a decibel to a gain factor.
float Gain(int centibels) {
    // For example, -2000 centibels is -20 dB, a factor of 0.1, and 0 gives 1.
    return float(std::pow(10.0, centibels / 2000.0));
}

std::shared_ptr<sound::Voice> MakeVoice(const WaveSound& wave) {
    auto v = std::make_shared<sound::Voice>();
    v->samples = sound::ToSamples(wave);
    return v;
}

} // namespace

void SetSoundResourceDirectory(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    g_resourceDir = std::move(folder);
}

std::string SoundResourcePath(std::string_view name) {
    // Only the last component counts, so a name never leads out of the folder.
    std::string file = FileNameOf(name);
    if (file.empty() || file == "." || file == "..") return {};
    // A name without the extension gets it, so "beep" and "beep.wav" name the same file.
    if (!EndsWithWav(file)) file += ".wav";
    return (g_resourceDir.empty() ? ProgramDirectory() + "resources/" : g_resourceDir) + file;
}

bool PlaySound(const char* name, UINT flags) {
    // Only one simple sound plays at a time, and the current one is stopped before anything else,
    // so a null name only stops it. Synchronous playback waits by pumping the thread's messages
    // until the voice stops, and gives up two seconds past the sound's length.
    sound::Output& out = sound::Output::Current();
    out.Stop(out.m_pSimple);
    out.m_pSimple.reset();
    if (!name) return true;
    // Looping is refused unless asynchronous, since a synchronous loop would never end for the
    // wait below.
    if ((flags & SND_LOOP) && !(flags & SND_ASYNC)) return false;
    // Counts only when every bit of SND_RESOURCE is set.
    const bool resource = (flags & SND_RESOURCE) == SND_RESOURCE;
    const std::string path = resource ? SoundResourcePath(name) : MapWindowsPath(name);
    WaveSound wave;
    if (path.empty() || ReadWaveFile(path, wave) != MMSYSERR_NOERROR) return false;
    auto voice = MakeVoice(wave);
    voice->loop = flags & SND_LOOP;
    if (!out.Start(voice)) return false;
    out.m_pSimple = voice;
    if (!(flags & SND_ASYNC)) {
        // For example, 22050 frames at 22050 Hz wait 1000 ms. The max with 1 avoids dividing by a
        // zero rate.
        const auto length = std::chrono::milliseconds(
            1000 * voice->samples->Count() / std::max<std::uint32_t>(voice->samples->rate, 1));
        MessageQueue::Current().PumpUntil([&] { return !voice->playing; },
                                          length + std::chrono::seconds(2));
    }
    return true;
}

bool PlaySound(int resourceId, UINT flags) {
    // The id becomes a decimal name, so 101 is looked up as 101.wav in the resource folder.
    return PlaySound(std::to_string(resourceId).c_str(), flags | SND_RESOURCE);
}

bool IsPlaySoundPlaying() {
    const auto& simple = sound::Output::Current().m_pSimple;
    return simple && simple->playing;
}

// --- CSound -----------------------------------------------------------------

CSound::~CSound() {
    Stop();
}

MMRESULT CSound::Play(UINT, UINT flags) {
    // The first argument is ignored. The first idle buffer is taken; when all are busy, a random
    // one goes to Start again, which keeps its current position.
    if (m_Buffers.empty()) return MMSYSERR_INVALHANDLE;
    auto free =
        std::find_if(m_Buffers.begin(), m_Buffers.end(), [](const auto& v) { return !v->playing; });
    auto& voice = free != m_Buffers.end() ? *free
                                          : m_Buffers[std::uniform_int_distribution<std::size_t>(
                                                0, m_Buffers.size() - 1)(m_Random)];
    voice->loop = flags & DSBPLAY_LOOPING;
    return sound::Output::Current().Start(voice) ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
}

MMRESULT CSound::Stop() {
    for (auto& v : m_Buffers)
        if (v->playing) sound::Output::Current().Stop(v);
    return MMSYSERR_NOERROR;
}

MMRESULT CSound::Reset() {
    // Only rewinds. A voice that is playing carries on from the start.
    for (auto& v : m_Buffers)
        v->position = 0;
    return MMSYSERR_NOERROR;
}

bool CSound::IsSoundPlaying() const {
    return std::any_of(m_Buffers.begin(), m_Buffers.end(),
                       [](const auto& v) { return v->playing; });
}

void CSound::ApplyGains() {
    // Pan attenuates only the opposite side: pan 2000 keeps right at 1 and scales left by
    // Gain(-2000) = 0.1. Volume scales both sides.
    const float volume = Gain(m_nVolume);
    const float left = m_nPan > 0 ? Gain(-m_nPan) : 1.0f;
    const float right = m_nPan < 0 ? Gain(m_nPan) : 1.0f;
    for (auto& v : m_Buffers) {
        v->gainLeft = volume * left;
        v->gainRight = volume * right;
    }
}

MMRESULT CSound::SetPan(int pan) {
    if (!(m_nCreationFlags & DSBCAPS_CTRLPAN)) return MMSYSERR_NOTSUPPORTED;
    if (pan < -10000 || pan > 10000) return MMSYSERR_INVALPARAM;
    m_nPan = pan;
    ApplyGains();
    return MMSYSERR_NOERROR;
}

MMRESULT CSound::SetVolume(int volume) {
    if (!(m_nCreationFlags & DSBCAPS_CTRLVOLUME)) return MMSYSERR_NOTSUPPORTED;
    if (volume < -10000 || volume > 0) return MMSYSERR_INVALPARAM;
    m_nVolume = volume;
    ApplyGains();
    return MMSYSERR_NOERROR;
}

MMRESULT CSound::SetFrequency(UINT hz) {
    if (!(m_nCreationFlags & DSBCAPS_CTRLFREQUENCY)) return MMSYSERR_NOTSUPPORTED;
    // A rate of 0 is allowed and makes the mixer use the sound's own sample rate.
    if (hz != 0 && (hz < 100 || hz > 200000)) return MMSYSERR_INVALPARAM;
    for (auto& v : m_Buffers)
        v->rate = hz;
    return MMSYSERR_NOERROR;
}

// --- CSoundManager ----------------------------------------------------------

MMRESULT CSoundManager::Initialize(HWND, UINT cooperativeLevel, int channels, int rate, int bits) {
    // Cleared first, so a failed call leaves the manager unusable until a later call succeeds.
    m_bInitialized = false;
    if (cooperativeLevel < DSSCL_NORMAL || cooperativeLevel > 3 || channels < 1 ||
        channels > kMaxWaveChannels || (bits != 8 && bits != 16) || rate < 8000 || rate > 192000)
        return MMSYSERR_INVALPARAM;
    if (waveOutGetNumDevs() == 0) return MMSYSERR_NODRIVER;
    // For example, 2 channels of 16 bits give 4-byte blocks and 176400 bytes per second at 44100
    // Hz.
    const auto align = std::uint16_t(channels * bits / 8);
    m_Primary = WAVEFORMATEX{WAVE_FORMAT_PCM,
                             std::uint16_t(channels),
                             std::uint32_t(rate),
                             std::uint32_t(rate) * align,
                             align,
                             std::uint16_t(bits),
                             0};
    m_bInitialized = true;
    return MMSYSERR_NOERROR;
}

MMRESULT CSoundManager::Create(std::unique_ptr<CSound>& sound, const std::string& fileName,
                               UINT creationFlags, int bufferCount) {
    if (!m_bInitialized) return MMSYSERR_INVALHANDLE;
    if (fileName.empty() || bufferCount < 1 || bufferCount > 64) return MMSYSERR_INVALPARAM;
    WaveSound wave;
    MMRESULT r = ReadWaveFile(MapWindowsPath(fileName), wave);
    // Only a missing file is retried as a resource sound; other read errors are returned as they
    // are.
    if (r == MMIOERR_FILENOTFOUND) {
        const std::string resource = SoundResourcePath(fileName);
        if (!resource.empty()) r = ReadWaveFile(resource, wave);
    }
    if (r != MMSYSERR_NOERROR) return r;
    std::unique_ptr<CSound> s(new CSound);
    s->m_Format = wave.format;
    s->m_nCreationFlags = creationFlags;
    // Converted once and shared by every buffer, so each buffer is a voice with its own position,
    // gains and loop flag over the same samples.
    const auto samples = sound::ToSamples(wave);
    for (int i = 0; i < bufferCount; ++i) {
        auto v = std::make_shared<sound::Voice>();
        v->samples = samples;
        s->m_Buffers.push_back(std::move(v));
    }
    sound = std::move(s);
    return MMSYSERR_NOERROR;
}

} // namespace platform

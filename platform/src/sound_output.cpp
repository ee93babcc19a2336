/*
 * Mixes any number of playing voices into one 16-bit PCM stream at kRate and feeds it to a waveOut
 * device through kBuffers fixed blocks. ToSamples turns a wave into interleaved 16-bit frames with
 * a speaker mask. RouteChannels builds the gain matrix from those speakers to the device's, and
 * Mix resamples each voice, applies that matrix and the voice's pan, and clips the sum. Output,
 * one per thread, opens the device on Start and refills free blocks through Fill on done and timer
 * messages. It closes once no voice plays and nothing is queued.
 */
#include "sound_output.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/bytes.h"

namespace platform::sound {

std::shared_ptr<const Samples> ToSamples(const WaveSound& sound) {
    auto s = std::make_shared<Samples>();
    const WAVEFORMATEX& f = sound.format;
    s->rate = f.nSamplesPerSec;
    // A format it cannot read gives an empty sample set that carries only the rate.
    if (f.nBlockAlign == 0 || f.nChannels < 1 || f.nChannels > kMaxWaveChannels) return s;
    const int in = f.nChannels;
    s->channels = std::max(in, 2);
    s->mask = in == 1 ? (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT)
                      : (sound.channelMask ? sound.channelMask : DefaultChannelMask(in));
    // A trailing partial block is dropped.
    const std::size_t count = sound.data.size() / f.nBlockAlign;
    s->frames.resize(count * std::size_t(s->channels));
    const std::uint8_t* p = sound.data.data();
    const int bytes = f.wBitsPerSample / 8;
    auto sample = [&](const std::uint8_t* q) {
        // 8-bit PCM is unsigned around 128, so byte 200 gives (200-128)*256 = 18432.
        return bytes == 2 ? std::int16_t(LE16(q)) : std::int16_t((int(*q) - 128) * 256);
    };
    std::int16_t* out = s->frames.data();
    for (std::size_t i = 0; i < count; ++i, p += f.nBlockAlign) {
        for (int c = 0; c < in; ++c)
            *out++ = sample(p + c * bytes);
        // Mono is copied into a second channel, so every result has at least two channels.
        if (in == 1) {
            *out = out[-1];
            ++out;
        }
    }
    return s;
}

namespace {

// 1/sqrt(2), which spreads one channel over two speakers at equal power.
constexpr float kMinus3dB = 0.70710678f;

// Index of `speaker` among the channels of `mask`; -1 when it has none.
int ChannelOf(std::uint32_t mask, std::uint32_t speaker) {
    if (!(mask & speaker)) return -1;
    // The mask bits below speaker count the channels before it: in mask 0x3F, speaker 0x8 is at
    // index 3.
    return std::popcount(mask & (speaker - 1));
}

} // namespace

Route RouteChannels(std::uint32_t from, std::uint32_t to) {
    Route route{};
    int i = 0;
    for (std::uint32_t speaker = 1; speaker && i < kMaxWaveChannels; speaker <<= 1) {
        if (!(from & speaker)) continue;
        std::array<float, kMaxWaveChannels>& row = route[std::size_t(i++)];
        // Adds the channel to `target` when the output has it; false if not.
        auto put = [&](std::uint32_t target, float gain) {
            const int o = ChannelOf(to, target);
            if (o < 0 || o >= kMaxWaveChannels) return false;
            row[std::size_t(o)] += gain;
            return true;
        };
        auto pair = [&](std::uint32_t left, std::uint32_t right, float gain) {
            if (!(to & left) || !(to & right)) return false;
            return put(left, gain) && put(right, gain);
        };
        if (put(speaker, 1.0f)) continue;
        switch (speaker) {
        case SPEAKER_FRONT_CENTER:
            pair(SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, kMinus3dB) ||
                put(SPEAKER_FRONT_LEFT, 1.0f);
            break;
        case SPEAKER_LOW_FREQUENCY:
            break;
        case SPEAKER_BACK_LEFT:
            // Back and side speakers stand in for each other before falling back to their side's
            // front speaker at -3 dB.
            put(SPEAKER_SIDE_LEFT, 1.0f) || put(SPEAKER_FRONT_LEFT, kMinus3dB);
            break;
        case SPEAKER_BACK_RIGHT:
            put(SPEAKER_SIDE_RIGHT, 1.0f) || put(SPEAKER_FRONT_RIGHT, kMinus3dB);
            break;
        case SPEAKER_SIDE_LEFT:
            put(SPEAKER_BACK_LEFT, 1.0f) || put(SPEAKER_FRONT_LEFT, kMinus3dB);
            break;
        case SPEAKER_SIDE_RIGHT:
            put(SPEAKER_BACK_RIGHT, 1.0f) || put(SPEAKER_FRONT_RIGHT, kMinus3dB);
            break;
        case SPEAKER_BACK_CENTER:
            pair(SPEAKER_BACK_LEFT, SPEAKER_BACK_RIGHT, kMinus3dB) ||
                pair(SPEAKER_SIDE_LEFT, SPEAKER_SIDE_RIGHT, kMinus3dB) ||
                pair(SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, 0.5f);
            break;
        case SPEAKER_FRONT_LEFT_OF_CENTER:
            put(SPEAKER_FRONT_LEFT, 1.0f);
            break;
        case SPEAKER_FRONT_RIGHT_OF_CENTER:
            put(SPEAKER_FRONT_RIGHT, 1.0f);
            break;
        default: // a speaker of no pair: the front pair
            pair(SPEAKER_FRONT_LEFT, SPEAKER_FRONT_RIGHT, kMinus3dB);
            break;
        }
    }
    return route;
}

int OutputChannels(int channels, unsigned deviceChannels) {
    // Mono or stereo sounds open two channels. A device that reports no count gets the sound's own
    // count, and one with fewer channels than the sound gets stereo. Otherwise the sound's count
    // is kept when its default speakers sit at the same indices in the device's default layout; if
    // not, the device's full width is used.
    if (channels <= 2) return 2;
    if (deviceChannels == 0) return channels;
    if (deviceChannels < unsigned(channels)) return 2;
    const int device = int(std::min<unsigned>(deviceChannels, kMaxWaveChannels));
    // The sound's speakers as the first channels of the device's?
    const std::uint32_t own = DefaultChannelMask(channels);
    const std::uint32_t theirs = DefaultChannelMask(device);
    for (std::uint32_t speaker = 1; speaker; speaker <<= 1)
        if ((own & speaker) && ChannelOf(theirs, speaker) != ChannelOf(own, speaker)) return device;
    return channels;
}

Output& Output::Current() {
    // Per thread, so that it goes before the thread's message queue does.
    thread_local Output output;
    return output;
}

Output::~Output() {
    // Each voice is marked stopped before the list is dropped, so other holders of the shared
    // voices see it idle.
    for (auto& v : m_Voices)
        v->playing = false;
    m_Voices.clear();
    Close();
}

bool Output::Start(const std::shared_ptr<Voice>& voice) {
    if (!voice || !voice->samples) return false;
    const int channels = voice->samples->channels;
    // A voice wider than m_nWanted forces a reopen at its width, while narrower voices keep the
    // open device. A voice already listed only has playing set and the blocks refilled.
    if (m_hWaveOut && channels > m_nWanted) Close();
    if (!m_hWaveOut && !Open(std::max(channels, m_nWanted))) return false;
    voice->playing = true;
    if (std::find(m_Voices.begin(), m_Voices.end(), voice) == m_Voices.end())
        m_Voices.push_back(voice);
    Fill();
    return true;
}

void Output::Stop(const std::shared_ptr<Voice>& voice) {
    if (!voice) return;
    voice->playing = false;
    std::erase(m_Voices, voice);
    // The last sound stops at once rather than after what is queued.
    if (m_Voices.empty()) Close();
}

LRESULT Output::WindowProc(UINT message, WPARAM wParam, LPARAM) {
    // Done blocks and pacing ticks both lead to a refill.
    if (message == MM_WOM_DONE || (message == WM_TIMER && wParam == kPaceTimer)) Fill();
    return 0;
}

bool Output::Open(int channels) {
    // The width the sounds want, and stereo when the device refuses it. Only
    // a multichannel sound asks the device how many channels it has.
    WAVEOUTCAPS caps;
    const unsigned device =
        channels > 2 && waveOutGetDevCaps(WAVE_MAPPER, &caps) == MMSYSERR_NOERROR ? caps.wChannels
                                                                                  : 0;
    int wanted = OutputChannels(channels, device);
    // Tries the chosen width first, then stereo once. A refused stereo open gives up.
    for (;;) {
        const auto align = std::uint16_t(wanted * 2);
        const WAVEFORMATEX format{
            WAVE_FORMAT_PCM, std::uint16_t(wanted), kRate, kRate * align, align, 16, 0};
        if (waveOutOpen(&m_hWaveOut, WAVE_MAPPER, &format, this) == MMSYSERR_NOERROR) break;
        m_hWaveOut = nullptr;
        if (wanted == 2) return false;
        wanted = 2;
    }
    m_nWanted = channels;
    m_nChannels = wanted;
    m_nMask = DefaultChannelMask(wanted);
    // Each block holds kBlockFrames frames of 16-bit samples, so its byte length is samples * 2.
    const std::size_t samples = std::size_t(kBlockFrames) * std::size_t(m_nChannels);
    for (int i = 0; i < kBuffers; ++i) {
        m_Data[i].assign(samples, 0);
        m_Headers[i] = WAVEHDR{reinterpret_cast<char*>(m_Data[i].data()),
                               std::uint32_t(samples * 2),
                               0,
                               0,
                               0,
                               0,
                               nullptr,
                               0};
        waveOutPrepareHeader(m_hWaveOut, &m_Headers[i]);
    }
    m_Mix.assign(samples, 0.0f);
    // Fill paces the written frames against the wall clock from this moment.
    m_Start = Clock::now();
    m_nFramesWritten = 0;
    return true;
}

void Output::Close() {
    if (m_bTimer) KillTimer(this, kPaceTimer);
    m_bTimer = false;
    if (!m_hWaveOut) return;
    // Reset returns the queued blocks before they are unprepared.
    waveOutReset(m_hWaveOut);
    for (WAVEHDR& h : m_Headers)
        waveOutUnprepareHeader(m_hWaveOut, &h);
    waveOutClose(m_hWaveOut);
    m_hWaveOut = nullptr;
    // Back to 0, so the next Open takes its width from the next voice alone.
    m_nWanted = 0;
}

void Output::Fill() {
    if (!m_hWaveOut) return;
    bool heldBack = false;
    // Fills each block the device is not holding, but stops once the written audio runs
    // kLeadSeconds ahead of the clock. A 10 ms timer then keeps calling Fill until it catches up.
    for (int i = 0; i < kBuffers && !m_Voices.empty(); ++i) {
        WAVEHDR& h = m_Headers[i];
        if (HeaderFlags(h) & WHDR_INQUEUE) continue;
        // Sinks that take data at once (a WAV file) are held to the clock.
        const double ahead = double(m_nFramesWritten) / kRate -
                             std::chrono::duration<double>(Clock::now() - m_Start).count();
        if (ahead >= kLeadSeconds) {
            heldBack = true;
            break;
        }
        Mix(m_Data[i].data());
        m_nFramesWritten += kBlockFrames;
        waveOutWrite(m_hWaveOut, &h);
    }
    // With no voices left the device closes only when no block is queued, so the tail already sent
    // still plays.
    if (m_Voices.empty()) {
        const bool queued = std::any_of(m_Headers.begin(), m_Headers.end(), [](const WAVEHDR& h) {
            return HeaderFlags(h) & WHDR_INQUEUE;
        });
        if (!queued) Close();
        return;
    }
    if (heldBack != m_bTimer) {
        if (heldBack)
            SetTimer(this, kPaceTimer, 10);
        else
            KillTimer(this, kPaceTimer);
        m_bTimer = heldBack;
    }
}

void Output::Mix(std::int16_t* out) {
    std::fill(m_Mix.begin(), m_Mix.end(), 0.0f);
    const int outChannels = m_nChannels;
    for (auto it = m_Voices.begin(); it != m_Voices.end();) {
        Voice& v = **it;
        const Samples& s = *v.samples;
        const std::size_t n = s.Count();
        const int channels = s.channels;
        // Source frames per output frame. A voice at half kRate advances 0.5 frame for each output
        // frame.
        const double step = double(v.rate ? v.rate : s.rate) / kRate;
        // Each channel to its speakers, with the voice's pan on its side:
        // left speakers take the left gain, right ones the right gain, those
        // in the middle the mean of the two.
        Route route = RouteChannels(s.mask, m_nMask);
        {
            int i = 0;
            constexpr std::uint32_t kLeft = SPEAKER_FRONT_LEFT | SPEAKER_BACK_LEFT |
                                            SPEAKER_FRONT_LEFT_OF_CENTER | SPEAKER_SIDE_LEFT;
            constexpr std::uint32_t kRight = SPEAKER_FRONT_RIGHT | SPEAKER_BACK_RIGHT |
                                             SPEAKER_FRONT_RIGHT_OF_CENTER | SPEAKER_SIDE_RIGHT;
            for (std::uint32_t speaker = 1; speaker && i < channels; speaker <<= 1) {
                if (!(s.mask & speaker)) continue;
                const float gain = (speaker & kLeft)    ? v.gainLeft
                                   : (speaker & kRight) ? v.gainRight
                                                        : 0.5f * (v.gainLeft + v.gainRight);
                for (float& g : route[std::size_t(i)])
                    g *= gain;
                ++i;
            }
        }
        bool ended = n == 0;
        for (std::uint32_t f = 0; f < kBlockFrames && !ended; ++f) {
            if (v.position >= double(n)) {
                if (!v.loop) {
                    ended = true;
                    break;
                }
                // A looped voice wraps by fmod, keeping the fractional overshoot.
                v.position = std::fmod(v.position, double(n));
            }
            // Linear interpolation between neighbouring frames; exact at the
            // output's own rate.
            const std::size_t i = std::size_t(v.position);
            const float frac = float(v.position - double(i));
            // At the last frame the neighbour is frame 0 for a loop and the frame itself
            // otherwise, so nothing past the end is read.
            const std::size_t j = i + 1 < n ? i + 1 : (v.loop ? 0 : i);
            float* mix = &m_Mix[std::size_t(f) * std::size_t(outChannels)];
            for (int c = 0; c < channels; ++c) {
                const float a = s.frames[i * std::size_t(channels) + std::size_t(c)];
                const float b = s.frames[j * std::size_t(channels) + std::size_t(c)];
                const float x = a + frac * (b - a);
                const auto& gains = route[std::size_t(c)];
                for (int o = 0; o < outChannels; ++o)
                    mix[o] += gains[std::size_t(o)] * x;
            }
            v.position += step;
        }
        // Checked again after the block, so a voice that reached its end exactly on the last frame
        // is removed now rather than in the next block.
        if (!v.loop && v.position >= double(n)) ended = true;
        if (ended) {
            v.playing = false;
            // Rewound so that a later Start plays it from the beginning.
            v.position = 0;
            it = m_Voices.erase(it);
        } else {
            ++it;
        }
    }
    // Each sum is rounded and clipped to the 16-bit range, so 40000 becomes 32767.
    for (std::size_t k = 0; k < m_Mix.size(); ++k)
        out[k] = std::int16_t(std::clamp(std::lrint(m_Mix[k]), -32768L, 32767L));
}

} // namespace platform::sound

#include "sound_output.h"

#include <algorithm>
#include <cmath>

#include "platform/bytes.h"

namespace platform::sound {

std::shared_ptr<const Samples> ToSamples(const WaveSound& sound) {
    auto s = std::make_shared<Samples>();
    const WAVEFORMATEX& f = sound.format;
    s->rate = f.nSamplesPerSec;
    if (f.nBlockAlign == 0) return s;
    const std::size_t count = sound.data.size() / f.nBlockAlign;
    s->frames.resize(count * 2);
    const std::uint8_t* p = sound.data.data();
    const int bytes = f.wBitsPerSample / 8;
    auto sample = [&](const std::uint8_t* q) {
        return bytes == 2 ? std::int16_t(LE16(q)) : std::int16_t((int(*q) - 128) * 256);
    };
    for (std::size_t i = 0; i < count; ++i, p += f.nBlockAlign) {
        s->frames[2 * i] = sample(p);
        s->frames[2 * i + 1] = f.nChannels == 2 ? sample(p + bytes) : s->frames[2 * i];
    }
    return s;
}

Output& Output::Current() {
    // Per thread, so that it goes before the thread's message queue does.
    thread_local Output output;
    return output;
}

Output::~Output() {
    for (auto& v : m_Voices)
        v->playing = false;
    m_Voices.clear();
    Close();
}

bool Output::Start(const std::shared_ptr<Voice>& voice) {
    if (!voice || !voice->samples) return false;
    if (!m_hWaveOut && !Open()) return false;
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
    if (message == MM_WOM_DONE || (message == WM_TIMER && wParam == kPaceTimer)) Fill();
    return 0;
}

bool Output::Open() {
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    if (waveOutOpen(&m_hWaveOut, WAVE_MAPPER, &format, this) != MMSYSERR_NOERROR) {
        m_hWaveOut = nullptr;
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
        m_Data[i].assign(kBlockFrames * 2, 0);
        m_Headers[i] = WAVEHDR{
            reinterpret_cast<char*>(m_Data[i].data()), kBlockFrames * 4, 0, 0, 0, 0, nullptr, 0};
        waveOutPrepareHeader(m_hWaveOut, &m_Headers[i]);
    }
    m_Mix.assign(kBlockFrames * 2, 0.0f);
    m_Start = Clock::now();
    m_nFramesWritten = 0;
    return true;
}

void Output::Close() {
    if (m_bTimer) KillTimer(this, kPaceTimer);
    m_bTimer = false;
    if (!m_hWaveOut) return;
    waveOutReset(m_hWaveOut);
    for (WAVEHDR& h : m_Headers)
        waveOutUnprepareHeader(m_hWaveOut, &h);
    waveOutClose(m_hWaveOut);
    m_hWaveOut = nullptr;
}

void Output::Fill() {
    if (!m_hWaveOut) return;
    bool heldBack = false;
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
    for (auto it = m_Voices.begin(); it != m_Voices.end();) {
        Voice& v = **it;
        const Samples& s = *v.samples;
        const std::size_t n = s.Count();
        const double step = double(v.rate ? v.rate : s.rate) / kRate;
        bool ended = n == 0;
        for (std::uint32_t f = 0; f < kBlockFrames && !ended; ++f) {
            if (v.position >= double(n)) {
                if (!v.loop) {
                    ended = true;
                    break;
                }
                v.position = std::fmod(v.position, double(n));
            }
            // Linear interpolation between neighbouring frames; exact at the
            // output's own rate.
            const std::size_t i = std::size_t(v.position);
            const float frac = float(v.position - double(i));
            const std::size_t j = i + 1 < n ? i + 1 : (v.loop ? 0 : i);
            for (int c = 0; c < 2; ++c) {
                const float a = s.frames[2 * i + c];
                const float b = s.frames[2 * j + c];
                m_Mix[2 * f + c] += (c ? v.gainRight : v.gainLeft) * (a + frac * (b - a));
            }
            v.position += step;
        }
        if (!v.loop && v.position >= double(n)) ended = true;
        if (ended) {
            v.playing = false;
            v.position = 0;
            it = m_Voices.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t k = 0; k < m_Mix.size(); ++k)
        out[k] = std::int16_t(std::clamp(std::lrint(m_Mix[k]), -32768L, 32767L));
}

} // namespace platform::sound

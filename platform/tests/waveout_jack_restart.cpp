// The sound-card sink when its JACK server goes away and comes back: the
// device says it lost the server, returns no buffer meanwhile (nothing is
// written into the dead stream, and playback does not run on unheard), opens
// its stream again by itself once the server is back, and goes on where it
// stopped. The sound is a counter: each frame carries its own number (low 15
// bits on the left, the next 15 on the right), read back at the server's
// monitor ports by a client of this test.
//
// Then the user stops while the server is away again: the device closes at
// once with its buffers back and the status no longer waits; playing again
// while the server is still away fails plainly, and once it is back playing
// again is heard.
//
// Run under scripts/with-jack with WITH_JACK_PLAYBACK=2 (monitor ports).
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "jack_server.h"
#include "platform/sound_status.h"
#include "platform/waveout.h"
#include "platform/winpath.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kRate = 48000;
constexpr std::uint32_t kHeaderFrames = 2400; // 50 ms
constexpr int kHeaders = 6;
constexpr std::int64_t kPeriod = 256; // the server's block (scripts/with-jack)

int g_failures = 0;
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what);
        ++g_failures;
    }
}

// Frame numbers heard at the monitor ports, in order (silence left out).
struct Capture {
    jack_client_t* client = nullptr;
    jack_port_t* in[2] = {};
    std::vector<std::int64_t> heard = std::vector<std::int64_t>(std::size_t(kRate) * 60);
    std::atomic<std::size_t> count{0};

    static std::int64_t Decode(float x) { return std::lround(x * 32768.0); }
    static int Process(jack_nframes_t frames, void* self) {
        auto* c = static_cast<Capture*>(self);
        const auto* l = static_cast<const float*>(jack_port_get_buffer(c->in[0], frames));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(c->in[1], frames));
        std::size_t n = c->count.load(std::memory_order_relaxed);
        // The counter starts at 1 << 15, so a frame heard has both halves;
        // one with a silent right channel was heard before that port was
        // connected.
        for (jack_nframes_t i = 0; i < frames && n < c->heard.size(); ++i) {
            const std::int64_t high = Decode(r[i]);
            if (high > 0) c->heard[n++] = (high << 15) | Decode(l[i]);
        }
        c->count.store(n, std::memory_order_release);
        return 0;
    }
    bool Open() {
        client = jack_client_open("restart-capture", JackNoStartServer, nullptr);
        if (!client) return false;
        in[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &Process, this);
        if (jack_activate(client) != 0) return false;
        return jack_connect(client, "system:monitor_1", jack_port_name(in[0])) == 0 &&
               jack_connect(client, "system:monitor_2", jack_port_name(in[1])) == 0;
    }
    void Close() {
        if (client) jack_client_close(client);
        client = nullptr;
    }
    // The longest stretch of the sound skipped between frames heard one
    // after the other. A cycle that comes late on a busy machine makes the
    // server play the period before once more instead: one period at most.
    std::int64_t LongestSkip(std::size_t from, std::size_t to) const {
        std::int64_t longest = 0;
        for (std::size_t i = from + 1; i < to; ++i)
            longest = std::max(longest, heard[i] - heard[i - 1] - 1);
        return longest;
    }
};

// Writes the counter into every buffer the device returns.
class Feeder : public Window {
public:
    explicit Feeder(HWAVEOUT* device) : m_device(device) {}
    void Fill(WAVEHDR& h) {
        auto* s = reinterpret_cast<std::int16_t*>(h.lpData);
        for (std::uint32_t i = 0; i < kHeaderFrames; ++i, ++next) {
            s[2 * i] = std::int16_t(next & 0x7FFF);
            s[2 * i + 1] = std::int16_t((next >> 15) & 0x7FFF);
        }
        waveOutWrite(*m_device, &h);
    }
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override {
        if (message == MM_WOM_DONE) {
            ++returned;
            Fill(*reinterpret_cast<WAVEHDR*>(lParam));
        }
        if (message == WM_SOUND_STATE) ++stateMessages;
        return 0;
    }
    std::int64_t next = 1 << 15;
    int returned = 0;
    int stateMessages = 0;

private:
    HWAVEOUT* m_device;
};

// Pumps this thread's messages until done() or the time is up.
template <typename Done> bool PumpUntil(Done done, std::chrono::seconds limit) {
    return MessageQueue::Current().PumpUntil(done, limit);
}

} // namespace

int main() {
    SetProgramName("waveout_jack_restart");
    Capture capture;
    if (!capture.Open()) {
        std::fprintf(stderr, "no JACK server with monitor ports (run under scripts/with-jack "
                             "with WITH_JACK_PLAYBACK=2)\n");
        return 1;
    }
    HWAVEOUT out = nullptr;
    Feeder feeder(&out);
    WatchSoundStatus(&feeder);
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    if (waveOutOpen(&out, WAVE_MAPPER, &format, &feeder) != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "the sink did not open on the JACK server\n");
        return 1;
    }
    std::vector<std::vector<std::int16_t>> data(kHeaders,
                                                std::vector<std::int16_t>(kHeaderFrames * 2));
    std::vector<WAVEHDR> headers(kHeaders);
    for (int h = 0; h < kHeaders; ++h) {
        headers[std::size_t(h)] = WAVEHDR{reinterpret_cast<char*>(data[std::size_t(h)].data()),
                                          kHeaderFrames * 4,
                                          0,
                                          0,
                                          0,
                                          0,
                                          nullptr,
                                          0};
        waveOutPrepareHeader(out, &headers[std::size_t(h)]);
        feeder.Fill(headers[std::size_t(h)]);
    }

    // A second of sound, whole, before the server goes.
    Check(PumpUntil([&] { return capture.count.load() > kRate; }, std::chrono::seconds(20)),
          "no sound reached the server");
    const std::size_t before = capture.count.load();
    Check(capture.LongestSkip(0, before) <= kPeriod,
          "frames went missing before the server went away");
    Check(GetSoundStatus().state == SoundState::Ready, "the status was not Ready while playing");

    Check(jack_server::Stop(jack_server::ScriptServer()), "the server did not stop");
    capture.Close();
    const std::size_t lastHeard = capture.count.load();
    const std::int64_t lastFrame = lastHeard ? capture.heard[lastHeard - 1] : 0;
    Check(
        PumpUntil(
            [&] { return GetSoundStatus().state == SoundState::Lost && feeder.stateMessages > 0; },
            std::chrono::seconds(10)),
        "the device did not report the lost server");
    Check(feeder.stateMessages >= 1, "the watching window was not told");
    const std::string lostText = GetSoundStatus().text;
    std::printf("lost: %s\n", lostText.c_str());

    // While the server is away the device holds its buffers.
    const int returnedAtLoss = feeder.returned;
    PumpUntil([] { return false; }, std::chrono::seconds(2));
    std::printf("buffers returned while the server was away: %d\n",
                feeder.returned - returnedAtLoss);
    Check(feeder.returned == returnedAtLoss, "the device returned buffers with no server");

    const pid_t server = jack_server::Start();
    Check(server > 0, "the server did not start again");
    const auto back = Clock::now();
    Check(capture.Open(), "the capture client did not reconnect");
    const std::size_t resumedAt = capture.count.load();
    const bool resumed = PumpUntil(
        [&] {
            return GetSoundStatus().state == SoundState::Ready &&
                   capture.count.load() > resumedAt + kRate / 2;
        },
        std::chrono::seconds(30));
    const double seconds = std::chrono::duration<double>(Clock::now() - back).count();
    Check(resumed, "the sound did not come back with the server");
    if (resumed) {
        const std::int64_t firstFrame = capture.heard[resumedAt];
        std::printf("last frame heard before: %lld, first after: %lld (%.3f s of the sound "
                    "skipped); back %.2f s after the server\n",
                    static_cast<long long>(lastFrame), static_cast<long long>(firstFrame),
                    double(firstFrame - lastFrame) / kRate, seconds);
        // Neither from the start again, nor played on meanwhile: at most what
        // the server's buffers held when it went is missing.
        Check(firstFrame > lastFrame, "playback did not go on where it stopped");
        Check(firstFrame - lastFrame < kRate / 4, "more than 0.25 s of the sound went missing");
        Check(capture.LongestSkip(resumedAt, capture.count.load()) <= kPeriod,
              "frames went missing after the sound came back");
    }

    // Stop while the server is away: Reset and Close as a player's Stop does.
    capture.Close();
    Check(server > 0 && jack_server::Stop(server), "the server did not stop a second time");
    Check(PumpUntil([&] { return GetSoundStatus().state == SoundState::Lost; },
                    std::chrono::seconds(10)),
          "the device did not report the second loss");
    const auto stopAt = Clock::now();
    Check(waveOutReset(out) == MMSYSERR_NOERROR, "Reset failed while the server was away");
    bool allDone = true;
    for (auto& h : headers) {
        allDone = allDone && (h.dwFlags & WHDR_DONE) != 0;
        waveOutUnprepareHeader(out, &h);
    }
    Check(allDone, "Reset did not give every buffer back");
    Check(waveOutClose(out) == MMSYSERR_NOERROR, "Close failed while the server was away");
    out = nullptr;
    std::printf("stopped while away in %.3f s: %s\n",
                std::chrono::duration<double>(Clock::now() - stopAt).count(),
                GetSoundStatus().text.c_str());
    Check(GetSoundStatus().state == SoundState::NoDevice,
          "after Stop the status still waits for the server, or claims sound");

    // Play while the server is still away: refused, and said.
    HWAVEOUT early = nullptr;
    const MMRESULT refused = waveOutOpen(&early, WAVE_MAPPER, &format, &feeder);
    std::printf("play with the server away: %s; %s\n",
                refused == MMSYSERR_NOERROR ? "opened" : "refused", GetSoundStatus().text.c_str());
    Check(refused != MMSYSERR_NOERROR, "the device opened with no server");
    Check(GetSoundStatus().state == SoundState::NoDevice, "the status claims sound with no server");
    if (early) waveOutClose(early);

    // Play once the server is back.
    const pid_t third = jack_server::Start();
    Check(third > 0, "the server did not start a third time");
    Check(capture.Open(), "the capture client did not connect to the third server");
    Check(waveOutOpen(&out, WAVE_MAPPER, &format, &feeder) == MMSYSERR_NOERROR,
          "Play did not open the device once the server was back");
    if (out) {
        const std::size_t playedAt = capture.count.load();
        for (auto& h : headers) {
            waveOutPrepareHeader(out, &h);
            feeder.Fill(h);
        }
        Check(PumpUntil([&] { return capture.count.load() > playedAt + kRate / 2; },
                        std::chrono::seconds(20)),
              "no sound after Play once the server was back");
        Check(GetSoundStatus().state == SoundState::Ready, "the status was not Ready after Play");
        waveOutReset(out);
        for (auto& h : headers)
            waveOutUnprepareHeader(out, &h);
        waveOutClose(out);
    }
    UnwatchSoundStatus(&feeder);
    capture.Close();
    if (third > 0) jack_server::Stop(third);
    std::printf("%s\n", g_failures ? "FAILED" : "passed");
    return g_failures ? 1 : 0;
}

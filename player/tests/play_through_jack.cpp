// Plays a generated sound through the player on the default audio device and
// checks that every buffer comes back done, in order, and that the player
// stops by itself. Run by scripts/with-jack with a JACK server up.
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "AudioAgent.h"
#include "WavePlayer.h"

using namespace platform;

namespace {

struct MainWindow : Window {
    std::vector<WAVEHDR*> order;
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        // The lParam of MM_WOM_DONE is the returned WAVEHDR; its address is kept so the order can
        // be checked later, and every message still goes on to DispatchBufferDone.
        if (message == MM_WOM_DONE) order.push_back(reinterpret_cast<WAVEHDR*>(l));
        CWavePlayer::DispatchBufferDone(message, w, l);
        return 0;
    }
};

int Fail(const char* what) {
    std::fprintf(stderr, "play_through_jack: %s\n", what);
    return 1;
}

} // namespace

int main() {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/jackplay-XXXXXX";
    if (!::mkdtemp(dir)) return Fail("no temp folder");
    const std::string path = std::string(dir) + "/tone.wav";
    {
        CWavePcmFormat rec;
        if (!rec.Open(path.c_str(), 0) || !rec.SaveProperties(2, 44100, 16))
            return Fail("cannot write the test sound");
        // One second of stereo is 2 × 44100 samples; i / 2 is the frame index, so both channels
        // carry the same 440 Hz sine.
        std::vector<std::int16_t> s(2 * 44100);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i / 2) / 44100));
        // SaveData takes a byte count, two per 16-bit sample.
        rec.SaveData(reinterpret_cast<char*>(s.data()), int(s.size() * 2));
        rec.Close();
    }
    CWavePcmFormat format;
    if (!format.Load(path.c_str(), eFileLoadNoPick)) return Fail("cannot load the test sound");
    CAudioAgent agent;
    agent.Init(&format, 2, 1);

    MainWindow main;
    CWavePlayer player(&main);
    player.Play(&agent);
    if (!player.IsPlaying()) return Fail("the audio device did not open");
    // Buffer-done messages reach MainWindow only while this pumps the thread's queue; it returns
    // at kStopped or after 20 s.
    const bool stopped = MessageQueue::Current().PumpUntil(
        [&] { return player.m_nState == CWavePlayer::kStopped; }, std::chrono::seconds(20));
    if (!stopped) return Fail("the player did not stop by itself");
    // 1000 ms of sound is 176400 bytes: 11 buffers of 16384.
    const std::size_t expected = (176400 + 16383) / 16384;
    if (main.order.size() != expected) {
        std::fprintf(stderr, "play_through_jack: %zu buffers came back, expected %zu\n",
                     main.order.size(), expected);
        return 1;
    }
    // Headers must come back in ring order: buffer i is m_WaveHeader[i mod kBufferCount].
    for (std::size_t i = 0; i < main.order.size(); ++i)
        if (main.order[i] != &player.m_WaveHeader[i % CWavePlayer::kBufferCount])
            return Fail("buffers came back out of order");
    std::remove(path.c_str());
    // The .~pk file beside the sound is removed as well, before the folder.
    std::remove((std::string(dir) + "/tone.~pk").c_str());
    ::rmdir(dir);
    std::printf("play_through_jack: %zu buffers played and returned in order\n", expected);
    return 0;
}

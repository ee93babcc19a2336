// The player's fill pass for one 16384-byte buffer with the HRTF filter and
// the crosstalk filter, against the 92.9 ms the buffer plays at 44.1 kHz.
// Rendering goes to the WAV-file sink as fast as the pass allows.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "AudioAgent.h"
#include "WavePlayer.h"
#include "brennor/audio_filter_image.h"
#include "platform/winpath.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

// Forwards every message it gets to CWavePlayer::DispatchBufferDone and answers 0.
struct MainWindow : Window {
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        CWavePlayer::DispatchBufferDone(message, w, l);
        return 0;
    }
};

} // namespace

int main() {
    char pattern[] = "/tmp/fill_bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    ::setenv("WAVEOUT_SINK", ("file:" + dir + "/out.wav").c_str(), 1);
    const std::string path = dir + "/noise.wav";
    const int seconds = 60;
    {
        CWavePcmFormat rec;
        rec.Open(path.c_str(), 0);
        rec.SaveProperties(1, 44100, 16);
        std::vector<std::int16_t> s(44100);
        std::uint32_t seed = 7;
        for (int sec = 0; sec < seconds; ++sec) {
            for (auto& v : s) {
                seed = seed * 1664525u + 1013904223u;
                v = std::int16_t(int(seed >> 16) / 4);
            }
            rec.SaveData(reinterpret_cast<char*>(s.data()), int(s.size() * 2));
        }
        rec.Close();
    }
    CWavePcmFormat format;
    format.Load(path.c_str(), eFileLoadNoPick);
    const std::string data = ProgramDirectory();

    // Two passes: first a fixed source at (0.7, 0.7, 0), then a source moving along a trajectory.
    for (int moving = 0; moving < 2; ++moving) {
        CAudioAgent agent;
        agent.Init(&format, 2, 1);
        auto image = std::make_shared<CAudioFilterImage>();
        image->m_strPath = data;
        if (moving) {
            image->m_nMethod = 1;
            std::vector<POS3D> circle;
            for (int i = 0; i < 36; ++i)
                circle.push_back({std::sin(i * 0.1745f), std::cos(i * 0.1745f), 0.0f});
            image->SetTrajectory(circle);
        } else {
            image->m_posSource = POS3D{0.7f, 0.7f, 0.0f};
        }
        agent.AttachFilter(image);
        agent.SetFilter(0, 0, 0);
        image->m_strPath = data;

        MainWindow main;
        CWavePlayer player(&main);
        player.GetTransFilter().m_strPath = data;
        player.GetTransFilter().Set(1.0f, 700, 6000, 1.5f, 1.5f, -30, 30, 0);
        player.m_bTransEnable = 1;
        const auto start = Clock::now();
        // clock() counts CPU time of the whole process, so the message pumping below is included
        // as well.
        const std::clock_t cpu0 = std::clock();
        player.Play(&agent);
        // Pumps this thread's message queue until the player reports kStopped; messages for main
        // reach WindowProc through this loop.
        while (player.m_nState != CWavePlayer::kStopped)
            MessageQueue::Current().Pump();
        const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        // The number of 16384-byte buffers at four bytes per frame: 60 × 44100 × 4 = 10,584,000
        // bytes, and the ceiling of that over 16384 gives 646.
        const double buffers = std::ceil(seconds * 44100.0 * 4 / 16384);
        const double perBuffer = cpu / buffers * 1e3;
        std::printf("%s source, HRTF + crosstalk, %d s of sound (%.0f buffers):\n",
                    moving ? "moving" : "static", seconds, buffers);
        std::printf("  CPU %.3f s (wall %.3f s): %.3f ms per buffer = %.2f%% of its 92.9 ms\n", cpu,
                    wall, perBuffer, perBuffer / 92.88 * 100);
        if (player.GetTransFilter().IsPassThrough())
            std::printf("  (crosstalk database missing: that stage passed through)\n");
    }
    std::remove((dir + "/out.wav").c_str());
    std::remove(path.c_str());
    // Also removes the noise.~pk file, if one is left next to the source.
    std::remove((dir + "/noise.~pk").c_str());
    ::rmdir(dir.c_str());
    return 0;
}

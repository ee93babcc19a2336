// Plays the engine through the RtAudio driver module on a real audio server
// for one second: the driver must start, call the host block after block at
// the server's pace, and stop cleanly. Run by scripts/with-jack.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "asio_drivers.h"
#include "asio_engine.h"
#include "asio_list.h"

namespace {

class SineClient : public AsioHostClient {
public:
    void DriverStarting(double, int) override {}
    void DriverStarted(float, int) override {}
    void CollectEvents(const AsioMidiEvent*, int) override {}
    void RunPlugin(float* const*, float* const* out, int n) override {
        for (int i = 0; i < n; ++i) {
            out[0][i] = out[1][i] = 0.25f * float(std::sin(phase));
            phase += 2 * 3.141592653589793 * 440.0 / 48000.0;
        }
        blocks += 1;
    }
    double phase = 0;
    std::atomic<int> blocks{0};
};

int Fail(const std::string& what) {
    std::fprintf(stderr, "asio_through_jack: %s\n", what.c_str());
    return 1;
}

} // namespace

int main() {
    char pattern[] = "/tmp/asio_jack-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    ::setenv("REGISTRY_FILE", (dir + "/registry").c_str(), 1);
    if (!RegisterAsioDriver("System Audio", "{5C0E7A41-2B9D-4F36-A8E2-71D94B0C3E58}",
                            ASIO_RTAUDIO_DRIVER, ""))
        return Fail("cannot write the registry file");
    AsioDrivers drivers;
    SetAsioDrivers(&drivers);
    SineClient client;
    AsioEngine& engine = GetAsioEngine();
    engine.client = &client;
    engine.host.running.store(true);

    StartAudioDriver("System Audio");
    if (!engine.host.driverStarted.load())
        return Fail("the driver did not start; log:\n" +
                    std::string(engine.log.Data(), engine.log.Used()));
    // The names the driver shows on the server, as jack_lsp lists them.
    std::string ports;
    if (std::FILE* lsp = ::popen("jack_lsp 2>/dev/null", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, lsp))
            ports += line;
        ::pclose(lsp);
    }
    for (const char* name : {"Pellam:out_left\n", "Pellam:out_right\n"})
        if (ports.find(name) == std::string::npos)
            return Fail(std::string("no port ") + name + "jack_lsp lists:\n" + ports);
    // The pace is measured over the second that follows.
    const auto start = std::chrono::steady_clock::now();
    const auto framesAtStart = engine.host.sampleCounter.load();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    StopAudioDriver();
    // Both counts are read once the driver has stopped: read while it runs,
    // a block could fall between them.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto frames = engine.host.sampleCounter.load();
    std::printf("asio_through_jack: %s at %.0f Hz, block %d: %lld frames in %.2f s, %d blocks\n",
                engine.state.driverInfo.name, engine.state.sampleRate,
                int(engine.state.preferredSize), static_cast<long long>(frames), seconds,
                client.blocks.load());
    // A paced server: about one second of frames, neither stalled nor racing.
    const double paced = double(frames - framesAtStart);
    if (paced < 0.5 * 48000 * seconds || paced > 2.0 * 48000 * seconds)
        return Fail("the server did not pace the driver");
    if (client.blocks.load() * engine.state.preferredSize != frames)
        return Fail("blocks and frames disagree");
    if (drivers.getCurrentDriverIndex() != -1) return Fail("the driver stayed open");
    std::system(("rm -rf " + dir).c_str());
    return 0;
}

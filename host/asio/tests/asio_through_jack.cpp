// Plays the engine through the RtAudio driver module on a real audio server
// for one second: the driver must start, call the host block after block at
// the server's pace, and stop cleanly. Run by scripts/with-jack; with
// --pulse by scripts/with-pipewire, where the driver plays on the PulseAudio
// side: the stream must be named "Pellam" and its latency near the block.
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

std::string Output(const char* command) {
    std::string text;
    if (std::FILE* p = ::popen(command, "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            text += line;
        ::pclose(p);
    }
    return text;
}

int main(int argc, char** argv) {
    const bool pulse = argc > 1 && std::string(argv[1]) == "--pulse";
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
    if (pulse) {
        // The stream's names as the server lists them; the latency the
        // driver reports: the block and what the server granted for two
        // blocks, far below the server's default of about 100 ms.
        const std::string streams = Output("pactl list sink-inputs 2>/dev/null");
        for (const char* name : {"media.name = \"Pellam\"", "application.name = \"Pellam\""})
            if (streams.find(name) == std::string::npos)
                return Fail(std::string("no ") + name + "; the server lists:\n" + streams);
        const double ms = 1000.0 * engine.state.outputLatency / engine.state.sampleRate;
        std::printf("asio_through_jack: output latency %d frames (%.1f ms), block %d\n",
                    int(engine.state.outputLatency), ms, int(engine.state.preferredSize));
        if (engine.state.outputLatency <= engine.state.preferredSize || ms > 50)
            return Fail("the latency is not near the block");
    } else {
        // The names the driver shows on the server, as jack_lsp lists them.
        const std::string ports = Output("jack_lsp 2>/dev/null");
        for (const char* name : {"Pellam:out_left\n", "Pellam:out_right\n"})
            if (ports.find(name) == std::string::npos)
                return Fail(std::string("no port ") + name + "jack_lsp lists:\n" + ports);
    }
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

// The host's audio block: the instrument renders a held note through the
// engine's buffer switch (MIDI collection, plug-in call, 16-bit conversion of
// both outputs) on the file driver, unpaced, for 60 s of 48 kHz audio in
// blocks of 256. Prints the CPU time per block against the 5.33 ms a block
// lasts.
//
//   host_block_bench
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "HostAudio.h"
#include "MidiEvents.h"
#include "PluginHost.h"
#include "asio_drivers.h"
#include "asio_list.h"

namespace {

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main() {
    char pattern[] = "/tmp/host_block_bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const int blocks = 60 * 48000 / 256;
    ::setenv("REGISTRY_FILE", (dir + "/registry").c_str(), 1);
    ::setenv("ASIO_FILE_TYPE", "16", 1);
    ::setenv("ASIO_FILE_RATE", "48000", 1);
    ::setenv("ASIO_FILE_BLOCKS", std::to_string(blocks).c_str(), 1);
    RegisterAsioDriver("File Driver", "{6A1F3E20-94B7-4C1D-8E55-0B2C4D6E8F10}", ASIO_FILE_DRIVER,
                       "");
    pellam::PluginHost plugin;
    if (!plugin.Load(PLUGIN_FILE)) {
        std::fprintf(stderr, "host_block_bench: cannot load %s\n", PLUGIN_FILE);
        return 1;
    }
    plugin.StartUp(nullptr, nullptr);
    pellam::HostAudio audio(plugin);
    AsioDrivers drivers;
    SetAsioDrivers(&drivers);
    AsioEngine& engine = GetAsioEngine();
    engine.client = &audio;
    engine.host.running = true;
    audio.clock.ready = true;
    audio.clock.samplesPerMs = 48.0f;
    pellam::MidiInput(pellam::MIM_DATA, 0x644590, 0, audio.ring, audio.clock, 0, 256);

    const double start = CpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    StartAudioDriver("File Driver");
    while (engine.host.sampleCounter.load() < std::int64_t(blocks) * 256)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    StopAudioDriver();
    const double cpu = CpuSeconds() - start;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double perBlock = cpu / blocks * 1e3;
    std::printf("host block (instrument, default program, one held note; 16-bit outputs):\n"
                "  %d blocks of 256 at 48 kHz (60 s): CPU %.3f s, wall %.3f s\n"
                "  %.4f ms per block = %.2f%% of its %.2f ms\n",
                blocks, cpu, wall, perBlock, perBlock / (256.0 / 48.0) * 100.0, 256.0 / 48.0);
    SetAsioDrivers(nullptr);
    engine.client = nullptr;
    plugin.Unload();
    std::filesystem::remove_all(dir);
    return 0;
}

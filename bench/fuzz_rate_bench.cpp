// Inputs per second of a fuzz target's entry, without libFuzzer or
// sanitizers: the entry runs over every file of the given corpus folders in
// turn, round after round, for the given number of seconds (default 10).
// The rate is given per second of wall time and per second of the process's
// CPU time (the second is steadier on a busy machine).
// Usage: <bench> SECONDS CORPUS...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SECONDS CORPUS...\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    std::vector<std::vector<std::uint8_t>> inputs;
    for (int i = 2; i < argc; ++i)
        for (const auto& entry : fs::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            inputs.emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    long runs = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        for (const auto& input : inputs)
            LLVMFuzzerTestOneInput(input.data(), input.size());
        runs += long(inputs.size());
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("%ld inputs in %.1f s: %.0f inputs/s, %.0f per CPU second (%zu seeds)\n", runs,
                elapsed, double(runs) / elapsed, double(runs) / cpu, inputs.size());
    return 0;
}

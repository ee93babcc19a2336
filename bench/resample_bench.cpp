// The resampler on 60 s of 16-bit stereo noise, 48000 → 44100 Hz and
// 22050 → 44100 Hz: the whole file (read, convert, write) and the polyphase
// filtering alone, as CPU time and real-time factors. The filtering is set
// beside a plain direct-form polyphase loop over the same filter, with the
// ratio of the two and the largest difference between their outputs. With sox
// on the PATH the same files are converted by `sox ... rate` for comparison.
//
//   resample_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "PcmWaveFile.h"
#include "Resampler.h"

namespace {

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <class F> double Best(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double start = CpuSeconds();
        f();
        best = std::min(best, CpuSeconds() - start);
    }
    return best;
}

void WriteNoise(const std::string& path, int rate, int seconds) {
    CPcmWaveFile file;
    const int frames = rate * seconds;
    file.SetFormat(2, 16, rate, frames);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-16000, 16000);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            file.SetSample(c, i, noise(rng));
    file.Save(path);
}

// The yardstick for the filtering: one channel copied out with zeros around
// it, the filter split into L phases (reversed, scaled by L), and for every
// output frame one plain multiply-add loop over its phase.
void DirectPolyphase(const float* source, std::int64_t frames, int stride, ResampleFactors f,
                     std::int64_t outFrames, float* out) {
    const std::vector<double> h = DesignResampleFilter(f);
    const int taps = int(h.size());
    const int phaseTaps = (taps + f.up - 1) / f.up;
    std::vector<float> phases(std::size_t(f.up * phaseTaps), 0.0f);
    for (int p = 0; p < f.up; ++p)
        for (int i = 0; p + i * f.up < taps; ++i)
            phases[std::size_t(p * phaseTaps + phaseTaps - 1 - i)] =
                float(h[std::size_t(p + i * f.up)] * f.up);
    std::vector<float> x(std::size_t(frames + 2 * phaseTaps), 0.0f);
    for (std::int64_t i = 0; i < frames; ++i)
        x[std::size_t(phaseTaps + i)] = source[i * stride];
    int phase = 0;
    std::int64_t newest = 0;
    for (std::int64_t m = 0; m < outFrames; ++m) {
        const float* row = &phases[std::size_t(phase * phaseTaps)];
        const float* window = &x[std::size_t(newest + 1)]; // newest − taps + 1, after the zeros
        float acc = 0.0f;
        for (int t = 0; t < phaseTaps; ++t)
            acc += row[t] * window[t];
        out[m] = acc;
        phase += f.down;
        newest += phase / f.up;
        phase %= f.up;
    }
}

// Wall time of one shell command (sox runs as its own process).
double CommandSeconds(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main() {
    char pattern[] = "/tmp/resample_bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const int seconds = 60;
    const bool haveSox = std::system("command -v sox >/dev/null 2>&1") == 0;
    for (int rate : {48000, 22050}) {
        const std::string source = dir + "/noise" + std::to_string(rate) + ".wav";
        WriteNoise(source, rate, seconds);
        const ResampleFactors f = ChooseResampleFactors(44100.0 / rate);
        std::printf("%d -> 44100 Hz (L %d, M %d, %zu taps), %d s of 16-bit stereo:\n", rate, f.up,
                    f.down, DesignResampleFilter(f).size(), seconds);

        const double whole = Best(3, [&] {
            std::string name = source;
            if (!Resample(name, rate, 2, 44100, 16, 2)) std::exit(1);
        });
        std::printf("  whole file (read, resample, write): %7.1f ms CPU (%5.0fx real time)\n",
                    whole * 1e3, seconds / whole);

        // The filtering alone, both channels.
        const std::int64_t frames = std::int64_t(rate) * seconds;
        std::vector<float> in(static_cast<std::size_t>(2 * frames));
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> noise(-16000.0f, 16000.0f);
        for (float& v : in)
            v = noise(rng);
        const CPolyphaseResampler resampler(f);
        const std::int64_t outFrames = CPolyphaseResampler::OutputFrames(frames, f);
        std::vector<float> out(static_cast<std::size_t>(outFrames));
        const double filter = Best(3, [&] {
            for (int c = 0; c < 2; ++c)
                resampler.Process(in.data() + c, frames, 2, 0, outFrames, out.data());
        });
        std::printf("  polyphase filtering alone:          %7.1f ms CPU (%5.0fx real time)\n",
                    filter * 1e3, seconds / filter);
        std::vector<float> direct(static_cast<std::size_t>(outFrames));
        const double reference = Best(3, [&] {
            for (int c = 0; c < 2; ++c)
                DirectPolyphase(in.data() + c, frames, 2, f, outFrames, direct.data());
        });
        float worst = 0.0f; // both hold the right channel now
        for (std::size_t m = 0; m < out.size(); ++m)
            worst = std::max(worst, std::fabs(out[m] - direct[m]));
        std::printf("  plain direct-form polyphase:        %7.1f ms CPU (%5.0fx real time)\n"
                    "  filtering / plain:                  %7.2f (outputs differ by <= %.4f)\n",
                    reference * 1e3, seconds / reference, filter / reference, worst);

        if (haveSox) {
            double best = 1e30;
            for (int i = 0; i < 3; ++i)
                best = std::min(best, CommandSeconds("sox -q " + source + " " + dir +
                                                     "/sox.wav rate -h 44100"));
            std::printf("  sox rate -h (whole file, wall):     %7.1f ms     (%5.0fx real time)\n",
                        best * 1e3, seconds / best);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}

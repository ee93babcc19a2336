// CMP3Format on a 3-minute 128 kbit/s stereo file made by lame from a tone:
// header load (full frame scan), peak-table build, and playback-style
// streaming in 16384-byte blocks, where every call reopens the stream and
// seeks, against one continuous decode of the same samples. Prints the best
// of several runs; the file is in the page cache for all of them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "caskel/MP3Format.h"
#include "caskel/WavePcmFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time from `from` to now, in seconds. It uses steady_clock, so changes to the system clock
// do not affect it.
double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::string MakeFile(const std::string& dir) {
    const int rate = 44100, seconds = 180;
    const std::string wav = dir + "/tone.wav", mp3 = dir + "/tone.mp3";
    CWavePcmFormat rec;
    if (!rec.Open(wav.c_str(), 0) || !rec.SaveProperties(2, rate, 16)) return {};
    // One second of interleaved stereo is 2 × 44100 = 88200 samples. Each SaveData call writes
    // 176400 bytes (block.size() × 2), and there are 180 calls in all.
    std::vector<std::int16_t> block(2 * rate);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < rate; ++i) {
            // t counts from the start of the file rather than the start of the block, so both
            // sines run on without a phase jump at each one-second boundary.
            const double t = s + double(i) / rate;
            block[std::size_t(2 * i)] = std::int16_t(9000 * std::sin(2 * M_PI * 440 * t));
            block[std::size_t(2 * i + 1)] = std::int16_t(9000 * std::sin(2 * M_PI * 660 * t));
        }
        rec.SaveData(reinterpret_cast<char*>(block.data()), int(block.size() * 2));
    }
    rec.Close();
    const std::string command = "lame --quiet -b 128 -m s '" + wav + "' '" + mp3 + "'";
    // An empty string means lame failed or could not run. main treats that as "no file" and exits
    // with 1.
    return std::system(command.c_str()) == 0 ? mp3 : std::string();
}

// Runs f `runs` times and returns the shortest wall time. Starting at 1e30 makes the first run
// always replace it; with runs = 0 the result is 1e30.
template <class F> double Best(int runs, F&& f) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        f();
        best = std::min(best, Seconds(start));
    }
    return best;
}

} // namespace

int main() {
    const std::string dir = (std::filesystem::temp_directory_path() / "mp3_stream_bench").string();
    std::filesystem::create_directories(dir);
    const std::string path = MakeFile(dir);
    if (path.empty()) {
        std::fprintf(stderr, "could not make the MP3 file (is lame installed?)\n");
        return 1;
    }
    CMP3Format mp3;
    // All five runs load into the same object, so the queries below read mp3 as the last run left
    // it.
    const double header = Best(5, [&] { mp3.LoadHeader(path.c_str()); });
    const double seconds = mp3.GetPlayTime();
    const int total = mp3.GetTotalBytes();
    std::printf("file: %.1f s, %d frames, %d bytes decoded\n", seconds, mp3.GetSampleCount(),
                total);
    std::printf("LoadHeader (open, first header, frame scan): %.2f ms\n", header * 1e3);

    const double table = Best(3, [&] {
        // The cache file is deleted before every run, so each Load measures a table build from
        // scratch.
        std::filesystem::remove(PickDataFileName(path, "~pk"));
        CMP3Format built;
        built.Load(path.c_str(), eFileLoadFull);
    });
    std::printf("Load with peak table (no cache): %.1f ms (%.0fx real time)\n", table * 1e3,
                seconds / table);

    std::vector<char> whole(std::size_t(total) + 4);
    const double continuous = Best(3, [&] { mp3.LoadStreamDataGeneral(whole.data(), 0, total); });
    std::printf("one continuous decode: %.1f ms (%.0fx real time)\n", continuous * 1e3,
                seconds / continuous);

    const int blockBytes = 16384;
    std::vector<char> block(blockBytes);
    double first = 0, last = 0;
    const double streamed = Best(3, [&] {
        // Offsets step by 16384 from 0, and each call asks for a full block, even when the last
        // block reaches past total.
        for (int position = 0; position < total; position += blockBytes) {
            const auto start = Clock::now();
            mp3.LoadStreamDataGeneral(block.data(), position, blockBytes);
            const double t = Seconds(start);
            // These are overwritten on every run, so the printed first and last block times come
            // from the last of the three runs, not from the best one.
            if (position == 0) first = t;
            last = t;
        }
    });
    // Ceiling division. For example, if total were 31752000 bytes (180 s × 44100 × 4), this gives
    // 1938 blocks, the last one partly past the end.
    const int blocks = (total + blockBytes - 1) / blockBytes;
    std::printf("streamed in %d blocks of %d bytes: %.1f ms (%.0fx real time), "
                "%.3f ms per block; first block %.3f ms, last block %.3f ms\n",
                blocks, blockBytes, streamed * 1e3, seconds / streamed, streamed * 1e3 / blocks,
                first * 1e3, last * 1e3);
    // Removes the WAV, the MP3 and anything else in the folder.
    std::filesystem::remove_all(dir);
    return 0;
}

// A listener's own head: how long choosing a SOFA set takes the first time
// (read, convert to the filter's database, write the cache) and once the
// cache holds it (read and key the set, read the database).
//
//   head_data_bench [FOLDER]
//
// Measures Debian's default set and the same set with its ears swapped,
// written to FOLDER/swapped.sofa (kept, for listening and level checks;
// default: a temporary folder). The cache is a fresh folder under FOLDER.
#include "brennor/head_data.h"
#include "sofa_fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char** argv) {
    const fs::path folder =
        argc > 1 ? fs::path(argv[1])
                 : fs::temp_directory_path() / ("head_data_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string original = "/usr/share/libmysofa/default.sofa";
    const std::string swapped = (folder / "swapped.sofa").string();
    if (!WriteSofa(swapped, SwapEars(LoadSofaSet(original)))) {
        std::fprintf(stderr, "head_data_bench: cannot write %s\n", swapped.c_str());
        return 1;
    }
    const fs::path cache = folder / "cache";
    fs::remove_all(cache);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    try {
        for (const std::string& set : {original, swapped}) {
            const double first = Milliseconds([&] { brennor::UseHeadData(set); });
            std::vector<double> cached;
            for (int i = 0; i < 7; ++i)
                cached.push_back(Milliseconds([&] { brennor::UseHeadData(set); }));
            std::sort(cached.begin(), cached.end());
            std::vector<double> convert;
            for (int i = 0; i < 3; ++i)
                convert.push_back(Milliseconds([&] { brennor::ConvertSofaFile(set); }));
            std::sort(convert.begin(), convert.end());
            std::printf("%s (%.1f MB)\n  first use (convert and cache): %.1f ms\n"
                        "  conversion alone (median of 3): %.1f ms\n"
                        "  cached start (median of 7):     %.2f ms\n",
                        set.c_str(), double(fs::file_size(set)) / 1e6, first, convert[1],
                        cached[3]);
            brennor::UseHeadData("");
        }
    } catch (const brennor::HeadDataError& e) {
        std::fprintf(stderr, "head_data_bench: %s\n", e.what());
        return 1;
    }
    std::printf("swapped set kept in %s\n", swapped.c_str());
    return 0;
}

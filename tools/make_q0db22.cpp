// Writes the crosstalk-cancellation database "q0db22.dat" from a SOFA file
// through libmysofa.
//
//   make_q0db22 [SOFA-FILE [OUTPUT]]
//
// Defaults: /usr/share/libmysofa/default.sofa and ./q0db22.dat.
//
// Layout: records of 4096 bytes, each four arrays of 256 little-endian floats.
// Records 1..171: one for every loudspeaker pair of the 10-degree grid at
// elevation 0 with the left angle below the right angle (-90..90 degrees,
// numbered as the crosstalk filter numbers them), holding the canceller A0
// (left input to left speaker), A1 (right input to left speaker), A2 (left
// input to right speaker), A3 (right input to right speaker) for speakers at
// 1.5 m (see brennor/crosstalk_design.h). The filters are divided by 98301, because the
// crosstalk filter multiplies them by 98301 * d / 1.5 for a speaker distance
// d: at 1.5 m they are the canceller as designed.
// Records 172..262: the head responses the cancellers are designed from, for
// every whole degree -90..90 at elevation 0, so that the crosstalk filter can
// design the canceller for the exact angles and distances of a listening
// geometry. Array 2 * (angle + 90) + ear (0 left, 1 right), counted from the
// first array of record 172, holds the first 256 taps of that ear's response,
// unscaled, including the travel time of the measurement.
#include <mysofa.h>

#include "brennor/crosstalk_design.h"
#include "sofa_file.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kUnityScale = 98301.0;
constexpr int kResponseTaps = crosstalk::kTaps; // taps kept of each head response

using tools::Error;
using Sofa = tools::SofaFile;

// Responses of both ears [0 left, 1 right] for a source at our azimuth
// (clockwise, 90 = right); SOFA counts the other way.
void EarResponses(Sofa& sofa, int azimuth, std::vector<double> (&ears)[2]) {
    float c[3] = {float(std::fmod(360.0 - azimuth, 360.0)), 0.0f, 1.4f};
    mysofa_s2c(c);
    std::vector<float> ir[2] = {std::vector<float>(std::size_t(sofa.length)),
                                std::vector<float>(std::size_t(sofa.length))};
    float delay[2] = {0, 0};
    mysofa_getfilter_float(sofa.easy, c[0], c[1], c[2], ir[0].data(), ir[1].data(), &delay[0],
                           &delay[1]);
    for (int e = 0; e < 2; ++e) {
        const int shift = int(std::lround(delay[e] * crosstalk::kRate));
        ears[e].assign(std::size_t(sofa.length), 0.0);
        for (int i = 0; i < sofa.length; ++i)
            if (i + shift >= 0 && i + shift < sofa.length)
                ears[e][std::size_t(i + shift)] = ir[e][std::size_t(i)];
    }
}

// 1-based record of a pair, as the crosstalk filter computes it.
int RecordNumber(int leftAngle, int rightAngle) {
    const int a = leftAngle / 10 + 10;
    const int r = rightAngle / 10;
    return r + (38 - a) * (a - 1) / 2 - a + 10;
}

void Run(const std::string& sofaPath, const std::string& outPath) {
    Sofa sofa(sofaPath);
    std::vector<std::pair<int, int>> pairs;
    for (int left = -90; left <= 90; left += 10)
        for (int right = left + 10; right <= 90; right += 10)
            pairs.emplace_back(left, right);
    // The responses are read first (the reader is not shared between threads),
    // then the pairs are designed on every core.
    std::vector<std::vector<double>[2]> ears(181);
    for (int angle = -90; angle <= 90; ++angle)
        EarResponses(sofa, angle, ears[std::size_t(angle + 90)]);
    // The canceller is designed from the same 256 taps the database keeps.
    crosstalk::HeadTable table;
    for (const auto& angle : ears) {
        std::array<std::vector<double>, 2> pair;
        for (int e = 0; e < 2; ++e)
            pair[std::size_t(e)].assign(
                angle[e].begin(),
                angle[e].begin() + std::min<std::ptrdiff_t>(kResponseTaps, angle[e].size()));
        table.ears.push_back(std::move(pair));
    }
    std::vector<std::vector<float>> records(pairs.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto worker = [&] {
        for (std::size_t p; (p = next.fetch_add(1)) < pairs.size();) {
            try {
                crosstalk::Speakers speakers;
                speakers.angle[0] = pairs[p].first;
                speakers.angle[1] = pairs[p].second;
                std::array<std::vector<double>, 4> filters;
                if (!crosstalk::DesignCanceller(table, speakers, {}, filters))
                    throw Error("the canceller of the pair " + std::to_string(pairs[p].first) +
                                ", " + std::to_string(pairs[p].second) + " is singular");
                std::vector<float>& record =
                    records[std::size_t(RecordNumber(pairs[p].first, pairs[p].second) - 1)];
                for (const auto& filter : filters)
                    for (double v : filter)
                        record.push_back(float(v / kUnityScale));
            } catch (...) {
                std::lock_guard lock(failureMutex);
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back(worker);
    for (auto& t : threads)
        t.join();
    if (failure) std::rethrow_exception(failure);
    const std::string temp = outPath + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw Error("cannot create '" + temp + "'");
    // The head responses follow the grid, two arrays per angle, padded to
    // whole records.
    std::vector<float> heads;
    for (const auto& angle : ears)
        for (const auto& ear : angle)
            for (int i = 0; i < kResponseTaps; ++i)
                heads.push_back(i < int(ear.size()) ? float(ear[std::size_t(i)]) : 0.0f);
    heads.resize((heads.size() + 4 * kResponseTaps - 1) / (4 * kResponseTaps) * 4 * kResponseTaps);
    records.push_back(std::move(heads));
    for (const auto& r : records)
        for (float v : r) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            const std::uint8_t le[4] = {std::uint8_t(bits), std::uint8_t(bits >> 8),
                                        std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
            std::fwrite(le, 1, 4, f);
        }
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    std::fclose(f);
    if (!ok || std::rename(temp.c_str(), outPath.c_str()) != 0) {
        std::remove(temp.c_str());
        throw Error("cannot write '" + outPath + "'");
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string sofa = argc > 1 ? argv[1] : "/usr/share/libmysofa/default.sofa";
    const std::string out = argc > 2 ? argv[2] : "q0db22.dat";
    try {
        Run(sofa, out);
    } catch (const Error& e) {
        std::fprintf(stderr, "make_q0db22: %s\n", e.what());
        return 1;
    }
    return 0;
}

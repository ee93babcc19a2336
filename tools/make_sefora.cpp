// Writes the HRTF database "sefora.dat" from a SOFA file through libmysofa.
//
//   make_sefora [SOFA-FILE [OUTPUT]]
//
// Defaults: /usr/share/libmysofa/default.sofa and ./sefora.dat. The output holds
// 361 records of 8192 bytes: for each direction of the grid below, the
// 1024-point DFT (forward, unscaled) of the left-ear response, as 1024
// little-endian float real parts followed by 1024 imaginary parts.
#include <mysofa.h>

#include "sofa_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kFft = 1024;
constexpr float kRate = 44100.0f; // Hz; libmysofa resamples other rates to this
// The filter's overlap-save keeps 256 samples of history, so responses of up
// to 257 taps convolve exactly; longer ones would wrap around. The last 32 of
// the 256 kept taps fade out with a half cosine so the cut adds no click.
constexpr int kTaps = 256;
constexpr int kFade = 32;

struct Row {
    int elevation; // degrees
    int step;      // azimuth step, degrees
    int count;
};
constexpr Row kRows[] = {{-40, 12, 30}, {-30, 12, 30}, {-20, 10, 36}, {-10, 10, 36}, {0, 10, 36},
                         {10, 10, 36},  {20, 10, 36},  {30, 12, 30},  {40, 12, 30},  {50, 15, 24},
                         {60, 20, 18},  {70, 30, 12},  {80, 60, 6},   {90, 360, 1}};

using tools::Error;
using Sofa = tools::SofaFile;

// Left-ear response for our direction: azimuth clockwise from ahead (90 = right).
// SOFA counts azimuth the other way (90 = left), so ours a is SOFA's -a.
std::vector<double> LeftResponse(Sofa& sofa, double radius, int elevation, int azimuth) {
    float c[3] = {static_cast<float>(std::fmod(360.0 - azimuth, 360.0)),
                  static_cast<float>(elevation), static_cast<float>(radius)};
    mysofa_s2c(c);
    std::vector<float> left(sofa.length), right(sofa.length);
    float delayLeft = 0, delayRight = 0;
    // Interpolates between the nearest measured directions.
    mysofa_getfilter_float(sofa.easy, c[0], c[1], c[2], left.data(), right.data(), &delayLeft,
                           &delayRight);
    std::vector<double> ir(kTaps, 0.0);
    const int shift = static_cast<int>(std::lround(delayLeft * kRate)); // delays are in seconds
    for (int i = 0; i + shift < kTaps && i < sofa.length; ++i)
        if (i + shift >= 0) ir[i + shift] = left[i];
    for (int i = 0; i < kFade; ++i)
        ir[kTaps - kFade + i] *= 0.5 * (1.0 + std::cos(std::numbers::pi * (i + 1) / (kFade + 1)));
    return ir;
}

std::vector<std::complex<double>> Dft(const std::vector<double>& ir) {
    std::vector<std::complex<double>> out(kFft);
    for (int k = 0; k < kFft; ++k) {
        std::complex<double> sum = 0;
        for (std::size_t n = 0; n < ir.size(); ++n)
            sum += ir[n] * std::polar(1.0, -2.0 * std::numbers::pi * double(k) * double(n) / kFft);
        out[k] = sum;
    }
    return out;
}

void PutFloat(std::vector<std::uint8_t>& out, double v) {
    auto u = std::bit_cast<std::uint32_t>(static_cast<float>(v));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void Run(const std::string& sofaPath, const std::string& outPath) {
    Sofa sofa(sofaPath);
    const MYSOFA_ARRAY& pos = sofa.easy->hrtf->SourcePosition;
    if (pos.elements < 3)
        throw Error("SOFA file '" + sofaPath + "': SourcePosition has " +
                    std::to_string(pos.elements) + " values, expected at least 3");
    // The file's positions are cartesian after opening; use the first one's distance.
    const double radius = std::sqrt(pos.values[0] * pos.values[0] + pos.values[1] * pos.values[1] +
                                    pos.values[2] * pos.values[2]);

    std::vector<std::vector<std::complex<double>>> spectra;
    double tailEnergy = 0, totalEnergy = 0;
    for (const Row& row : kRows)
        for (int k = 0; k < row.count; ++k) {
            std::vector<double> ir = LeftResponse(sofa, radius, row.elevation, k * row.step);
            spectra.push_back(Dft(ir));
            for (int i = 0; i < kTaps; ++i)
                (i >= kTaps - kFade ? tailEnergy : totalEnergy) += ir[i] * ir[i];
        }

    // Scaling: broadband sound from straight ahead (record 132) comes out
    // 6 dB below its input level, so that ordinary program material keeps a
    // listening level, while the near-ear resonance (about +17 dB above the
    // frontal level for KEMAR at 1.4 m) peaks at about +11 dB. That is
    // headroom enough for speech and music mastered below full scale; a
    // full-scale tone right at the resonance reaches the filter's 16-bit
    // clamp. For sets with a stronger resonance the loudest bin is held to
    // +12 dB.
    double peak = 0;
    for (const auto& s : spectra)
        for (const auto& v : s)
            peak = std::max(peak, std::abs(v));
    double frontPower = 0;
    for (const auto& v : spectra[132])
        frontPower += std::norm(v) / kFft;
    if (!(peak > 0) || !(frontPower > 0))
        throw Error("SOFA file '" + sofaPath + "': all responses are silent, expected sound");
    constexpr double kFrontGainDb = -6.0, kPeakLimitDb = 12.0;
    const double scale = std::min(std::pow(10.0, kFrontGainDb / 20) / std::sqrt(frontPower),
                                  std::pow(10.0, kPeakLimitDb / 20) / peak);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(spectra.size() * kFft * 8);
    for (const auto& s : spectra) {
        for (const auto& v : s)
            PutFloat(bytes, v.real() * scale);
        for (const auto& v : s)
            PutFloat(bytes, v.imag() * scale);
    }

    // Write beside the target and rename, so a reader never sees half a database.
    const std::string temp = outPath + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw Error("output '" + temp + "': cannot create, expected a writable folder");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), outPath.c_str()) != 0) {
        std::remove(temp.c_str());
        throw Error("output '" + outPath + "': write failed");
    }

    // Frontal (record 132) broadband gain: mean power over all bins.
    double front = 0;
    for (const auto& v : spectra[132])
        front += std::norm(v * scale);
    std::printf("make_sefora: %zu records from %s (radius %.2f m, %d taps at 44100 Hz) -> %s\n"
                "  front broadband gain %.2f dB, loudest bin %+.2f dB,"
                " energy in the faded last %d taps %.4f %%\n",
                spectra.size(), sofaPath.c_str(), radius, sofa.length, outPath.c_str(),
                10 * std::log10(front / kFft), 20 * std::log10(peak * scale), kFade,
                100 * tailEnergy / (tailEnergy + totalEnergy));
}

} // namespace

int main(int argc, char** argv) {
    const std::string sofa = argc > 1 ? argv[1] : "/usr/share/libmysofa/default.sofa";
    const std::string out = argc > 2 ? argv[2] : "sefora.dat";
    if (argc > 3 || (argc > 1 && std::string(argv[1]).starts_with("-"))) {
        std::fprintf(stderr, "usage: make_sefora [SOFA-FILE [OUTPUT]]\n");
        return 2;
    }
    try {
        Run(sofa, out);
    } catch (const Error& e) {
        std::fprintf(stderr, "make_sefora: %s\n", e.what());
        return 1;
    }
    return 0;
}

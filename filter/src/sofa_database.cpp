// The conversion of a SOFA set into the HRTF database of the sound-image
// filter, through libmysofa.
#include "brennor/head_data.h"

#include "brennor/audio_filter_image.h"
#include "brennor/crosstalk_design.h"

#include <mysofa.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>

namespace brennor {
namespace {

constexpr int kFft = CAudioFilterImage::kFftSize;
constexpr float kRate = 44100.0f; // Hz; libmysofa resamples other rates to this
// The filter's overlap-save keeps 256 samples of history, so responses of up
// to 257 taps convolve exactly; longer ones would wrap around. The last 32 of
// the 256 kept taps fade out with a half cosine so the cut adds no click.
constexpr int kTaps = 256;
constexpr int kFade = 32;
// Samples kept ahead of the earliest arrival when a set's responses start
// with a common stretch of silence (a measurement whose travel time was not
// cut), so that the part that matters lies inside the kept taps.
constexpr int kLead = 32;
constexpr int kFrontRecord = 132; // elevation 0, azimuth 0

struct Row {
    int elevation; // degrees
    int step;      // azimuth step, degrees
    int count;
};
constexpr Row kRows[] = {{-40, 12, 30}, {-30, 12, 30}, {-20, 10, 36}, {-10, 10, 36}, {0, 10, 36},
                         {10, 10, 36},  {20, 10, 36},  {30, 12, 30},  {40, 12, 30},  {50, 15, 24},
                         {60, 20, 18},  {70, 30, 12},  {80, 60, 6},   {90, 360, 1}};

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

std::string Reason(int err) {
    switch (err) {
    case MYSOFA_INVALID_FORMAT:
    case MYSOFA_UNSUPPORTED_FORMAT:
    case MYSOFA_READ_ERROR:
        return "not a SOFA file (expected an HDF5 file of the SimpleFreeFieldHRIR convention)";
    case MYSOFA_NO_MEMORY:
        return "not enough memory to read it";
    case MYSOFA_INVALID_ATTRIBUTES:
        return "not a SimpleFreeFieldHRIR set (its attributes are missing or of another "
               "convention)";
    case MYSOFA_INVALID_DIMENSIONS:
    case MYSOFA_INVALID_DIMENSION_LIST:
        return "its dimensions are not those of an HRIR set (expected two receivers)";
    case MYSOFA_ONLY_THE_SAME_SAMPLING_RATE_SUPPORTED:
        return "its responses have more than one sampling rate";
    default:
        return "libmysofa cannot use it (error " + std::to_string(err) + ")";
    }
}

struct EasyDeleter {
    void operator()(MYSOFA_EASY* easy) const { mysofa_close(easy); }
};
using Easy = std::unique_ptr<MYSOFA_EASY, EasyDeleter>;

// The set parsed, checked, at 44100 Hz, in cartesian coordinates and with its
// lookup built: what mysofa_open_data does, with a check of the sampling
// rate before libmysofa resamples by it.
Easy Open(std::span<const std::uint8_t> sofa, const std::string& name, double& rate) {
    const std::string what = "the head data " + Quoted(name);
    Easy easy(static_cast<MYSOFA_EASY*>(std::calloc(1, sizeof(MYSOFA_EASY))));
    if (!easy) throw HeadDataError(what + ": not enough memory to read it");
    int err = MYSOFA_OK;
    easy->hrtf = mysofa_load_data(reinterpret_cast<const char*>(sofa.data()), sofa.size(), &err);
    if (!easy->hrtf) throw HeadDataError(what + ": " + Reason(err == MYSOFA_OK ? -1 : err));
    if ((err = mysofa_check(easy->hrtf)) != MYSOFA_OK)
        throw HeadDataError(what + ": " + Reason(err));
    MYSOFA_HRTF& h = *easy->hrtf;
    if (h.M == 0 || h.N == 0 || h.R != 2 || h.DataIR.elements != h.M * h.R * h.N ||
        h.SourcePosition.elements != h.M * h.C)
        throw HeadDataError(what + ": holds no usable directions (" + std::to_string(h.M) +
                            " measurements of " + std::to_string(h.N) + " taps, " +
                            std::to_string(h.R) + " receivers)");
    rate = h.DataSamplingRate.elements > 0 ? h.DataSamplingRate.values[0] : 0.0;
    if (!(rate >= 1000.0 && rate <= 1.0e6))
        throw HeadDataError(what + ": sampling rate " + std::to_string(rate) +
                            " Hz, expected 1000 to 1000000 Hz");
    if ((err = mysofa_resample(easy->hrtf, kRate)) != MYSOFA_OK)
        throw HeadDataError(what + ": cannot convert it to 44100 Hz (libmysofa error " +
                            std::to_string(err) + ")");
    mysofa_tocartesian(easy->hrtf);
    easy->lookup = mysofa_lookup_init(easy->hrtf);
    if (!easy->lookup) throw HeadDataError(what + ": holds no usable directions");
    easy->neighborhood = mysofa_neighborhood_init(easy->hrtf, easy->lookup);
    easy->fir = static_cast<float*>(std::malloc(sizeof(float) * easy->hrtf->N * easy->hrtf->R));
    if (!easy->neighborhood || !easy->fir)
        throw HeadDataError(what + ": not enough memory to read it");
    return easy;
}

// A measurement is usable when its position and its responses are numbers
// and the responses are not silent. Returns how many are, and throws when
// values that are not numbers would be interpolated into the database.
int UsableDirections(const MYSOFA_HRTF& h, const std::string& what) {
    int usable = 0;
    for (unsigned m = 0; m < h.M; ++m) {
        const float* pos = h.SourcePosition.values + std::size_t(m) * h.C;
        const float* ir = h.DataIR.values + std::size_t(m) * h.R * h.N;
        bool finite = std::isfinite(pos[0]) && std::isfinite(pos[1]) && std::isfinite(pos[2]);
        bool sound = false;
        for (std::size_t i = 0; i < std::size_t(h.R) * h.N; ++i) {
            finite = finite && std::isfinite(ir[i]);
            sound = sound || ir[i] != 0.0f;
        }
        if (!finite)
            throw HeadDataError(what + ": measurement " + std::to_string(m + 1) +
                                " holds values that are not numbers");
        usable += sound;
    }
    return usable;
}

// Both ears' responses for our direction: azimuth clockwise from ahead (90 =
// right). SOFA counts azimuth the other way (90 = left), so ours a is SOFA's -a.
std::array<std::vector<double>, 2> EarResponses(MYSOFA_EASY* easy, double radius, int elevation,
                                                int azimuth) {
    float c[3] = {static_cast<float>(std::fmod(360.0 - azimuth, 360.0)),
                  static_cast<float>(elevation), static_cast<float>(radius)};
    mysofa_s2c(c);
    const int n = int(easy->hrtf->N);
    std::vector<float> ear[2] = {std::vector<float>(static_cast<std::size_t>(n)),
                                 std::vector<float>(static_cast<std::size_t>(n))};
    float delay[2] = {0, 0};
    // Interpolates between the nearest measured directions.
    mysofa_getfilter_float(easy, c[0], c[1], c[2], ear[0].data(), ear[1].data(), &delay[0],
                           &delay[1]);
    std::array<std::vector<double>, 2> ir;
    for (int e = 0; e < 2; ++e) {
        ir[e].assign(std::size_t(n) + kTaps, 0.0);
        const int shift = static_cast<int>(std::lround(delay[e] * kRate)); // delays are in seconds
        for (int i = 0; i < n; ++i)
            if (i + shift >= 0 && i + shift < int(ir[e].size()))
                ir[e][std::size_t(i + shift)] = ear[e][i];
    }
    return ir;
}

// The record of the mirrored direction (azimuth 360 - a, same elevation) on the database grid.
std::vector<int> MirroredRecords() {
    std::vector<int> mirror;
    int first = 0;
    for (const Row& row : kRows) {
        for (int k = 0; k < row.count; ++k)
            mirror.push_back(first + (row.count - k) % row.count);
        first += row.count;
    }
    return mirror;
}

// First tap at least 20 dB below the response's peak (its arrival).
int Onset(const std::vector<double>& ir) {
    double peak = 0;
    for (double v : ir)
        peak = std::max(peak, std::fabs(v));
    for (std::size_t i = 0; i < ir.size(); ++i)
        if (std::fabs(ir[i]) >= 0.1 * peak && peak > 0) return int(i);
    return int(ir.size());
}

void PutFloat(std::vector<std::uint8_t>& out, double v) {
    auto u = std::bit_cast<std::uint32_t>(static_cast<float>(v));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

} // namespace

HeadDatabaseBuild ConvertSofa(std::span<const std::uint8_t> sofa, const std::string& name) {
    const std::string what = "the head data " + Quoted(name);
    HeadDatabaseBuild build;
    Easy easy = Open(sofa, name, build.sampleRate);
    const MYSOFA_HRTF& h = *easy->hrtf;
    build.directions = int(h.M);
    build.taps = int(h.N);
    if (UsableDirections(h, what) == 0) throw HeadDataError(what + ": holds no usable directions");
    // Positions are cartesian after opening. The largest measurement
    // distance of the set: the far field, where a head's response no longer
    // depends on the distance (the filter adds its own distance gain).
    for (unsigned m = 0; m < h.M; ++m) {
        const float* p = h.SourcePosition.values + std::size_t(m) * h.C;
        build.radius = std::max(build.radius, std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] +
                                                        double(p[2]) * p[2]));
    }

    // Each direction's left-ear response for the database, and its right-ear
    // one for the right ear's database, which is kept mirrored (record i
    // holds the right ear for the mirrored direction of record i), so that
    // the filter reads both ears with the same record numbers.
    std::vector<std::vector<double>> responses[2];
    int earliest = INT32_MAX;
    for (const Row& row : kRows)
        for (int k = 0; k < row.count; ++k) {
            auto ears = EarResponses(easy.get(), build.radius, row.elevation, k * row.step);
            for (int e = 0; e < 2; ++e) {
                earliest = std::min(earliest, Onset(ears[e]));
                responses[e].push_back(std::move(ears[e]));
            }
        }
    const std::vector<int> mirror = MirroredRecords();
    // One cut for both ears keeps the time between them.
    build.leadTrimmed = std::max(0, earliest - kLead);

    std::vector<std::vector<crosstalk::cd>> spectra[2];
    double tailEnergy = 0, totalEnergy = 0;
    for (int e = 0; e < 2; ++e)
        for (std::size_t r = 0; r < responses[e].size(); ++r) {
            const auto& full = responses[e][e == 0 ? r : std::size_t(mirror[r])];
            std::vector<crosstalk::cd> s(kFft);
            for (int i = 0; i < kTaps; ++i) {
                const std::size_t at = std::size_t(build.leadTrimmed + i);
                double v = at < full.size() ? full[at] : 0.0;
                if (i >= kTaps - kFade)
                    v *= 0.5 * (1.0 + std::cos(std::numbers::pi * (i - (kTaps - kFade) + 1) /
                                               (kFade + 1)));
                s[std::size_t(i)] = v;
                if (e == 0) (i >= kTaps - kFade ? tailEnergy : totalEnergy) += v * v;
            }
            crosstalk::Transform(s, -1);
            spectra[e].push_back(std::move(s));
        }

    // Scaling: broadband sound from straight ahead comes out 6 dB below its
    // input level at the left ear, so that ordinary program material keeps a
    // listening level, while the near-ear resonance (about +17 dB above the
    // frontal level for KEMAR at 1.4 m) peaks at about +11 dB. That is
    // headroom enough for speech and music mastered below full scale; a
    // full-scale tone right at the resonance reaches the filter's 16-bit
    // clamp. For sets with a stronger resonance the loudest bin of either
    // ear is held to +12 dB. Both ears take the same scale, so a head's
    // own difference between its ears stays.
    double peak = 0;
    for (const auto& ear : spectra)
        for (const auto& s : ear)
            for (const auto& v : s)
                peak = std::max(peak, std::abs(v));
    double frontPower = 0;
    for (const auto& v : spectra[0][kFrontRecord])
        frontPower += std::norm(v) / kFft;
    if (!(peak > 0) || !(frontPower > 0))
        throw HeadDataError(what + ": holds no usable directions (its responses are silent ahead)");
    constexpr double kFrontGainDb = -6.0, kPeakLimitDb = 12.0;
    const double scale = std::min(std::pow(10.0, kFrontGainDb / 20) / std::sqrt(frontPower),
                                  std::pow(10.0, kPeakLimitDb / 20) / peak);

    for (int e = 0; e < 2; ++e) {
        std::vector<std::uint8_t>& out = e == 0 ? build.bytes : build.rightBytes;
        out.reserve(spectra[e].size() * kFft * 8);
        for (const auto& s : spectra[e]) {
            for (const auto& v : s)
                PutFloat(out, v.real() * scale);
            for (const auto& v : s)
                PutFloat(out, v.imag() * scale);
        }
    }
    build.frontGainDb = 10 * std::log10(frontPower * scale * scale);
    build.peakDb = 20 * std::log10(peak * scale);
    build.tailPercent = 100 * tailEnergy / (tailEnergy + totalEnergy);
    return build;
}

namespace {

// Both ears' responses [0 left, 1 right] of a set opened by Open, for a
// source at elevation 0 and our azimuth (clockwise, 90 = right) at `radius`,
// with the travel time of the measurement: `taps` taps from `from` on.
void EarPair(MYSOFA_EASY* easy, double radius, double azimuth, int from, int taps,
             std::vector<double> (&ears)[2]) {
    // SOFA counts azimuth counter-clockwise (90 = left).
    float c[3] = {float(std::fmod(720.0 - azimuth, 360.0)), 0.0f, float(radius)};
    mysofa_s2c(c);
    const int n = int(easy->hrtf->N);
    std::vector<float> ir[2] = {std::vector<float>(static_cast<std::size_t>(n)),
                                std::vector<float>(static_cast<std::size_t>(n))};
    float delay[2] = {0, 0};
    mysofa_getfilter_float(easy, c[0], c[1], c[2], ir[0].data(), ir[1].data(), &delay[0],
                           &delay[1]);
    for (int ear = 0; ear < 2; ++ear) {
        std::vector<double>& out = ears[ear];
        out.assign(std::size_t(taps), 0.0);
        const int shift = int(std::lround(delay[ear] * kRate)) - from;
        for (int i = 0; i < n; ++i)
            if (i + shift >= 0 && i + shift < taps) out[std::size_t(i + shift)] = ir[ear][i];
    }
}

// The set of a SOFA file opened, checked and with its largest measurement
// distance (the far field the responses are taken at).
Easy OpenFile(const std::string& sofaPath, double& radius) {
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(sofaPath.c_str(), "rb");
    if (!f) throw HeadDataError("cannot read the head data " + Quoted(sofaPath));
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    double rate = 0;
    Easy easy = Open(bytes, sofaPath, rate);
    const MYSOFA_HRTF& h = *easy->hrtf;
    const std::string what = "the head data " + Quoted(sofaPath);
    if (UsableDirections(h, what) == 0) throw HeadDataError(what + ": holds no usable directions");
    radius = 0;
    for (unsigned m = 0; m < h.M; ++m) {
        const float* p = h.SourcePosition.values + std::size_t(m) * h.C;
        radius = std::max(
            radius, std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]));
    }
    return easy;
}

} // namespace

void SpeakerResponses(const std::string& sofaPath, double leftAngle, double rightAngle,
                      std::vector<double> (&responses)[2][2]) {
    double radius = 0;
    Easy easy = OpenFile(sofaPath, radius);
    EarPair(easy.get(), radius, leftAngle, 0, kTaps, responses[0]);
    EarPair(easy.get(), radius, rightAngle, 0, kTaps, responses[1]);
}

std::shared_ptr<const crosstalk::HeadTable> CrosstalkHeadTable(const std::string& sofaPath) {
    double radius = 0;
    Easy easy = OpenFile(sofaPath, radius);
    // Read long first, to find where the sound starts: a set whose travel
    // time was not cut keeps the part that matters inside the 256 taps.
    const int length = int(easy->hrtf->N) + kTaps;
    std::vector<std::vector<double>[2]> full(181);
    int earliest = INT32_MAX;
    for (int angle = -90; angle <= 90; ++angle) {
        auto& ears = full[std::size_t(angle + 90)];
        EarPair(easy.get(), radius, angle, 0, length, ears);
        earliest = std::min({earliest, Onset(ears[0]), Onset(ears[1])});
    }
    const int from = std::clamp(earliest - kLead, 0, length - kTaps);
    auto table = std::make_shared<crosstalk::HeadTable>();
    table->ears.resize(181);
    for (std::size_t a = 0; a < 181; ++a)
        for (std::size_t e = 0; e < 2; ++e)
            table->ears[a][e].assign(full[a][e].begin() + from, full[a][e].begin() + from + kTaps);
    return table;
}

} // namespace brennor

#include "Resampler.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <numbers>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

#include "PcmWaveFile.h"
#include "platform/ui.h"
#include "platform/winpath.h"

namespace {

constexpr int kFactorValues[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 15, 16, 18, 20, 24, 25, 27, 30};
constexpr int kMaxFactor = 30;
constexpr int kMinBlockFrames = 2048;
constexpr double kKaiserBeta = 5.0;

struct Fraction {
    int a, b;
    double value;
};

// Every reduced a/b of the listed values, in increasing order.
const std::vector<Fraction>& Fractions() {
    static const std::vector<Fraction> list = [] {
        std::vector<Fraction> out;
        for (int a : kFactorValues)
            for (int b : kFactorValues)
                if (std::gcd(a, b) == 1) out.push_back({a, b, double(a) / b});
        std::sort(out.begin(), out.end(),
                  [](const Fraction& x, const Fraction& y) { return x.value < y.value; });
        return out;
    }();
    return list;
}

} // namespace

ResampleFactors ChooseResampleFactors(double ratio) {
    if (ratio == 1.0) return {1, 1};
    if (!(ratio > 0.0)) return {1, kMaxFactor}; // also NaN
    if (ratio >= kMaxFactor) return {kMaxFactor, 1};
    const double f = ratio > 1.0 ? 1.0 / ratio : ratio;
    const Fraction* best = nullptr;
    double bestDistance = 0.0;
    for (const Fraction& fraction : Fractions()) {
        const double distance = std::fabs(fraction.value - f);
        // Ascending order: at equal distance the later, larger fraction wins.
        if (!best || distance <= bestDistance) {
            best = &fraction;
            bestDistance = distance;
        }
    }
    return ratio <= 1.0 ? ResampleFactors{best->a, best->b} : ResampleFactors{best->b, best->a};
}

int ResampleBlockFrames(ResampleFactors factors) {
    const int unit = factors.up * factors.down;
    return (kMinBlockFrames + unit - 1) / unit * unit;
}

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    const double half = x / 2.0;
    for (int k = 1; k < 500; ++k) {
        const double factor = half / k;
        term *= factor * factor;
        sum += term;
        if (term <= 1e-21 * sum) break;
    }
    return sum;
}

std::vector<double> DesignResampleFilter(ResampleFactors factors) {
    const int k = std::max(factors.up, factors.down);
    const double fc = 0.5 / k;
    const int n = 5 * k;
    const double length = 2.0 * n + 1.0;
    const double i0Beta = BesselI0(kKaiserBeta);
    std::vector<double> h(std::size_t(2 * n + 1));
    h[std::size_t(n)] = 2.0 * fc;
    for (int i = 1; i <= n; ++i) {
        const double r = i / length; // the window spans 2N + 1 on each side, as designed
        const double w = BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) / i0Beta;
        const double v = std::sin(2.0 * std::numbers::pi * i * fc) / (std::numbers::pi * i) * w;
        h[std::size_t(n + i)] = v;
        h[std::size_t(n - i)] = v;
    }
    return h;
}

std::string ResampledFileName(const std::string& fileName) {
    // The extension is looked for in the file's own name only, so a dot in a
    // folder name never cuts the path.
    const auto slash = fileName.find_last_of("/\\");
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart) dot = fileName.size();
    return fileName.substr(0, dot) + "_Resample.WAV";
}

// ------------------------------------------------------------------ polyphase

namespace {

// Phase rows are padded to a multiple of this many taps, so the dot product
// runs in whole groups the compiler turns into vector multiply-adds.
constexpr int kTapGroup = 4;

// Sum of row[t] × x[t] for t < taps (a multiple of kTapGroup), in eight (or
// four) independent float lanes.
inline float Dot(const float* row, const float* x, int taps) {
    static_assert(kTapGroup == 4, "the lanes are summed by hand below");
    float acc[2 * kTapGroup] = {};
    int t = 0;
    for (; t + 2 * kTapGroup <= taps; t += 2 * kTapGroup)
        for (int k = 0; k < 2 * kTapGroup; ++k)
            acc[k] += row[t + k] * x[t + k];
    for (; t < taps; t += kTapGroup)
        for (int k = 0; k < kTapGroup; ++k)
            acc[k] += row[t + k] * x[t + k];
    return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

} // namespace

CPolyphaseResampler::CPolyphaseResampler(ResampleFactors factors) : m_factors(factors) {
    const std::vector<double> h = DesignResampleFilter(factors);
    const int up = factors.up;
    const int taps = int(h.size());
    const int phaseTaps = (taps + up - 1) / up;
    m_nPhaseTaps = (phaseTaps + kTapGroup - 1) / kTapGroup * kTapGroup;
    m_phases.assign(std::size_t(up) * std::size_t(m_nPhaseTaps), 0.0f);
    // Phase p uses h[p], h[p + L], h[p + 2L], ... against the source samples
    // n0, n0 − 1, n0 − 2, ...; stored reversed so that a row runs forward over
    // the source (its padding zeros at the oldest end), and scaled by L for
    // the zeros of the raised rate.
    for (int p = 0; p < up; ++p) {
        float* row = &m_phases[std::size_t(p) * std::size_t(m_nPhaseTaps)];
        for (int i = 0; p + i * up < taps; ++i)
            row[m_nPhaseTaps - 1 - i] = float(h[std::size_t(p + i * up)] * up);
    }
}

std::int64_t CPolyphaseResampler::OutputFrames(std::int64_t sourceFrames, ResampleFactors factors) {
    return sourceFrames * factors.up / factors.down;
}

void CPolyphaseResampler::Process(const float* source, std::int64_t sourceFrames, int stride,
                                  std::int64_t first, std::int64_t count, float* out) const {
    if (count <= 0) return;
    const int up = m_factors.up, down = m_factors.down, taps = m_nPhaseTaps;
    // Output frame m reads source samples newest − taps + 1 .. newest, with
    // newest = m M / L. The samples the range needs are copied out of the
    // interleaved source into one contiguous window, zero before the start
    // and past the end, so the loop below reads without bounds or stride.
    const std::int64_t firstNewest = first * down / up;
    const std::int64_t lastNewest = (first + count - 1) * down / up;
    const std::int64_t windowStart = firstNewest - taps + 1;
    std::vector<float> window(std::size_t(lastNewest - windowStart + 1), 0.0f);
    const std::int64_t copyFrom = std::max<std::int64_t>(0, windowStart);
    const std::int64_t copyTo = std::min(sourceFrames, lastNewest + 1);
    for (std::int64_t i = copyFrom; i < copyTo; ++i)
        window[std::size_t(i - windowStart)] = source[i * stride];

    // The phase and the window position advance by M / L per output frame.
    int phase = int(first * down % up);
    const float* x = window.data();
    const int step = down / up, carry = down % up;
    for (std::int64_t m = 0; m < count; ++m) {
        out[m] = Dot(&m_phases[std::size_t(phase) * std::size_t(taps)], x, taps);
        x += step;
        phase += carry;
        if (phase >= up) {
            phase -= up;
            ++x;
        }
    }
}

// ------------------------------------------------------------------ whole files

bool Resample(std::string& fileName, int sourceRate, int /*sourceChannels*/, int targetRate,
              int targetBits, int /*targetChannels*/, IResampleProgress* progress) {
    if ((targetBits != 8 && targetBits != 16) || sourceRate <= 0 || targetRate <= 0) return false;
    CPcmWaveFile source;
    if (!source.Load(fileName, 2) || !source.GetData()) return false;

    const ResampleFactors factors = ChooseResampleFactors(double(targetRate) / sourceRate);
    const int blockFrames = ResampleBlockFrames(factors);
    const CPolyphaseResampler resampler(factors);

    if (source.m_WaveFormat.wBitsPerSample != targetBits) source.ChangeBits(targetBits);
    const int channels = source.m_WaveFormat.nChannels;
    const std::int64_t frames = source.GetFrameCount();
    const std::int64_t outFrames = CPolyphaseResampler::OutputFrames(frames, factors);
    if (channels < 1 || source.m_WaveFormat.wBitsPerSample != targetBits || outFrames > INT32_MAX)
        return false;

    // The whole source as interleaved floats; the result is written straight
    // into the new file's zeroed data, so a cancelled run leaves silence.
    const float limit = targetBits == 16 ? 32767.0f : 127.0f;
    std::vector<float> in;
    CPcmWaveFile result;
    try {
        in.resize(std::size_t(frames) * std::size_t(channels));
    } catch (const std::bad_alloc&) {
        platform::MessageBox("Error in resample() function!");
        return false;
    }
    for (std::int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            in[std::size_t(i * channels + c)] =
                std::clamp(float(source.GetSample(c, int(i))), -limit, limit);
    source.Close();
    if (!result.SetFormat(channels, targetBits, targetRate, int(outFrames))) {
        platform::MessageBox("Error in resample() function!");
        return false;
    }

    if (progress) progress->Begin();
    std::vector<float> block;
    for (std::int64_t start = 0; start < frames; start += blockFrames) {
        if (progress && !progress->Continue()) break;
        // A block of source frames gives exactly L / M as many output frames.
        const std::int64_t firstOut = start * factors.up / factors.down;
        const std::int64_t endOut =
            std::min(outFrames, (start + blockFrames) * factors.up / factors.down);
        block.resize(std::size_t(endOut - firstOut));
        for (int c = 0; c < channels; ++c) {
            resampler.Process(in.data() + c, frames, channels, firstOut, endOut - firstOut,
                              block.data());
            // Clamped, then truncated toward zero.
            for (std::int64_t m = firstOut; m < endOut; ++m)
                result.SetSample(c, int(m),
                                 int(std::clamp(block[std::size_t(m - firstOut)], -limit, limit)));
        }
        const std::int64_t done = std::min(frames, start + blockFrames);
        if (progress) progress->SetPercent(int(done * 100 / frames));
    }
    if (progress) {
        progress->SetPercent(100);
        progress->End();
    }

    // Saved under a temporary name in the same folder and renamed when all of
    // it is written: a full disk or a read-only folder leaves no partial file,
    // and the user is told why.
    // Beside the original, except in the install's folders: then in the cache.
    std::string newName = ResampledFileName(fileName);
    if (platform::InstallFolder(std::filesystem::path(newName).parent_path().string()))
        newName = platform::CacheFileFor(newName);
    const std::filesystem::path folder = std::filesystem::path(newName).parent_path();
    std::string temp = ((folder.empty() ? "." : folder) / ".resample-XXXXXX").string();
    const int fd = ::mkstemp(temp.data());
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        ::close(fd);
        if (!result.Save(temp))
            error = errno ? errno : ENOSPC;
        else if (std::rename(temp.c_str(), newName.c_str()) != 0)
            error = errno;
        if (error) std::remove(temp.c_str());
    }
    if (error) {
        platform::MessageBox("Cannot write the resampled file \"" + newName + "\":\n" +
                             std::strerror(error));
        return false;
    }
    ::chmod(newName.c_str(), 0644);
    fileName = newName;
    return true;
}

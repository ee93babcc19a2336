// Makes the wizard's 3D test sound (resource 149): plucked notes that travel
// from the listener's left, through the front, to the right, rendered through
// the sound-image filter with the HRTF database, so that the time and level
// differences between the ears move with the source.
//
//   make_moving_sound DATA-FOLDER/ OUTPUT.wav
//
// DATA-FOLDER holds sefora.dat. The output is 44100 Hz 16-bit stereo, the
// wave player's own format, 30 s long: five passes of 5 s along a half
// circle of 1 m radius at ear height (azimuth -90 to +90 degrees in 10-degree
// steps), each followed by 1 s of silence so that the jump back to the left
// is not heard as a movement.
#include "brennor/audio_filter_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kPasses = 5;
constexpr double kPassSeconds = 5.0;
constexpr double kGapSeconds = 1.0;
constexpr double kNoteSeconds = 0.2; // one note every 200 ms
constexpr int kBufferBytes = 16384;  // the players' buffer

// A plucked string (Karplus-Strong): a burst of noise circulating in a delay
// line of one period through a gentle low-pass. Broadband at the attack,
// which carries the time differences, and tonal after it.
std::vector<float> Pluck(double frequency, double seconds, std::mt19937& rng) {
    const int period = std::max(2, int(std::lround(kRate / frequency)));
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> line(static_cast<std::size_t>(period));
    for (float& v : line)
        v = noise(rng);
    std::vector<float> out(std::size_t(seconds * kRate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::size_t j = i % std::size_t(period);
        const float next = line[(j + 1) % std::size_t(period)];
        out[i] = line[j];
        line[j] = 0.996f * 0.5f * (line[j] + next);
    }
    // A short fade at the end of the note.
    const std::size_t fade = std::min<std::size_t>(out.size(), kRate / 100);
    for (std::size_t i = 0; i < fade; ++i)
        out[out.size() - 1 - i] *= float(i) / float(fade);
    return out;
}

// One pass of mono notes, 16-bit.
std::vector<std::int16_t> Notes(std::mt19937& rng) {
    const double scale[] = {523.25, 587.33, 659.26, 783.99, 880.00, 1046.50}; // C5 .. C6
    const int frames = int(kPassSeconds * kRate);
    std::vector<float> mix(std::size_t(frames), 0.0f);
    const int step = int(kNoteSeconds * kRate);
    for (int n = 0, start = 0; start < frames; ++n, start += step) {
        const std::vector<float> note = Pluck(scale[n % 6], 0.35, rng);
        for (std::size_t i = 0; i < note.size() && start + int(i) < frames; ++i)
            mix[std::size_t(start) + i] += note[i];
    }
    float peak = 0;
    for (float v : mix)
        peak = std::max(peak, std::fabs(v));
    std::vector<std::int16_t> out(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        out[i] = std::int16_t(std::lround(mix[i] / peak * 12000.0f));
    return out;
}

void PutLE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_moving_sound DATA-FOLDER/ OUTPUT.wav\n");
        return 2;
    }
    std::mt19937 rng(149);
    std::vector<std::int16_t> stereo;
    for (int pass = 0; pass < kPasses; ++pass) {
        const std::vector<std::int16_t> mono = Notes(rng);
        CAudioFilterImage filter;
        filter.m_strPath = argv[1];
        filter.m_nSampleCount = int(mono.size());
        filter.m_nSamplingRate = kRate;
        std::vector<POS3D> path;
        for (int a = -90; a <= 90; a += 10)
            path.push_back({float(std::sin(a * std::numbers::pi / 180)),
                            float(std::cos(a * std::numbers::pi / 180)), 0.0f});
        filter.SetTrajectory(path);
        filter.m_nMethod = 1;
        std::vector<std::int16_t> block(2 * mono.size());
        for (std::size_t i = 0; i < mono.size(); ++i)
            block[2 * i] = mono[i];
        auto* bytes = reinterpret_cast<std::uint8_t*>(block.data());
        const int total = int(block.size() * 2);
        for (int offset = 0; offset < total; offset += kBufferBytes)
            filter.ApplyFilter(bytes + offset, std::min(kBufferBytes, total - offset), offset);
        stereo.insert(stereo.end(), block.begin(), block.end());
        stereo.insert(stereo.end(), std::size_t(2 * kGapSeconds * kRate), 0);
    }
    // Louder, the same for both ears, so the level differences stay.
    int peak = 1;
    for (std::int16_t v : stereo)
        peak = std::max(peak, std::abs(int(v)));
    const double gain = 0.7 * 32767 / peak;
    for (std::int16_t& v : stereo)
        v = std::int16_t(std::lround(v * gain));

    std::vector<std::uint8_t> file;
    const std::uint32_t data = std::uint32_t(stereo.size() * 2);
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    PutLE(file, 36 + data, 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(file, 16, 4);
    PutLE(file, 1, 2); // PCM
    PutLE(file, 2, 2); // channels
    PutLE(file, kRate, 4);
    PutLE(file, kRate * 4, 4); // bytes per second
    PutLE(file, 4, 2);         // bytes per frame
    PutLE(file, 16, 2);        // bits
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    PutLE(file, data, 4);
    for (std::int16_t v : stereo)
        PutLE(file, std::uint16_t(v), 2);
    const std::string out = argv[2], temp = out + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    const bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (f) std::fclose(f);
    if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        std::fprintf(stderr, "make_moving_sound: cannot write '%s'\n", out.c_str());
        return 1;
    }
    return 0;
}

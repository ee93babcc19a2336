// The shipped bank's levels as a player meets them: the first note after a program change (on a
// fresh engine and mid-stream) against its repeat, and a phrase of rising notes and velocities
// through every program for peaks and loudness (ITU-R BS.1770 integrated loudness).
//
// QUILLON_BANK_REPORT=1 prints the figures of every program, and a hash of each program's output
// through a fixed phrase (fixed seed) that shows whether a change kept the sound bit-identical.
#include "quillon/engine.h"
#include "quillon/program_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace quillon {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 256;
constexpr int kC3 = 48;

const CProgramBank& shippedBank() {
    static const CProgramBank bank = [] {
        std::ifstream in(QUILLON_BANK_LIST);
        return readProgramList(in);
    }();
    return bank;
}

// A stereo recording of an engine, block by block, with the MIDI sent at block starts.
struct Take {
    std::vector<float> left, right;

    void play(CQuillonEngine& engine, std::initializer_list<std::array<int, 3>> midi,
              float seconds) {
        for (const auto& m : midi)
            engine.queueMidiEvent(static_cast<std::uint8_t>(m[0]), static_cast<std::uint8_t>(m[1]),
                                  static_cast<std::uint8_t>(m[2]), 0);
        const auto n = static_cast<std::size_t>(seconds * kRate);
        const std::size_t at = left.size();
        left.resize(at + n);
        right.resize(at + n);
        for (std::size_t done = 0; done < n;) {
            const int block = static_cast<int>(std::min<std::size_t>(kBlock, n - done));
            engine.processReplacing(left.data() + at + done, right.data() + at + done, block);
            done += static_cast<std::size_t>(block);
        }
    }
    std::size_t size() const { return left.size(); }
    // Peak of either side from sample `from` up to `to`, dBFS.
    double peakDb(std::size_t from, std::size_t to) const {
        float peak = 0.0f;
        for (std::size_t i = from; i < to && i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        return 20.0 * std::log10(double(peak) + 1e-12);
    }
};

// One second-order section, for the K-weighting.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator()(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

// The K-weighting of BS.1770 at rate fs: a high shelf of +4 dB above 1.5 kHz, then a high pass
// at 38 Hz, each from its analogue prototype by the bilinear transform.
std::array<Biquad, 2> kWeighting(double fs) {
    const double pi = 3.14159265358979323846;
    double k = std::tan(pi * 1681.974450955533 / fs);
    const double q1 = 0.7071752369554196, vh = std::pow(10.0, 3.999843853973347 / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q1 + k * k;
    const Biquad shelf{(vh + vb * k / q1 + k * k) / a0, 2.0 * (k * k - vh) / a0,
                       (vh - vb * k / q1 + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                       (1.0 - k / q1 + k * k) / a0};
    k = std::tan(pi * 38.13547087602444 / fs);
    const double q2 = 0.5003270373238773;
    a0 = 1.0 + k / q2 + k * k;
    const Biquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q2 + k * k) / a0};
    return {shelf, highPass};
}

// Integrated loudness of a stereo take, LUFS: K-weighted mean squares of both channels over
// 400 ms blocks 100 ms apart, gated at −70 LUFS and then 10 LU below the mean of those kept.
double integratedLoudness(const Take& take) {
    std::array<std::vector<double>, 2> weighted;
    for (int c = 0; c < 2; ++c) {
        auto stages = kWeighting(kRate);
        const std::vector<float>& in = c == 0 ? take.left : take.right;
        for (float v : in)
            weighted[std::size_t(c)].push_back(stages[1](stages[0](v)));
    }
    const auto block = std::size_t(0.4 * kRate), hop = std::size_t(0.1 * kRate);
    std::vector<double> powers;
    for (std::size_t start = 0; start + block <= take.size(); start += hop) {
        double sum = 0.0;
        for (const auto& channel : weighted)
            for (std::size_t i = start; i < start + block; ++i)
                sum += channel[i] * channel[i];
        powers.push_back(sum / double(block));
    }
    const auto loudness = [](double power) { return -0.691 + 10.0 * std::log10(power + 1e-30); };
    const auto gatedMean = [&](double threshold) {
        double sum = 0.0;
        int count = 0;
        for (double p : powers)
            if (loudness(p) > threshold) sum += p, ++count;
        return count ? sum / count : 0.0;
    };
    const double relative = loudness(gatedMean(-70.0)) - 10.0;
    return loudness(gatedMean(std::max(relative, -70.0)));
}

// FNV-1a over the bytes of both channels.
std::uint64_t hashTake(const Take& take) {
    std::uint64_t h = 14695981039346656037ull;
    for (const auto* channel : {&take.left, &take.right}) {
        const auto* p = reinterpret_cast<const unsigned char*>(channel->data());
        for (std::size_t i = 0; i < channel->size() * sizeof(float); ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

std::unique_ptr<CQuillonEngine> freshEngine() {
    auto engine = std::make_unique<CQuillonEngine>(1);
    engine->setSampleRate(kRate);
    engine->bank() = shippedBank();
    return engine;
}

// C3 at velocity 127, held 0.4 s and then released for 2.5 s (so each note starts from
// silence), `times` times over; the peak of each note, dBFS.
std::vector<double> playC3(CQuillonEngine& engine, Take& take, int times) {
    std::vector<double> peaks;
    for (int i = 0; i < times; ++i) {
        const std::size_t start = take.size();
        take.play(engine, {{0x90, kC3, 127}}, 0.4f);
        take.play(engine, {{0x80, kC3, 0}}, 2.5f);
        peaks.push_back(take.peakDb(start, take.size()));
    }
    return peaks;
}

// Six notes C3 to C5 at velocities rising from 60 to 127, each held 0.35 s with 0.1 s between,
// then 1.2 s of release; right after the program change.
Take risingPhrase(CQuillonEngine& engine) {
    const int notes[][2] = {{48, 60}, {52, 73}, {55, 86}, {60, 100}, {67, 113}, {72, 127}};
    Take take;
    for (const auto& [note, velocity] : notes) {
        take.play(engine, {{0x90, note, velocity}}, 0.35f);
        take.play(engine, {{0x80, note, 0}}, 0.1f);
    }
    take.play(engine, {}, 1.1f);
    return take;
}

struct ProgramLevels {
    double first = 0.0;          // first note on a fresh engine
    std::vector<double> repeats; // the same note three times more
    double firstMidStream = 0.0; // first note after a change from another program
    double octavesPeak = 0.0;    // C1 to C7 at velocity 127
    double phrasePeak = 0.0;
    double loudness = 0.0;
};

ProgramLevels measure(int program) {
    ProgramLevels levels;
    {
        auto engine = freshEngine();
        engine->setProgram(program);
        Take take;
        levels.repeats = playC3(*engine, take, 4);
        levels.first = levels.repeats.front();
        levels.repeats.erase(levels.repeats.begin());
    }
    {
        // Mid-stream: another program (far away in the bank) has played; the host changes the
        // program between two blocks once its note has died away.
        auto engine = freshEngine();
        engine->setProgram((program + 64) % kNumPrograms);
        Take take;
        take.play(*engine, {{0x90, 60, 110}}, 0.3f);
        take.play(*engine, {{0x80, 60, 0}}, 2.5f);
        engine->setProgram(program);
        levels.firstMidStream = playC3(*engine, take, 1).front();
    }
    {
        auto engine = freshEngine();
        engine->setProgram(program);
        Take take;
        for (int note = 24; note <= 96; note += 12) {
            take.play(*engine, {{0x90, note, 127}}, 0.3f);
            take.play(*engine, {{0x80, note, 0}}, 0.3f);
        }
        take.play(*engine, {}, 0.6f);
        levels.octavesPeak = take.peakDb(0, take.size());
    }
    {
        auto engine = freshEngine();
        engine->setProgram((program + 64) % kNumPrograms);
        engine->setProgram(program);
        const Take take = risingPhrase(*engine);
        levels.phrasePeak = take.peakDb(0, take.size());
        levels.loudness = integratedLoudness(take);
    }
    return levels;
}

// The phrase the bank was voiced on (eight notes up and down an octave, a held note, a second of
// release), rendered with a fixed seed: its hash tells whether a change kept the sound.
std::uint64_t voicingPhraseHash(int program) {
    auto engine = freshEngine();
    engine->setProgram(program);
    const int notes[][2] = {{48, 100}, {55, 90}, {60, 110}, {63, 100},
                            {67, 120}, {63, 90}, {60, 100}, {55, 110}};
    Take take;
    for (const auto& [note, velocity] : notes) {
        take.play(*engine, {{0x90, note, velocity}}, 0.25f);
        take.play(*engine, {{0x80, note, 0}}, 0.05f);
    }
    take.play(*engine, {{0x90, 60, 127}}, 1.0f);
    take.play(*engine, {{0x80, 60, 0}}, 1.0f);
    return hashTake(take);
}

// Every program of the bank: no note at velocity 127 (C3 repeated, C1 to C7) passes full scale, the
// first note after a program change (fresh or mid-stream) is no hotter than the loudest of three
// repeats by more than 3 dB (LFOs, noise and the chorus run free, so equal notes differ by a dB or
// two), and a phrase unlike the one the bank was voiced on peaks below full scale with the bank's
// loudness within 12 LU (5-95 %).
TEST(ShippedBankLevels, FirstNotesRepeatsAndPhrasesStayBelowFullScaleAndLevelled) {
    const bool report = std::getenv("QUILLON_BANK_REPORT") != nullptr;
    std::vector<double> loudness;
    for (int p = 0; p < kNumPrograms; ++p) {
        const ProgramLevels l = measure(p);
        const std::string name(shippedBank()[std::size_t(p)].name());
        const double loudestRepeat = *std::max_element(l.repeats.begin(), l.repeats.end());
        if (report)
            std::printf("LEVELS %3d %-24s first %6.1f repeats %6.1f %6.1f %6.1f  mid %6.1f  "
                        "octaves %6.1f  phrase %6.1f dBFS %6.1f LUFS  hash %016llx\n",
                        p, name.c_str(), l.first, l.repeats[0], l.repeats[1], l.repeats[2],
                        l.firstMidStream, l.octavesPeak, l.phrasePeak, l.loudness,
                        static_cast<unsigned long long>(voicingPhraseHash(p)));
        for (double peak : {l.first, loudestRepeat, l.firstMidStream, l.octavesPeak, l.phrasePeak})
            EXPECT_LE(peak, 0.0) << p << " " << name;
        EXPECT_LE(l.first, loudestRepeat + 3.0) << p << " " << name;
        EXPECT_LE(l.firstMidStream, loudestRepeat + 3.0) << p << " " << name;
        loudness.push_back(l.loudness);
    }
    std::sort(loudness.begin(), loudness.end());
    const double low = loudness[std::size_t(0.05 * kNumPrograms)];
    const double high = loudness[std::size_t(0.95 * kNumPrograms)];
    std::printf("loudness %.1f to %.1f LUFS, median %.1f, 5-95 %% range %.1f LU\n",
                loudness.front(), loudness.back(), loudness[loudness.size() / 2], high - low);
    EXPECT_LE(high - low, 12.0);
}

} // namespace
} // namespace quillon

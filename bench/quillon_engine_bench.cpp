// Render speed of the synthesizer engine: 60 s of a fixed note sequence at 44.1 kHz in blocks of
// 512 samples, timed in CPU seconds on one core. Prints the real-time factor (target ≥ 300×).
// A second run with the costlier voice features on (multi stack, noise, LFOs, filter envelope)
// shows the upper end of the voice. A third has every effect on (decimator, equaliser, chorus,
// tremolo/auto-pan, tempo-synced ping-pong delay, "Final/Render" reverb with 15 comb lines per
// side, stereo spread): target ≥ 100×.
#include "quillon/engine.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;
constexpr double kSeconds = 60.0;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Eight-note phrase, a note every 250 ms held for 200 ms, repeated for the whole run.
struct Sequencer {
    static constexpr int kNotes[8] = {48, 55, 60, 63, 67, 70, 72, 60};
    int step = 0;
    long next = 0;   // sample of the next note-on
    long offAt = -1; // sample of the pending note-off
    int sounding = -1;

    void queue(quillon::CQuillonEngine& engine, long pos, int n) {
        const long end = pos + n;
        if (offAt >= pos && offAt < end) {
            engine.queueMidiEvent(0x80, static_cast<std::uint8_t>(sounding), 0,
                                  static_cast<int>(offAt - pos));
            offAt = -1;
        }
        if (next >= pos && next < end) {
            sounding = kNotes[step++ % 8];
            engine.queueMidiEvent(0x90, static_cast<std::uint8_t>(sounding),
                                  static_cast<std::uint8_t>(80 + 5 * (step % 8)),
                                  static_cast<int>(next - pos));
            offAt = next + static_cast<long>(0.2 * kRate);
            next += static_cast<long>(0.25 * kRate);
        }
    }
};

double run(const char* label, void (*configure)(quillon::CQuillonEngine&)) {
    quillon::CQuillonEngine engine(1);
    engine.setSampleRate(kRate);
    configure(engine);
    std::vector<float> left(kBlock), right(kBlock);
    Sequencer sequencer;
    const long total = static_cast<long>(kSeconds * kRate);
    double checksum = 0;
    const double start = cpuSeconds();
    for (long pos = 0; pos < total; pos += kBlock) {
        const int n = static_cast<int>(std::min<long>(kBlock, total - pos));
        sequencer.queue(engine, pos, n);
        engine.processReplacing(left.data(), right.data(), n);
        checksum += std::fabs(left[0]) + std::fabs(right[static_cast<std::size_t>(n - 1)]);
    }
    const double cpu = cpuSeconds() - start;
    std::printf("%-34s %6.1f s audio in %7.4f CPU s: %7.1fx real time (%.1f ns/sample)%s\n", label,
                kSeconds, cpu, kSeconds / cpu, 1e9 * cpu / double(total),
                checksum > 0 ? "" : "  [silent?]");
    return kSeconds / cpu;
}

} // namespace

int main() {
    // The first engine builds the shared wave tables; keep that out of the timing.
    { quillon::CQuillonEngine warmUp(1); }
    run("default program", [](quillon::CQuillonEngine&) {});
    run("multi, noise, LFOs, filter envelope", [](quillon::CQuillonEngine& e) {
        e.setParameter(quillon::kMulti1On, 1.0f);
        e.setParameter(quillon::kNoise, 0.3f);
        e.setParameter(quillon::kLfo1Depth, 0.2f);
        e.setParameter(quillon::kLfo2On, 1.0f);
        e.setParameter(quillon::kLfo2Depth, 0.2f);
        e.setParameter(quillon::kLfo3On, 1.0f);
        e.setParameter(quillon::kLfo3Depth, 0.3f);
        e.setParameter(quillon::kFilterEnvAmount, 0.6f);
        e.setParameter(quillon::kFilterDecay, 0.3f);
    });
    run("every effect on", [](quillon::CQuillonEngine& e) {
        e.setParameter(quillon::kDecimatorOn, 1.0f);
        e.setParameter(quillon::kEqOn, 1.0f);
        e.setParameter(quillon::kEqLoGain, 0.8f);
        e.setParameter(quillon::kChorusOn, 1.0f);
        e.setParameter(quillon::kChorusMode, 1.0f);
        e.setParameter(quillon::kLfo3On, 1.0f);
        e.setParameter(quillon::kLfo3Depth, 0.3f);
        e.setParameter(quillon::kPan, 0.3f);
        e.setParameter(quillon::kDelayOn, 1.0f);
        e.setParameter(quillon::kDelayMode, 1.0f);
        e.setParameter(quillon::kDelaySync, 0.8f); // "1/4d"
        e.setParameter(quillon::kDelayFeedback, 0.5f);
        e.setHostTempo(120.0);
        e.setParameter(quillon::kVerbOn, 1.0f);
        e.setParameter(quillon::kVerbQuality, 1.0f); // "Final/Render"
        e.setParameter(quillon::kVerbSize, 0.8f);
        e.setParameter(quillon::kVerbDamp, 0.4f);
        e.setParameter(quillon::kStereoSpread, 0.5f);
    });
    return 0;
}

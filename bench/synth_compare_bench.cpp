// Renders one phrase through every program of Quillon II's shipped bank and through another
// Linux VST 2 instrument (Debian's amsynth by default) with the same small host, and prints the
// CPU time and real-time factor of each side by side.
//
// Usage: synth_compare_bench [OTHER_PLUGIN.so] [REPEATS] [PROGRAM]
// Without the other instrument (amsynth not installed) only Quillon II is measured. With a
// program number only that program is rendered (for a profiler).
//
// SYNTH_COMPARE_PLUGIN=PATH measures another build of Quillon II; SYNTH_COMPARE_DUMP=FOLDER writes
// each program's last pass there as FOLDER/N.f32 (left and right blocks of 32-bit floats in
// turn). SYNTH_COMPARE_REFERENCE=PATH compares the output with another build's (say the one
// before a change): two instances of the reference tell which programs are reproducible (those
// that use no time-seeded randomness), and for those the report says how many stayed
// bit-identical and how far below the signal the differences of the others lie.
#include "vst2/abi.h"

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vst2;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

VstTimeInfo g_time{};

std::intptr_t hostCallback(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                           float) {
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetTime:
        return reinterpret_cast<std::intptr_t>(&g_time);
    case audioMasterGetSampleRate:
        return static_cast<std::intptr_t>(kRate);
    case audioMasterGetBlockSize:
        return kBlock;
    default:
        return 0;
    }
}

// One MIDI message at a frame of the phrase.
struct Note {
    long frame;
    std::array<unsigned char, 3> bytes;
};

// The phrase the shipped bank is voiced on: eight notes up and down an octave (0.25 s held,
// 0.05 s apart), a held note of one second, and one second of release: 4.4 s in all.
std::vector<Note> phrase(long& frames) {
    const int notes[][2] = {{48, 100}, {55, 90}, {60, 110}, {63, 100},
                            {67, 120}, {63, 90}, {60, 100}, {55, 110}};
    std::vector<Note> events;
    long t = 0;
    for (const auto& [note, velocity] : notes) {
        events.push_back(
            {t, {0x90, static_cast<unsigned char>(note), static_cast<unsigned char>(velocity)}});
        t += long(0.25 * kRate);
        events.push_back({t, {0x80, static_cast<unsigned char>(note), 0}});
        t += long(0.05 * kRate);
    }
    events.push_back({t, {0x90, 60, 127}});
    t += long(1.0 * kRate);
    events.push_back({t, {0x80, 60, 0}});
    frames = t + long(1.0 * kRate);
    return events;
}

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

class CInstrument {
public:
    explicit CInstrument(const std::string& path) {
        m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_library) return;
        using Entry = AEffect* (*)(audioMasterCallback);
        auto entry = reinterpret_cast<Entry>(::dlsym(m_library, "VSTPluginMain"));
        if (!entry) entry = reinterpret_cast<Entry>(::dlsym(m_library, "main"));
        if (!entry) return;
        m_effect = entry(&hostCallback);
        if (!m_effect) return;
        call(effOpen);
        call(effSetSampleRate, 0, 0, nullptr, float(kRate));
        call(effSetBlockSize, 0, kBlock);
        call(effMainsChanged, 0, 1);
        call(effStartProcess);
    }
    ~CInstrument() {
        if (m_effect) {
            call(effStopProcess);
            call(effMainsChanged, 0, 0);
            call(effClose);
        }
        if (m_library) ::dlclose(m_library);
    }
    bool ok() const { return m_effect != nullptr; }
    int programs() const { return m_effect->numPrograms; }
    std::string programName(int program) {
        char name[256] = {};
        call(effGetProgramNameIndexed, program, 0, name);
        return name;
    }

    // CPU seconds for one pass of the phrase with the program; the peak is kept as a check that
    // it sounds, and a hash of the output bytes shows whether a change kept the sound identical.
    double render(int program, float& peak, std::vector<float>* dump = nullptr) {
        call(effSetProgram, 0, program);
        long frames = 0;
        const std::vector<Note> events = phrase(frames);
        std::vector<float> left(kBlock), right(kBlock);
        float* outputs[2] = {left.data(), right.data()};
        float* inputs[2] = {nullptr, nullptr};
        std::vector<VstMidiEvent> midi(events.size());
        std::vector<std::uint8_t> list(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
        std::size_t next = 0;
        peak = 0.0f;
        m_nHash = 14695981039346656037ull;
        double seconds = 0.0; // in the instrument's calls only
        if (dump) dump->clear();
        for (long at = 0; at < frames; at += kBlock) {
            const int n = int(std::min<long>(kBlock, frames - at));
            int count = 0;
            auto* header = reinterpret_cast<VstEvents*>(list.data());
            while (next < events.size() && events[next].frame < at + n) {
                VstMidiEvent& e = midi[std::size_t(count)];
                e = VstMidiEvent{};
                e.type = kVstMidiType;
                e.byteSize = sizeof e;
                e.deltaFrames = std::int32_t(events[next].frame - at);
                for (int k = 0; k < 3; ++k)
                    e.midiData[k] = static_cast<char>(events[next].bytes[std::size_t(k)]);
                auto* pointer = reinterpret_cast<VstEvent*>(&e);
                std::memcpy(list.data() + offsetof(VstEvents, events) +
                                std::size_t(count) * sizeof pointer,
                            &pointer, sizeof pointer);
                ++count;
                ++next;
            }
            header->numEvents = count;
            const double start = threadSeconds();
            if (count) call(effProcessEvents, 0, 0, header);
            m_effect->processReplacing(m_effect, inputs, outputs, n);
            seconds += threadSeconds() - start;
            for (int i = 0; i < n; ++i)
                peak = std::max(
                    {peak, std::fabs(left[std::size_t(i)]), std::fabs(right[std::size_t(i)])});
            if (dump) {
                dump->insert(dump->end(), left.begin(), left.begin() + n);
                dump->insert(dump->end(), right.begin(), right.begin() + n);
            }
            m_nHash = hashBytes(m_nHash, left.data(), std::size_t(n) * sizeof(float));
            m_nHash = hashBytes(m_nHash, right.data(), std::size_t(n) * sizeof(float));
        }
        return seconds;
    }

    std::uint64_t lastHash() const noexcept { return m_nHash; }

private:
    // FNV-1a over the bytes.
    static std::uint64_t hashBytes(std::uint64_t h, const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
        return h;
    }

    std::intptr_t call(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                       void* ptr = nullptr, float opt = 0.0f) {
        return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
    }

    void* m_library = nullptr;
    AEffect* m_effect = nullptr;
    std::uint64_t m_nHash = 0;
};

// Each program's output through one instance, in program order (left and right blocks in turn).
std::vector<std::vector<float>> renderAll(CInstrument& instrument) {
    std::vector<std::vector<float>> outputs(std::size_t(instrument.programs()));
    float peak = 0.0f;
    for (int p = 0; p < instrument.programs(); ++p)
        instrument.render(p, peak, &outputs[std::size_t(p)]);
    return outputs;
}

// The output of the plug-in at path against the reference build's, program by program.
void compareWithReference(const std::string& path, const std::string& reference) {
    CInstrument first(reference), second(reference), tested(path);
    if (!first.ok() || !tested.ok()) {
        std::printf("\ncannot load %s or %s for the comparison\n", reference.c_str(), path.c_str());
        return;
    }
    const auto a = renderAll(first), b = renderAll(second), c = renderAll(tested);
    int reproducible = 0, identical = 0;
    double worstEnergyDb = -1e9, worstPeakDb = -1e9;
    int worstProgram = -1;
    for (std::size_t p = 0; p < a.size() && p < c.size(); ++p) {
        if (a[p] != b[p]) continue; // time-seeded randomness: not comparable sample by sample
        ++reproducible;
        if (a[p] == c[p]) {
            ++identical;
            continue;
        }
        double signal = 0.0, difference = 0.0, peak = 0.0, largest = 0.0;
        for (std::size_t i = 0; i < a[p].size() && i < c[p].size(); ++i) {
            const double d = double(c[p][i]) - double(a[p][i]);
            signal += double(a[p][i]) * a[p][i];
            difference += d * d;
            peak = std::max(peak, std::fabs(double(a[p][i])));
            largest = std::max(largest, std::fabs(d));
        }
        const double energyDb = 10.0 * std::log10(difference / std::max(signal, 1e-30));
        const double peakDb = 20.0 * std::log10(largest / std::max(peak, 1e-30));
        if (energyDb > worstEnergyDb) worstEnergyDb = energyDb, worstProgram = int(p);
        worstPeakDb = std::max(worstPeakDb, peakDb);
    }
    std::printf("\nagainst %s: %d programs reproducible, %d of them bit-identical",
                reference.c_str(), reproducible, identical);
    if (worstProgram >= 0)
        std::printf(
            "; the differences of the others lie %.1f dB or more below the signal "
            "(energy; least: %d \"%s\"), every sample's difference %.1f dB or more below the peak",
            -worstEnergyDb, worstProgram, tested.programName(worstProgram).c_str(), -worstPeakDb);
    std::printf("\n");
}

// Fastest of `repeats` passes, so a busy machine inflates the figures as little as possible.
double best(CInstrument& instrument, int program, int repeats, float& peak,
            std::vector<float>* dump = nullptr) {
    double t = 1e9;
    for (int r = 0; r < repeats; ++r)
        t = std::min(t, instrument.render(program, peak, r + 1 == repeats ? dump : nullptr));
    return t;
}

} // namespace

int main(int argc, char** argv) {
    const std::string other = argc > 1 ? argv[1] : "/usr/lib/vst/amsynth_vst.so";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int only = argc > 3 ? std::atoi(argv[3]) : -1;
    long frames = 0;
    phrase(frames);
    const double audio = double(frames) / kRate;
    g_time.sampleRate = kRate;
    g_time.tempo = 120.0;
    g_time.flags = 0x600; // tempo and musical position valid

    // The other instrument stays loaded and renders its phrase again right before every program,
    // so that each pair meets the same load on a shared machine; the fastest of `repeats` passes
    // counts on both sides, and each program is compared with the pass made beside it.
    std::unique_ptr<CInstrument> instrument;
    std::string otherName;
    if (std::filesystem::exists(other)) {
        instrument = std::make_unique<CInstrument>(other);
        if (instrument->ok())
            otherName = std::filesystem::path(other).filename().string() + " program 0 \"" +
                        instrument->programName(0) + "\"";
        else
            instrument.reset();
    }
    if (!instrument) std::printf("%s not available: Quillon II alone\n", other.c_str());
    float otherPeak = 0.0f;
    std::vector<double> others;

    const char* pluginFile = std::getenv("SYNTH_COMPARE_PLUGIN");
    if (!pluginFile || !*pluginFile) pluginFile = PLUGIN_FILE;
    const char* dumpFolder = std::getenv("SYNTH_COMPARE_DUMP");
    CInstrument quillon(pluginFile);
    if (!quillon.ok()) {
        std::fprintf(stderr, "cannot load %s\n", pluginFile);
        return 1;
    }
    if (only >= 0) {
        float peak = 0.0f;
        const double t = best(quillon, only, repeats, peak);
        std::printf("%-4d %-24s %10.4f %10.0f\n", only, quillon.programName(only).c_str(), t,
                    audio / t);
        return 0;
    }
    std::vector<double> times;
    std::vector<std::uint64_t> hashes;
    for (int p = 0; p < quillon.programs(); ++p) {
        float peak = 0.0f;
        if (instrument) others.push_back(best(*instrument, 0, repeats, otherPeak));
        std::vector<float> samples;
        times.push_back(best(quillon, p, repeats, peak, dumpFolder ? &samples : nullptr));
        hashes.push_back(quillon.lastHash());
        if (dumpFolder) {
            const std::string path = std::string(dumpFolder) + "/" + std::to_string(p) + ".f32";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(samples.data(), sizeof(float), samples.size(), f);
                std::fclose(f);
            }
        }
    }
    double otherSeconds = 0.0; // the median pass of the other instrument
    if (instrument) {
        std::vector<double> sorted = others;
        std::sort(sorted.begin(), sorted.end());
        otherSeconds = sorted[sorted.size() / 2];
        std::printf("%s: median %.4f s CPU for %.1f s of audio, %.0fx real time (peak %.2f)\n",
                    otherName.c_str(), otherSeconds, audio, audio / otherSeconds,
                    double(otherPeak));
    }
    std::printf("\n%-4s %-24s %10s %10s %10s  %s\n", "#", "Quillon II program", "CPU s", "x real",
                instrument ? "x other" : "", "output hash");
    for (int p = 0; p < quillon.programs(); ++p) {
        const double t = times[std::size_t(p)];
        std::printf("%-4d %-24s %10.4f %10.0f", p, quillon.programName(p).c_str(), t, audio / t);
        if (instrument)
            std::printf(" %10.2f", others[std::size_t(p)] / t);
        else
            std::printf(" %10s", "");
        std::printf("  %016llx\n", static_cast<unsigned long long>(hashes[std::size_t(p)]));
    }
    const auto slowest = std::max_element(times.begin(), times.end());
    const int slowestProgram = int(slowest - times.begin());
    double total = 0.0;
    for (double t : times)
        total += t;
    std::printf("\nprogram 0: %.0fx real time; slowest (%d \"%s\"): %.0fx; mean %.0fx\n",
                audio / times[0], slowestProgram, quillon.programName(slowestProgram).c_str(),
                audio / *slowest, audio * double(times.size()) / total);
    if (instrument) {
        double worst = 1e9;
        int worstProgram = 0;
        for (std::size_t p = 0; p < times.size(); ++p)
            if (others[p] / times[p] < worst) worst = others[p] / times[p], worstProgram = int(p);
        std::printf("against %s: program 0 %.2fx as fast; least %.2fx (%d \"%s\")\n",
                    otherName.c_str(), others[0] / times[0], worst, worstProgram,
                    quillon.programName(worstProgram).c_str());
    }
    if (const char* reference = std::getenv("SYNTH_COMPARE_REFERENCE"); reference && *reference)
        compareWithReference(pluginFile, reference);
    return 0;
}

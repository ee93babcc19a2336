// A small VST 2 host, as a user's host would treat an installed instrument:
// loads the library given (from its installed place, with its own factory
// bank beside it), checks the effect record, plays one note for half a second
// and prints the effect's name and the output's peak. Exit 0 when the
// instrument sounded, 1 otherwise.
//
//   vst2_probe PLUGIN.so
#include "vst2/abi.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Answers `audioMasterVersion` with 2400 and every other request with 0, like a host offering
// nothing more.
std::intptr_t Callback(vst2::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*,
                       float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// Returns 1 so callers can `return Fail(...)` directly from `main`.
int Fail(const char* what) {
    std::fprintf(stderr, "vst2_probe: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vst2_probe PLUGIN.so\n");
        // A usage error exits with 2, which keeps it apart from the 1 of a failed check.
        return 2;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return Fail(::dlerror());
    using Entry = vst2::AEffect* (*)(vst2::audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(::dlsym(library, "main"));
    if (!entry) return Fail("the library exports no main");
    vst2::AEffect* effect = entry(&Callback);
    // The magic check rejects a `main` that returns something other than a VST 2 effect record.
    if (!effect || effect->magic != vst2::kEffectMagic) return Fail("no VST 2 effect record");
    if (!(effect->flags & vst2::effFlagsIsSynth) || effect->numOutputs < 2 ||
        !effect->processReplacing)
        return Fail("not an instrument with two outputs");

    constexpr int kRate = 48000, kBlock = 512;
    auto call = [&](std::int32_t opcode, std::intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
    };
    // Opens, sets rate and block size, then resumes with `effMainsChanged` 1; processing comes
    // only after this sequence.
    call(vst2::effOpen);
    call(vst2::effSetSampleRate, 0, nullptr, float(kRate));
    call(vst2::effSetBlockSize, kBlock);
    call(vst2::effMainsChanged, 1);
    // One byte longer than the name limit and zero-filled, so a name of full length still ends
    // with a terminator.
    char name[vst2::kVstMaxEffectNameLen + 1] = {};
    call(vst2::effGetEffectName, 0, name);

    // Note-on for key 60 at velocity 100; `deltaFrames` is zero-initialised, so it starts at the
    // first frame of the first block.
    vst2::VstMidiEvent note{.type = vst2::kVstMidiType,
                            .byteSize = sizeof(vst2::VstMidiEvent),
                            .midiData = {char(0x90), 60, 100, 0}};
    vst2::VstEvents events{.numEvents = 1, .events = {reinterpret_cast<vst2::VstEvent*>(&note)}};
    call(vst2::effProcessEvents, 0, &events);
    std::vector<std::vector<float>> out(std::size_t(effect->numOutputs),
                                        std::vector<float>(kBlock));
    std::vector<float*> outputs;
    for (auto& channel : out)
        outputs.push_back(channel.data());
    std::vector<float> silence(kBlock);
    // At least one input pointer, all pointing at the shared silent buffer, even when `numInputs`
    // is 0.
    std::vector<float*> inputs(std::size_t(std::max(effect->numInputs, 1)), silence.data());
    float peak = 0;
    bool finite = true;
    // Half a second is 24000 frames; in blocks of 512 this loop runs 47 times, 24064 frames in
    // all.
    for (int done = 0; done < kRate / 2; done += kBlock) {
        effect->processReplacing(effect, inputs.data(), outputs.data(), kBlock);
        for (const auto& channel : out)
            for (float v : channel) {
                // Once any sample is NaN or infinite, `finite` stays false.
                finite = finite && std::isfinite(v);
                peak = std::max(peak, std::fabs(v));
            }
    }
    // Suspends, then closes, before the library is unloaded.
    call(vst2::effMainsChanged, 0);
    call(vst2::effClose);
    ::dlclose(library);
    std::printf("%s: peak %.3f\n", name, double(peak));
    if (!finite) return Fail("the output is not finite");
    // The instrument counts as sounding only when its peak exceeds 0.01.
    return peak > 0.01f ? 0 : Fail("the note was silent");
}

// Drives the built "Quillon II.so" the way a host does: dlopen, dlsym("main"), opcodes.
#include "test_host.h"

#include "quillon/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using namespace vst2;

// Creates the missing folders first, so a file can be placed deep in a fresh module folder.
void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Big-endian store, e.g. 444 gives 00 00 01 BC.
void putBe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A bank file around a bank chunk, with the given program count in its header.
std::vector<std::uint8_t> bankFile(const std::vector<std::uint8_t>& chunk, std::uint32_t programs) {
    // 160-byte header: "CcnK" at byte 0, "FBCh" at 8, "kQw2" at 16, the value 1 at 12 and at 20,
    // the program count at 24 and the chunk size at 156. The chunk follows the header.
    std::vector<std::uint8_t> b(160, 0);
    std::memcpy(b.data(), "CcnK", 4);
    std::memcpy(b.data() + 8, "FBCh", 4);
    putBe32(b, 12, 1);
    std::memcpy(b.data() + 16, "kQw2", 4);
    putBe32(b, 20, 1);
    putBe32(b, 24, programs);
    putBe32(b, 156, static_cast<std::uint32_t>(chunk.size()));
    b.insert(b.end(), chunk.begin(), chunk.end());
    return b;
}

// One MIDI-learn map entry (source, slot) = (id, min, max) in an otherwise empty map file.
struct MapEntry {
    int source, slot, id;
    float min, max;
};
std::vector<std::uint8_t> mapFile(const std::vector<MapEntry>& entries) {
    // 130 sources × 200 slots × 12 bytes. Every entry is first made (0, 0.0, 1.0) by writing 1.0
    // at its offset 8. Listed entries then overwrite theirs, e.g. (74, 1) at (14800 + 1) × 12 =
    // 177612.
    std::vector<std::uint8_t> b(312000, 0);
    for (std::size_t i = 0; i < b.size(); i += 12) {
        const float one = 1.0f;
        std::memcpy(b.data() + i + 8, &one, 4); // empty entries are (0, 0.0, 1.0)
    }
    for (const MapEntry& e : entries) {
        const std::size_t at = (std::size_t(e.source) * 200 + std::size_t(e.slot)) * 12;
        std::memcpy(b.data() + at, &e.id, 4);
        std::memcpy(b.data() + at + 4, &e.min, 4);
        std::memcpy(b.data() + at + 8, &e.max, 4);
    }
    return b;
}

TEST(QuillonPluginHost, PresentsItsFixedProperties) {
    CTestHost host;
    AEffect* e = host.effect();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_EQ(e->numPrograms, 128);
    EXPECT_EQ(e->numParams, 106);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags & (effFlagsIsSynth | effFlagsProgramChunks | effFlagsCanReplacing),
              effFlagsIsSynth | effFlagsProgramChunks | effFlagsCanReplacing);
    EXPECT_EQ(e->uniqueID, 0x6B517732); // "kQw2"
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(host.text(effGetEffectName), "Quillon II");
    EXPECT_EQ(host.text(effGetVendorString), "Velmont Software");
    EXPECT_EQ(host.text(effGetProductString), "Quillon II");
    EXPECT_EQ(host.call(effGetVendorVersion), 1);

    VstPinProperties pin{};
    // Output pin 1 is active and stereo. Pin 2 and any input pin are refused with 0, since there
    // are no inputs.
    EXPECT_EQ(host.call(effGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Quillon II 2 Out");
    EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    EXPECT_EQ(host.call(effGetOutputProperties, 2, 0, &pin), 0);
    EXPECT_EQ(host.call(effGetInputProperties, 0, 0, &pin), 0);

    // The plug-in answers 1 to the four MIDI event queries and -1 to time info, offline and the
    // empty string.
    const std::pair<const char*, int> canDo[] = {{"receiveVstEvents", 1},
                                                 {"receiveVstMidiEvent", 1},
                                                 {"sendVstEvents", 1},
                                                 {"sendVstMidiEvent", 1},
                                                 {"receiveVstTimeInfo", -1},
                                                 {"offline", -1},
                                                 {"", -1}};
    for (const auto& [what, answer] : canDo)
        EXPECT_EQ(host.call(effCanDo, 0, 0, const_cast<char*>(what)), answer) << what;
}

TEST(QuillonPluginHost, MainRefusesAHostWithoutVersion) {
    // A host that reports a version of 0 gets a null effect from main.
    CTestHost host({}, 0);
    EXPECT_EQ(host.effect(), nullptr);
}

TEST(QuillonPluginHost, ParametersAndProgramsThroughOpcodes) {
    CTestHost host;
    AEffect* e = host.effect();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(host.text(effGetParamName, 28), "Frequency");
    // trunc(0.4 × 6) = 2, so the stored value is 2/6. Parameter index 100 reads as 0.
    e->setParameter(e, 0, 0.4f); // Wave1 is stored quantised: trunc(2.4)/6
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 2.0f / 6.0f);
    EXPECT_EQ(e->getParameter(e, 100), 0.0f);
    EXPECT_EQ(host.text(effGetParamDisplay, 0), ".3");
    EXPECT_EQ(host.text(effGetParamLabel, 0), "");

    host.call(effSetProgram, 0, 6);
    host.call(effSetProgramName, 0, 0, const_cast<char*>("Default Preset"));
    // The current program's name carries its number (6 + 1 = 7); the indexed name is the stored
    // one. Index 128 is past the 128 programs, so that call returns 0.
    EXPECT_EQ(host.text(effGetProgramName), "Default Preset 7");
    EXPECT_EQ(host.text(effGetProgramNameIndexed, 6), "Default Preset");
    EXPECT_EQ(host.call(effGetProgramNameIndexed, 128, 0, nullptr), 0);
    // effCopyProgram copies the current program 6 into program 9, name included. 128 is refused.
    EXPECT_EQ(host.call(effCopyProgram, 9), 1);
    EXPECT_EQ(host.text(effGetProgramNameIndexed, 9), "Default Preset");
    EXPECT_EQ(host.call(effCopyProgram, 128), 0);
    host.call(effSetProgram, 0, 768); // out of range: ignored
    EXPECT_EQ(host.call(effGetProgram), 6);
}

// Frequency (parameter 28) is set to 0.01·p in four programs, and the bank chunk is taken with
// program 77 current.
TEST(QuillonPluginHost, BankChunkRoundTripRestoresEveryProgram) {
    CTestHost host;
    AEffect* e = host.effect();
    ASSERT_NE(e, nullptr);
    for (int p : {0, 5, 77, 127}) {
        host.call(effSetProgram, 0, p);
        e->setParameter(e, 28, 0.01f * float(p));
        const std::string name = "Prog " + std::to_string(p);
        host.call(effSetProgramName, 0, 0, const_cast<char*>(name.c_str()));
    }
    host.call(effSetProgram, 0, 77);
    const std::vector<std::uint8_t> saved = host.bankChunk();
    ASSERT_FALSE(saved.empty());

    // Change things, then restore from the chunk with another program current.
    for (int p : {0, 5, 77}) {
        host.call(effSetProgram, 0, p);
        e->setParameter(e, 28, 0.9f);
        host.call(effSetProgramName, 0, 0, const_cast<char*>("changed"));
    }
    // Program 5 is current during the restore. Its saved frequency, 0.05, must be applied again,
    // and the bank must read back byte for byte.
    host.call(effSetProgram, 0, 5);
    std::vector<std::uint8_t> copy = saved;
    EXPECT_EQ(host.call(effSetChunk, 0, static_cast<std::intptr_t>(copy.size()), copy.data()), 1);
    EXPECT_EQ(host.bankChunk(), saved);
    EXPECT_FLOAT_EQ(e->getParameter(e, 28), 0.05f); // the current program was applied again
    for (int p : {0, 5, 77, 127})
        EXPECT_EQ(host.text(effGetProgramNameIndexed, p), "Prog " + std::to_string(p));
}

TEST(QuillonPluginHost, DamagedBankChunkIsRefusedWithTheMessage) {
    CTestHost host;
    ASSERT_NE(host.effect(), nullptr);
    host.call(effSetProgramName, 0, 0, const_cast<char*>("Keep me"));
    const std::vector<std::uint8_t> before = host.bankChunk();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The same host is used for every case, so each refusal must leave the bank exactly as in
    // "before". A damaged last byte, a chunk 100 bytes short and 300 bytes of 'A' are each
    // rejected.
    cases.push_back({"last byte damaged", before});
    cases.back().bytes.back() ^= 0x5A;
    cases.push_back({"cut short", std::vector<std::uint8_t>(before.begin(), before.end() - 100)});
    cases.push_back({"not zlib", std::vector<std::uint8_t>(300, 0x41)});
    for (Case& c : cases) {
        std::intptr_t result = -1;
        const std::string shown = CTestHost::captureStderr([&] {
            result = host.call(effSetChunk, 0, static_cast<std::intptr_t>(c.bytes.size()),
                               c.bytes.data());
        });
        EXPECT_EQ(result, 0) << c.what;
        // The message reaches stderr as the caption and text joined with ": ".
        EXPECT_NE(shown.find("setChunk (): Error Uncompressing Data"), std::string::npos) << c.what;
        EXPECT_EQ(host.bankChunk(), before) << c.what;
    }
}

TEST(QuillonPluginHost, ProgramChunkBeforeOrAfterSetProgram) {
    CTestHost host;
    AEffect* e = host.effect();
    ASSERT_NE(e, nullptr);
    host.call(effSetProgram, 0, 3);
    e->setParameter(e, 46, 0.25f);
    host.call(effSetProgramName, 0, 0, const_cast<char*>("Three"));
    void* data = nullptr;
    // effGetChunk with index 1 gives the 444-byte current-program record.
    ASSERT_EQ(host.call(effGetChunk, 1, 0, &data), 444);
    std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data),
                                    static_cast<std::uint8_t*>(data) + 444);

    // Chunk first, then program: lands in program 3, program 8 is then selected untouched.
    host.call(effSetProgram, 0, 0);
    EXPECT_EQ(host.call(effSetChunk, 1, 444, chunk.data()), 1);
    EXPECT_EQ(host.text(effGetProgramName), "Three");
    EXPECT_FLOAT_EQ(e->getParameter(e, 46), 0.25f);
    host.call(effSetProgram, 0, 8);
    EXPECT_FLOAT_EQ(e->getParameter(e, 46), 0.75f);
    // 443 bytes is one short, so it is refused, and program 8's default name "---" stays.
    EXPECT_EQ(host.call(effSetChunk, 1, 443, chunk.data()), 0); // too short: refused
    EXPECT_EQ(host.text(effGetProgramName), "---");
}

// Every value from a chunk or the host is taken to 0..1 before the engine uses it; one that is
// not a number leaves the parameter as it was (a chunk's slot gets the default). Values just
// past the range used to blow up the feedback paths: chorus feedback 1.02 rose to +75 dBFS and a
// damping of 3 made the reverb infinite.
TEST(QuillonPluginHost, OutOfRangeValuesAreTakenToTheirRange) {
    CTestHost host;
    AEffect* e = host.effect();
    ASSERT_NE(e, nullptr);
    void* data = nullptr;
    ASSERT_EQ(host.call(effGetChunk, 1, 0, &data), 444);
    std::vector<std::uint8_t> chunk(static_cast<std::uint8_t*>(data),
                                    static_cast<std::uint8_t*>(data) + 444);
    // Chunk slots are 4-byte floats at 4 × slot. Slot numbers differ from parameter indices: the
    // expected list below is keyed by parameter index.
    const auto put = [&](int slot, float v) { std::memcpy(chunk.data() + 4 * slot, &v, 4); };
    put(65, std::nanf("")); // ChorusDepth
    put(66, 3e38f);         // ChorusSpeed
    put(67, INFINITY);      // ChorusDelay
    put(68, 1.02f);         // ChorusFeedback
    put(63, 1.0f);          // ChorusOn
    put(16, -5.0f);         // Frequency
    put(80, 3.0f);          // VerbDamp
    put(77, 1.0f);          // VerbOn
    EXPECT_EQ(host.call(effSetChunk, 1, 444, chunk.data()), 1);
    const std::pair<int, float> expected[] = {{66, 0.6f}, {68, 0.2f}, {67, 1.0f}, {69, 1.0f},
                                              {64, 1.0f}, {28, 0.0f}, {79, 1.0f}, {76, 1.0f}};
    for (const auto& [index, value] : expected)
        EXPECT_FLOAT_EQ(e->getParameter(e, index), value) << index;
    // The bank as the host gets it back holds the clamped values too.
    host.call(effGetChunk, 1, 0, &data);
    float stored = 0.0f;
    std::memcpy(&stored, static_cast<std::uint8_t*>(data) + 4 * 68, 4);
    EXPECT_EQ(stored, 1.0f);

    // A NaN from the host leaves chorus depth at 0.6, and values beyond either end are clamped to
    // 1 or 0.
    e->setParameter(e, 66, -std::nanf(""));
    EXPECT_FLOAT_EQ(e->getParameter(e, 66), 0.6f);
    e->setParameter(e, 69, 1000.0f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 69), 1.0f);
    e->setParameter(e, 46, -3.0f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 46), 0.0f);
    e->setParameter(e, 46, 1.0f);

    std::vector<float> l, r;
    host.sendMidi({{0x90, 60, 127, 0}});
    float peak = 0.0f;
    bool finite = true;
    // 100 blocks × 882 frames = 88200 frames, two seconds at 44.1 kHz. A peak below 2.0 is under
    // about +6 dBFS.
    for (int block = 0; block < 100; ++block) { // two seconds at 44.1 kHz, loud
        host.render(l, r, 882);
        for (std::size_t i = 0; i < l.size(); ++i) {
            finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
            peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
        }
    }
    EXPECT_TRUE(finite);
    EXPECT_LT(peak, 2.0f); // below +6 dBFS
}

TEST(QuillonPluginHost, DefaultBankIsLoadedAtStartAndAForeignOneIgnored) {
    std::vector<std::uint8_t> chunk;
    {
        // A plug-in makes a bank chunk with program 2 named "Shipped". Its folder and plug-in are
        // gone when the scope ends.
        CTestHost maker;
        ASSERT_NE(maker.effect(), nullptr);
        maker.call(effSetProgram, 0, 2);
        maker.call(effSetProgramName, 0, 0, const_cast<char*>("Shipped"));
        maker.call(effSetProgram, 0, 0);
        maker.call(effSetProgramName, 0, 0, const_cast<char*>("First"));
        chunk = maker.bankChunk();
    }
    for (const auto& [programs, expected] :
         std::vector<std::pair<std::uint32_t, std::string>>{{128, "Shipped"}, {64, "---"}}) {
        // The callback writes the default bank into the module folder, and the name of program 2
        // shows whether it was read at start. A header with 64 programs is ignored, and program 2
        // keeps "---".
        CTestHost host([&](const fs::path& folder) {
            writeBytes(folder / "Velmont Quillon II/Presets/default.fxb",
                       bankFile(chunk, programs));
        });
        ASSERT_NE(host.effect(), nullptr);
        EXPECT_EQ(host.text(effGetProgramNameIndexed, 2), expected) << programs << " programs";
    }
}

TEST(QuillonPluginHost, LearnedControllerAndPitchBendFromTheMapFile) {
    CTestHost host([](const fs::path& folder) {
        // CC 74 drives parameters 28 and 29. Source 129, pitch bend, drives 46 and, through the
        // negative id, 47 reversed, both within 0.2–0.8.
        writeBytes(folder / "Velmont Quillon II/MIDI/midic00.vlm",
                   mapFile({{74, 0, 28, 0.0f, 1.0f},
                            {74, 1, 29, 0.0f, 1.0f},
                            {129, 0, 46, 0.2f, 0.8f},
                            {129, 1, -47, 0.2f, 0.8f}}));
    });
    AEffect* e = host.effect();
    ASSERT_NE(e, nullptr);
    std::vector<float> l, r;
    host.sendMidi({{0xB0, 74, 64, 0}});
    host.render(l, r, 64);
    EXPECT_NEAR(e->getParameter(e, 28), 0.504f, 0.001f);
    EXPECT_NEAR(e->getParameter(e, 29), 0.504f, 0.001f);
    // Each learned parameter the controller moves is reported to the host once, in slot order.
    ASSERT_EQ(host.m_automated.size(), 2u);
    EXPECT_EQ(host.m_automated[0].first, 28);
    EXPECT_EQ(host.m_automated[1].first, 29);

    // Pitch bend: centred, fully down, fully up; the reversed entry mirrors.
    const struct {
        int lsb, msb;
        float normal, reversed;
    } bends[] = {{0, 64, 0.5f, 0.5f}, {0, 0, 0.2f, 0.8f}, {127, 127, 0.8f, 0.2f}};
    for (const auto& b : bends) {
        host.sendMidi({{0xE0, b.lsb, b.msb, 0}});
        host.render(l, r, 16);
        EXPECT_NEAR(e->getParameter(e, 46), b.normal, 0.001f) << b.lsb << "," << b.msb;
        EXPECT_NEAR(e->getParameter(e, 47), b.reversed, 0.001f) << b.lsb << "," << b.msb;
    }
}

TEST(QuillonPluginHost, NoteThroughThePluginEqualsTheEngineRender) {
    CTestHost host;
    AEffect* e = host.effect();
    ASSERT_NE(e, nullptr);
    // The host's start-up sequence, with effMainsChanged twice as some hosts do.
    host.call(effOpen);
    host.call(effSetProgram, 0, 0);
    host.call(effMainsChanged, 0, 1);
    host.call(effMainsChanged, 0, 1);
    host.call(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.call(effSetBlockSize, 0, 256);
    EXPECT_EQ(host.m_nWantMidi, 2);

    // The reference engine gets the same program calls and rate. The plug-in's output must equal
    // it bit for bit, so anything extra on the plug-in's audio path would show.
    CQuillonEngine engine(12345);
    engine.setProgram(0);
    engine.setProgram(0);
    engine.setSampleRate(48000.0f);

    std::vector<float> pl, pr, el(256), er(256);
    double energy = 0.0;
    for (int block = 0; block < 40; ++block) {
        // In block 1, four events go out with delta frames 17, 30, 50 and 80: note 57, CC 1, a
        // bend and note 60. The engine queues the same events.
        if (block == 1) {
            // More events in one call than the record's declared two.
            const std::vector<std::array<int, 4>> events = {
                {0x90, 57, 100, 17}, {0xB0, 1, 40, 30}, {0xE0, 0, 70, 50}, {0x90, 60, 90, 80}};
            host.sendMidi(events);
            for (const auto& e : events)
                engine.queueMidiEvent(std::uint8_t(e[0]), std::uint8_t(e[1]), std::uint8_t(e[2]),
                                      e[3]);
        }
        // The note-off for 60 comes 3 frames into block 25.
        if (block == 25) {
            host.sendMidi({{0x80, 60, 0, 3}});
            engine.queueMidiEvent(0x80, 60, 0, 3);
        }
        host.render(pl, pr, 256);
        engine.processReplacing(el.data(), er.data(), 256);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(pl[std::size_t(i)], el[std::size_t(i)])
                << "block " << block << " sample " << i;
            ASSERT_EQ(pr[std::size_t(i)], er[std::size_t(i)])
                << "block " << block << " sample " << i;
            energy += double(el[std::size_t(i)]) * el[std::size_t(i)];
        }
    }
    EXPECT_GT(energy, 1.0); // the note sounded
    // Each block asked for tempo and musical position.
    EXPECT_EQ(host.m_nGetTime, 40);
    EXPECT_EQ(host.m_nGetTimeFilter, kVstPpqPosValid | kVstTempoValid);
}

TEST(QuillonPluginHost, VendorSpecificFileActionsWithoutDialogAnswerChangeNothing) {
    CTestHost host;
    ASSERT_NE(host.effect(), nullptr);
    const std::vector<std::uint8_t> before = host.bankChunk();
    // The plug-in's own default user interface cancels every file dialog.
    for (int index : {30000, 30001, 30002, 30003, 29999, 30004})
        EXPECT_EQ(host.call(effVendorSpecific, index), 0);
    EXPECT_EQ(host.bankChunk(), before);
}

} // namespace
} // namespace quillon::test

namespace quillon::test {
namespace {

// The shipped default bank: 128 named programs, each of which sounds and stays finite.
TEST(QuillonPluginHost, ShippedDefaultBankHoldsPlayablePrograms) {
    // The module folder gets the shipped default.fxb before the plug-in starts.
    CTestHost host([](const fs::path& folder) {
        fs::create_directories(folder / "Velmont Quillon II/Presets");
        fs::copy_file(QUILLON_DEFAULT_BANK_PATH, folder / "Velmont Quillon II/Presets/default.fxb");
    });
    AEffect* e = host.effect();
    ASSERT_NE(e, nullptr);
    host.call(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    std::set<std::string> names;
    std::vector<float> l, r;
    // Each of the 128 programs needs a real name and must sound. Note 60 is held for 24 × 1000
    // frames (0.5 s at 48 kHz), then released for 200000 frames (about 4.2 s), and the output must
    // stay finite throughout.
    for (int p = 0; p < 128; ++p) {
        const std::string name = host.text(effGetProgramNameIndexed, p);
        EXPECT_NE(name, "---") << p;
        names.insert(name);
        host.call(effSetProgram, 0, p);
        host.sendMidi({{0x90, 60, 100, 0}});
        double energy = 0.0;
        bool finite = true;
        for (int block = 0; block < 24; ++block) { // half a second held
            host.render(l, r, 1000);
            for (std::size_t i = 0; i < l.size(); ++i) {
                finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
                energy += double(l[i]) * l[i] + double(r[i]) * r[i];
            }
        }
        host.sendMidi({{0x80, 60, 0, 0}});
        for (int block = 0; block < 200; ++block) { // four seconds of release and echoes
            host.render(l, r, 1000);
            for (std::size_t i = 0; i < l.size(); ++i)
                finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
        }
        EXPECT_TRUE(finite) << name;
        // energy sums both channels over 24000 frames, 48000 values, so this is the RMS of the
        // held note, which must be above 1e-3.
        EXPECT_GT(std::sqrt(energy / 48000.0), 1e-3) << name;
    }
    // All 128 names differ.
    EXPECT_EQ(names.size(), 128u);
}

} // namespace
} // namespace quillon::test

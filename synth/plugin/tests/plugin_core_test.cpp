// The plug-in object used directly: program and bank files, the file actions behind
// effVendorSpecific, the MIDI-learn operations and map file, and the knob settings.
#include "quillon_instrument/midi_learn.h"
#include "quillon_plugin/plugin.h"

#include "platform/registry.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "full_disk.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Each audioMasterAutomate call the plug-in makes is kept here as (parameter index, value), in
// order. SetUp clears it, so a test sees only its own automation.
std::vector<std::pair<int, float>> g_automated;
vst2::VstTimeInfo* g_timeInfo = nullptr; // answer to audioMasterGetTime

// Host callback handed to every plug-in in this file. It answers audioMasterVersion with 2400,
// because a host without a version is refused (see plugin_host_test). It returns g_timeInfo for
// audioMasterGetTime, which is null unless a test set it, and 0 for everything else.
std::intptr_t recordingHost(vst2::AEffect*, std::int32_t opcode, std::int32_t index, std::intptr_t,
                            void*, float opt) {
    if (opcode == vst2::audioMasterAutomate) g_automated.emplace_back(index, opt);
    if (opcode == vst2::audioMasterGetTime) return reinterpret_cast<std::intptr_t>(g_timeInfo);
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// Reads the whole file through istreambuf_iterator. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates and rewrites the file. The temporary ofstream closes at the end of the statement, so
// the bytes are on disk before the next load reads them.
void writeAll(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A plug-in living in its own temporary module folder.
class PluginCoreTest : public ::testing::Test {
protected:
    // The folder name joins the process id and the test name, so concurrent runs and different
    // tests never share files. remove_all clears what a crashed earlier run left behind.
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("quillon_core_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        ::setenv("REGISTRY_FILE", (m_folder / "registry").c_str(), 1);
        // The plug-in is built only after REGISTRY_FILE points into the folder and g_automated is
        // empty, because its constructor already reads files from the module folder (the FIFO test
        // below depends on that).
        g_automated.clear();
        m_plugin = std::make_unique<CQuillonPlugin>(&recordingHost, m_folder, 1);
    }
    // Teardown runs in the reverse order of SetUp: the plug-in is destroyed before the registry
    // variable and the folder it was built with go away.
    void TearDown() override {
        m_plugin.reset();
        ::unsetenv("REGISTRY_FILE");
        fs::remove_all(m_folder);
    }
    CQuillonEngine& engine() { return m_plugin->engine(); }

    fs::path m_folder;
    std::unique_ptr<CQuillonPlugin> m_plugin;
};

// Program 6 is named and saved as a .fxp, then changed and loaded back. The file is 504 bytes: a
// 60-byte header plus a 444-byte program record.
TEST_F(PluginCoreTest, ProgramFileRoundTripAndLayout) {
    engine().setProgram(6);
    engine().setParameter(kFrequency, 0.3f);
    engine().setProgramName("Default Preset");
    const fs::path file = m_folder / "a.fxp";
    ASSERT_TRUE(m_plugin->saveProgramFile(file.string()));
    const std::vector<std::uint8_t> bytes = readAll(file);
    ASSERT_EQ(bytes.size(), 504u);
    // The first 28 bytes of the header must match exactly. The program name starts at byte 28.
    const std::uint8_t header[] = {'C', 'c', 'n', 'K', 0,   0,   0, 0, 'F', 'P', 'C', 'h', 0, 0,
                                   0,   1,   'k', 'Q', 'w', '2', 0, 0, 0,   1,   0,   0,   0, 106};
    EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 28), "Default Preset");
    // Bytes 58 and 59 are the low half of the big-endian chunk size: 444 = 0x01BC, so byte 58 is 1
    // and byte 59 is 0xBC.
    EXPECT_EQ(bytes[59], 444 & 0xFF);
    EXPECT_EQ(bytes[58], 444 >> 8);
    // The chunk body is the current program record itself, compared byte for byte.
    EXPECT_EQ(std::memcmp(bytes.data() + 60, &engine().currentProgram(), 444), 0);

    engine().setParameter(kFrequency, 0.8f);
    engine().setProgramName("other");
    ASSERT_TRUE(m_plugin->loadProgramFile(file.string()));
    EXPECT_FLOAT_EQ(engine().getParameter(kFrequency), 0.3f);
    // getProgramName adds the one-based program number, so program 6 reads back as "Default Preset
    // 7".
    EXPECT_EQ(engine().getProgramName(), "Default Preset 7");
    // Loading recomputes the derived values. For 0.3: 0.3^4.1975 is about 0.006386, times 17980 is
    // about 114.8, plus 20 gives a base cutoff of about 134.8.
    EXPECT_NEAR(engine().derived().m_fBaseCutoff, 20.0 + 17980.0 * std::pow(0.3, 4.1975), 0.01);
}

// Each case copies the good file, possibly one byte short, and patches a single byte. The program
// name "unchanged" must survive every refusal, so a refused load may write nothing into the
// program.
TEST_F(PluginCoreTest, ProgramFilesThatAreRefused) {
    const fs::path file = m_folder / "a.fxp";
    ASSERT_TRUE(m_plugin->saveProgramFile(file.string()));
    const std::vector<std::uint8_t> good = readAll(file);
    engine().setProgramName("unchanged");
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t size;
    } cases[] = {{"foreign fxID", 19, '3', 504},
                 {"105 parameters", 27, 105, 504},
                 {"cut short", 0, 'C', 503},
                 {"not an opaque program", 11, 'k', 504}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(good.begin(), good.begin() + std::ptrdiff_t(c.size));
        bytes[c.at] = c.value;
        writeAll(file, bytes);
        EXPECT_FALSE(m_plugin->loadProgramFile(file.string())) << c.what;
        EXPECT_EQ(engine().getProgramName(), "unchanged") << c.what;
    }
    // A missing file, an empty path and a path into folders that do not exist all give false, not
    // an exception.
    EXPECT_FALSE(m_plugin->loadProgramFile((m_folder / "missing.fxp").string()));
    EXPECT_FALSE(m_plugin->saveProgramFile(""));
    EXPECT_FALSE(m_plugin->saveProgramFile((m_folder / "no/such/folder/a.fxp").string()));
}

// Programs 0, 9, …, 126 (15 of them) get a volume of p/200 and a name. Program 18 is then current
// when the bank is saved.
TEST_F(PluginCoreTest, BankFileRoundTripAndRefusals) {
    for (int p = 0; p < kNumPrograms; p += 9) {
        engine().setProgram(p);
        engine().setParameter(kVolume, p / 200.0f);
        engine().setProgramName("Bank " + std::to_string(p));
    }
    engine().setProgram(18);
    const CProgramBank saved = engine().bank();
    const fs::path file = m_folder / "b.fxb";
    ASSERT_TRUE(m_plugin->saveBankFile(file.string()));
    const std::vector<std::uint8_t> good = readAll(file);
    // A bank file has a 160-byte header: "FBCh" at byte 8, the program count ending at byte 27,
    // and the big-endian chunk length in bytes 156 to 159. The length plus 160 must equal the file
    // size.
    ASSERT_GT(good.size(), 160u);
    EXPECT_EQ(std::memcmp(good.data() + 8, "FBCh", 4), 0);
    EXPECT_EQ(good[27], 128);
    const std::uint32_t n = std::uint32_t(good[156]) << 24 | std::uint32_t(good[157]) << 16 |
                            std::uint32_t(good[158]) << 8 | good[159];
    EXPECT_EQ(n + 160, good.size());

    // The bank is wiped and program 36 is selected, so the load has to restore every record. The
    // current program index survives the load, and its stored volume 36/200 = 0.18 is applied
    // again.
    engine().bank().fill(CProgramRecord{});
    engine().setProgram(36);
    ASSERT_TRUE(m_plugin->loadBankFile(file.string()));
    EXPECT_EQ(std::memcmp(engine().bank().data(), saved.data(), sizeof saved), 0);
    EXPECT_EQ(engine().getProgram(), 36); // the program current before the load, applied again
    EXPECT_FLOAT_EQ(engine().getParameter(kVolume), 36 / 200.0f);

    // 64 programs: refused, bank unchanged. A damaged stream: the message, bank unchanged.
    std::vector<std::uint8_t> bytes = good;
    // A header that claims 64 programs is refused. "before" is the bank snapshot that all three
    // refusals below must leave untouched.
    bytes[27] = 64;
    writeAll(file, bytes);
    engine().setProgramName("kept");
    const CProgramBank before = engine().bank();
    EXPECT_FALSE(m_plugin->loadBankFile(file.string()));
    bytes = good;
    // Flipping the last byte damages the compressed stream. While ui exists it records message
    // boxes, and exactly one box must appear, with this text and caption.
    bytes.back() ^= 0xFF;
    writeAll(file, bytes);
    platform::RecordingUi ui;
    EXPECT_FALSE(m_plugin->loadBankFile(file.string()));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Error Uncompressing Data");
    EXPECT_EQ(ui.boxes[0].caption, "setChunk ()");
    // A file cut short behind a length field that claims more reads only what is there.
    bytes.assign(good.begin(), good.end() - 10);
    writeAll(file, bytes);
    EXPECT_FALSE(m_plugin->loadBankFile(file.string()));
    EXPECT_EQ(std::memcmp(engine().bank().data(), before.data(), sizeof before), 0);
    EXPECT_FALSE(m_plugin->loadBankFile(""));
}

// Saves write a temporary file and rename it: a save that fails (a full disk)
// keeps the old bank loadable, leaves no new partial or empty file, and says why.
TEST_F(PluginCoreTest, FailedSavesKeepTheOldFileAndSayWhy) {
    const fs::path bank = m_folder / "old.fxb";
    ASSERT_TRUE(m_plugin->saveBankFile(bank.string()));
    const std::vector<std::uint8_t> old = readAll(bank);
    // Counts the folder's entries, so a temporary file left behind by a failed save shows up as an
    // extra entry.
    const auto entries = [&] {
        return std::distance(fs::directory_iterator(m_folder), fs::directory_iterator{});
    };
    const auto before = entries();
    engine().setProgramName("changed");
    // The saves run under a file size limit of 100, which is far smaller than a bank or program
    // file. The lambda returns 0 on success or a distinct code (1–4) naming the first check that
    // failed, so one integer carries the result out.
    const int code = testing_disk::RunWithFileSizeLimit(100, [&] {
        platform::RecordingUi ui;
        if (m_plugin->saveBankFile(bank.string())) return 1;
        if (m_plugin->saveProgramFile((m_folder / "new.fxp").string())) return 2;
        if (ui.boxes.size() != 2 || ui.boxes[0].caption != "Save Bank" ||
            ui.boxes[1].caption != "Save Program")
            return 3;
        return ui.boxes[0].text.find("File too large") != std::string::npos ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
    // The old bank keeps its bytes, the program file was never created, and the entry count is as
    // before.
    EXPECT_EQ(readAll(bank), old);
    EXPECT_FALSE(fs::exists(m_folder / "new.fxp"));
    EXPECT_EQ(entries(), before) << "a temporary file was left";

    // On a real full disk, where this process may mount one.
    testing_disk::SmallDisk disk(64 * 1024);
    if (!disk.Mounted()) return;
    const fs::path onDisk = disk.Path() / "bank.fxb";
    ASSERT_TRUE(m_plugin->saveBankFile(onDisk.string()));
    const std::vector<std::uint8_t> kept = readAll(onDisk);
    {
        // Writes 4096-byte blocks until a write or flush fails, which fills the disk. The inner
        // scope closes the filler before the save is tried.
        std::ofstream filler(disk.Path() / "filler", std::ios::binary);
        const std::vector<char> block(4096, 1);
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    platform::RecordingUi ui;
    engine().setProgramName("full");
    EXPECT_FALSE(m_plugin->saveBankFile(onDisk.string()));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("No space left on device"), std::string::npos)
        << ui.boxes[0].text;
    // The bank saved before the disk filled is unchanged and still loads.
    EXPECT_EQ(readAll(onDisk), kept);
    EXPECT_TRUE(m_plugin->loadBankFile(onDisk.string()));
}

// A FIFO named like the default bank or the MIDI map is not waited on: the
// plug-in (and so its host) starts.
TEST(PluginFiles, FifosInPlaceOfTheDefaultBankAndMapDoNotHangTheConstructor) {
    // Not a fixture test: the folder is built by hand so the FIFOs exist before the plug-in's
    // constructor runs.
    const fs::path folder =
        fs::temp_directory_path() / ("quillon_fifo_" + std::to_string(::getpid()));
    fs::create_directories(folder / "Velmont Quillon II" / "Presets");
    fs::create_directories(folder / "Velmont Quillon II" / "MIDI");
    // Opening a FIFO for reading blocks until a writer appears, so a constructor that opened these
    // names as ordinary files would never return. The plug-in must start with program 0 and refuse
    // the FIFO as a bank.
    ASSERT_EQ(::mkfifo((folder / "Velmont Quillon II/Presets/default.fxb").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "Velmont Quillon II/MIDI/midic00.vlm").c_str(), 0600), 0);
    ::setenv("REGISTRY_FILE", (folder / "registry").c_str(), 1);
    auto plugin = std::make_unique<CQuillonPlugin>(&recordingHost, folder, 1);
    EXPECT_EQ(plugin->engine().getProgram(), 0);
    EXPECT_FALSE(
        plugin->loadBankFile((folder / "Velmont Quillon II/Presets/default.fxb").string()));
    plugin.reset();
    ::unsetenv("REGISTRY_FILE");
    fs::remove_all(folder);
}

// ui.texts holds the answers to the four dialogs, in order: a name without extension, the saved
// .fxp, the bank path, and nullopt, which cancels. The load finds "saved.fxp" only because the
// save added ".fxp" to "saved".
TEST_F(PluginCoreTest, FileActionsUseTheDialogsAndAppendTheExtension) {
    platform::RecordingUi ui;
    engine().setProgramName("Dialog");
    ui.texts = {(m_folder / "saved").string(), (m_folder / "saved.fxp").string(),
                (m_folder / "bank.fxb").string(), std::nullopt};
    m_plugin->runProgramAction(kActionSaveProgram);
    engine().setProgramName("gone");
    m_plugin->runProgramAction(kActionLoadProgram);
    EXPECT_EQ(engine().getProgramName(), "Dialog");
    m_plugin->runProgramAction(kActionSaveBank);
    m_plugin->runProgramAction(kActionLoadBank); // cancelled
    EXPECT_TRUE(fs::exists(m_folder / "bank.fxb"));
    ASSERT_EQ(ui.requests.size(), 4u);
    EXPECT_EQ(ui.requests[0].kind, "save");
    EXPECT_EQ(ui.requests[0].filter, "Program (*.fxp)|*.fxp||");
    // The first dialog opens in the Presets folder under the module folder. The second opens where
    // the last file went, with a trailing slash.
    EXPECT_EQ(ui.requests[0].initial, (m_folder / "Velmont Quillon II/Presets/").string());
    EXPECT_EQ(ui.requests[1].kind, "open");
    EXPECT_EQ(ui.requests[1].filter, "Programs (*.fxp)|*.fxp||");
    EXPECT_EQ(ui.requests[1].initial, m_folder.string() + "/"); // the last folder used
    EXPECT_EQ(ui.requests[2].filter, "Program Bank (*.fxb)|*.fxb||");
    EXPECT_EQ(ui.requests[3].defExt, "fxb");
}

// Two parameters wait for a controller. CC 7 (volume) does not take them, and CC 74 at 64 takes
// both, so Frequency becomes 64/127 ≈ 0.50394.
TEST_F(PluginCoreTest, TwoKnobsLearnController74) {
    CMidiLearnMap& map = m_plugin->midiLearn();
    map.learn(kFrequency);
    map.learn(kQ);
    EXPECT_EQ(map.pendingCount(), 2);
    engine().handleMidiMessage(0xB0, 7, 100); // volume is never learned
    EXPECT_EQ(map.pendingCount(), 2);
    engine().handleMidiMessage(0xB0, 74, 64);
    EXPECT_EQ(map.pendingCount(), 0);
    EXPECT_NEAR(engine().getParameter(kFrequency), 64.0f / 127.0f, 1e-6f);
    EXPECT_NEAR(engine().getParameter(kQ), 0.504f, 0.001f);
    const auto q = map.query(kQ);
    EXPECT_EQ(q.m_nSource, 74);
    EXPECT_EQ(q.m_fMin, 0.0f);
    EXPECT_EQ(q.m_fMax, 1.0f);
    EXPECT_FALSE(q.m_bReversed);
    // Three automations: volume from CC 7, then Frequency and Q from CC 74.
    EXPECT_EQ(g_automated.size(), 3u); // volume by controller 7, then the two learned knobs

    // The assignment on the audio path is written out by the next idle, not at once.
    const fs::path file = m_folder / "Velmont Quillon II/MIDI/midic00.vlm";
    EXPECT_FALSE(fs::exists(file));
    int dummy = 0;
    m_plugin->dispatcher(vst2::effEditIdle, 0, 0, &dummy, 0.0f);
    ASSERT_EQ(fs::file_size(file), 312000u);
    CMidiLearnMap reread(file);
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.entry(74, 0).m_nId, kFrequency);
    EXPECT_EQ(reread.entry(74, 1).m_nId, kQ);
    EXPECT_EQ(reread.entry(74, 2).m_nId, 0);
}

// Volume learns CC 20 and then CC 21, so both controllers carry it and query reports the first,
// 20.
TEST_F(PluginCoreTest, MinMaxReverseForgetAndRelearn) {
    CMidiLearnMap& map = m_plugin->midiLearn();
    for (int cc : {20, 21}) {
        map.learn(kVolume);
        engine().handleMidiMessage(0xB0, static_cast<std::uint8_t>(cc), 0);
    }
    map.setMin(kVolume, 0.3f);
    // 0.2 is below the minimum of 0.3, so the minimum drops to 0. Later, a minimum of 0.5 above
    // the maximum of 0.2 moves the maximum to 1.
    map.setMax(kVolume, 0.2f); // not above the minimum: the minimum falls back to 0
    auto q = map.query(kVolume);
    EXPECT_EQ(q.m_nSource, 20);
    EXPECT_FLOAT_EQ(q.m_fMin, 0.0f);
    EXPECT_FLOAT_EQ(q.m_fMax, 0.2f);
    map.setMin(kVolume, 0.5f); // the maximum is not above: it becomes 1
    q = map.query(kVolume);
    EXPECT_FLOAT_EQ(q.m_fMin, 0.5f);
    EXPECT_FLOAT_EQ(q.m_fMax, 1.0f);
    map.reverse(kVolume);
    EXPECT_TRUE(map.query(kVolume).m_bReversed);
    // Reversed with range 0.5–1: controller 127 gives the minimum, 0.5.
    engine().handleMidiMessage(0xB0, 21, 127);
    EXPECT_FLOAT_EQ(engine().getParameter(kVolume), 0.5f); // reversed: full controller = min

    // Learning volume again on CC 21 reuses its existing slot rather than adding a second entry,
    // so slot 1 stays empty.
    map.learn(kVolume); // learning again on 21 re-enables it unreversed and keeps the range
    engine().handleMidiMessage(0xB0, 21, 127);
    EXPECT_EQ(map.entry(21, 0).m_nId, kVolume);
    EXPECT_FLOAT_EQ(engine().getParameter(kVolume), 1.0f);
    EXPECT_EQ(map.entry(21, 1).m_nId, 0);

    // Pan joins CC 20 behind volume. Forgetting volume removes it from both controllers and moves
    // pan up to slot 0.
    map.learn(kPan);
    engine().handleMidiMessage(0xB0, 20, 0);
    map.forget(kVolume);
    EXPECT_EQ(map.query(kVolume).m_nSource, -1);
    EXPECT_EQ(map.entry(20, 0).m_nId, kPan); // the gap is closed
    EXPECT_EQ(map.entry(21, 0).m_nId, 0);
    // The map file exists here without an idle call, unlike the learn from the audio path above.
    EXPECT_EQ(fs::file_size(m_folder / "Velmont Quillon II/MIDI/midic00.vlm"), 312000u);
    // Parameter 0 is not accepted for learning, so nothing becomes pending.
    map.learn(0); // parameter 0 cannot be mapped
    EXPECT_EQ(map.pendingCount(), 0);
}

// The host's tempo reaches the synced delay each block; without a valid tempo it is left alone.
TEST_F(PluginCoreTest, HostTempoSetsTheSyncedDelay) {
    // Delay sync 0.6 is index 14, one beat. At 120 bpm a beat is 0.5 s, which is 22050 samples at
    // 44100 Hz.
    engine().setParameter(kDelayOn, 1.0f);
    engine().setParameter(kDelaySync, 0.6f); // index 14, "1": one beat
    vst2::VstTimeInfo time{};
    time.tempo = 120.0;
    time.flags = vst2::kVstTempoValid;
    std::vector<float> l(64), r(64);
    float* outputs[2] = {l.data(), r.data()};
    const int before = engine().delay().targetLeft();
    // The first block sees tempo flags of 0 and must leave the delay target as it was. The second
    // sees tempo and position valid.
    time.flags = 0; // tempo not valid: ignored
    g_timeInfo = &time;
    m_plugin->processReplacing(nullptr, outputs, 64);
    EXPECT_EQ(engine().delay().targetLeft(), before);
    time.flags = vst2::kVstTempoValid | vst2::kVstPpqPosValid;
    m_plugin->processReplacing(nullptr, outputs, 64);
    // g_timeInfo points to a local, so it is cleared before the local goes out of scope.
    g_timeInfo = nullptr;
    EXPECT_EQ(engine().delay().targetLeft(), 22050); // 44100 Hz, 120 beats per minute
}

// Program and parameter changes made while another thread renders (built with the thread
// sanitizer, any write of the engine from this thread is reported).
class InstrumentHandOff : public PluginCoreTest {
protected:
    // Argument order is (opcode, value, ptr, index), unlike dispatcher's (opcode, index, value,
    // ptr, opt). opt is always 0.
    std::intptr_t dispatch(std::int32_t opcode, std::intptr_t value = 0, void* ptr = nullptr,
                           std::int32_t index = 0) {
        return m_plugin->dispatcher(opcode, index, value, ptr, 0.0f);
    }
};

TEST_F(InstrumentHandOff, ChangesWhileRenderingAreSeenAtOnceAndReachTheEngine) {
    auto& bank = engine().bank();
    // Each program's cutoff slot is set to p/127, so the cutoff parameter shows which program's
    // values are in effect.
    const auto cutoffSlot = static_cast<std::size_t>(parameterInfo(kFrequency).m_nSlot);
    for (int p = 0; p < kNumPrograms; ++p)
        bank[static_cast<std::size_t>(p)].m_fSlots[cutoffSlot] = static_cast<float>(p) / 127.0f;
    dispatch(vst2::effMainsChanged, 1);

    std::atomic<int> blocks{0};
    std::atomic<bool> stop{false};
    // Renders 64-frame blocks until stop is set. The main thread waits for two blocks, so
    // rendering is under way before any change.
    std::thread audio([&] {
        std::vector<float> l(64), r(64);
        float* outputs[2] = {l.data(), r.data()};
        while (!stop.load()) {
            m_plugin->processReplacing(nullptr, outputs, 64);
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() < 2)
        std::this_thread::yield();

    // Each change is answered at once, before the audio thread has taken it.
    for (int p : {5, 6, 7, 100, 3}) {
        dispatch(vst2::effSetProgram, p);
        EXPECT_EQ(dispatch(vst2::effGetProgram), p);
        EXPECT_FLOAT_EQ(m_plugin->effect()->getParameter(m_plugin->effect(), kFrequency),
                        static_cast<float>(p) / 127.0f);
    }
    m_plugin->effect()->setParameter(m_plugin->effect(), kWave1, 0.4f);
    // 0.4 is stored quantised: trunc(0.4 × 6) = 2, giving 2/6.
    EXPECT_FLOAT_EQ(m_plugin->effect()->getParameter(m_plugin->effect(), kWave1), 2.0f / 6.0f);
    // Only the automated call reaches the host: g_automated holds exactly this one pair.
    m_plugin->instrument().setParameterAutomated(kFrequency, 0.25f);
    EXPECT_EQ(g_automated, (std::vector<std::pair<int, float>>{{kFrequency, 0.25f}}));

    // The chunk of the current program holds what was set, once the audio thread applied it.
    void* chunk = nullptr;
    // effGetChunk with index 1 returns the current program record, kProgramChunkSize bytes.
    ASSERT_EQ(dispatch(vst2::effGetChunk, 0, &chunk, 1), std::intptr_t(kProgramChunkSize));
    const auto* record = static_cast<const CProgramRecord*>(chunk);
    EXPECT_FLOAT_EQ(record->m_fSlots[cutoffSlot], 0.25f);
    EXPECT_FLOAT_EQ(record->m_fSlots[static_cast<std::size_t>(parameterInfo(kWave1).m_nSlot)],
                    2.0f / 6.0f);

    // A storm of changes, to give the sanitizer overlaps to find.
    for (int i = 0; i < 400; ++i) {
        dispatch(vst2::effSetProgram, i % 16);
        m_plugin->instrument().setParameter(kFrequency, static_cast<float>(i % 7) / 7.0f);
    }
    // Program 42 was never touched by that loop, so after the audio thread stops its cutoff is
    // still 42/127.
    dispatch(vst2::effSetProgram, 42);
    stop.store(true);
    audio.join();
    dispatch(vst2::effMainsChanged, 0);
    EXPECT_EQ(engine().getProgram(), 42);
    EXPECT_FLOAT_EQ(engine().getParameter(kFrequency), 42.0f / 127.0f);
    // The derived values are those of the program applied on its own.
    CQuillonEngine reference(1);
    reference.bank() = engine().bank();
    reference.setProgram(42);
    EXPECT_EQ(engine().derived().m_fBaseCutoff, reference.derived().m_fBaseCutoff);
}

TEST(MidiLearnMapFile, RangeChecksOnReading) {
    // Layout: entry (source, slot) sits at (source × 200 + slot) × 12 and holds an int32 id and
    // two native floats, min and max.
    std::vector<std::uint8_t> bytes(312000, 0);
    auto put = [&](int source, int slot, std::int32_t id, float lo, float hi) {
        const std::size_t at = (std::size_t(source) * 200 + std::size_t(slot)) * 12;
        std::memcpy(&bytes[at], &id, 4);
        std::memcpy(&bytes[at + 4], &lo, 4);
        std::memcpy(&bytes[at + 8], &hi, 4);
    };
    // Ids of ±106 are kept, and a negative id is kept as read. ±107 become 0 but keep a finite
    // range. Ranges outside 0..1 or not finite become 0..1. A min above the max, as in (129, 199),
    // is not reordered.
    put(1, 0, 106, -0.5f, 1.5f);
    put(1, 1, -106, 0.25f, 0.75f);
    put(1, 2, 107, 0.1f, 0.9f);
    put(1, 3, -107, NAN, INFINITY);
    put(129, 199, 5, 1.0f, 0.0f);
    CMidiLearnMap map;
    map.read(bytes);
    const struct {
        int source, slot, id;
        float lo, hi;
    } expected[] = {{1, 0, 106, 0.0f, 1.0f},
                    {1, 1, -106, 0.25f, 0.75f},
                    {1, 2, 0, 0.1f, 0.9f},
                    {1, 3, 0, 0.0f, 1.0f},
                    {129, 199, 5, 1.0f, 0.0f}};
    for (const auto& e : expected) {
        EXPECT_EQ(map.entry(e.source, e.slot).m_nId, e.id) << e.source << "/" << e.slot;
        EXPECT_EQ(map.entry(e.source, e.slot).m_fMin, e.lo) << e.source << "/" << e.slot;
        EXPECT_EQ(map.entry(e.source, e.slot).m_fMax, e.hi) << e.source << "/" << e.slot;
    }
    // Writing gives back what was read after the checks; a short input leaves the rest empty.
    CMidiLearnMap again;
    again.read(map.serialise());
    EXPECT_EQ(again.serialise(), map.serialise());
    // 12 × 201 bytes cover the 200 entries of source 0 plus entry 0 of source 1. Entries past the
    // input read as empty, with a maximum of 1.
    again.read(std::span(bytes).first(12 * 201)); // source 0 and the first entry of source 1
    EXPECT_EQ(again.entry(1, 0).m_nId, 106);
    EXPECT_EQ(again.entry(1, 1).m_nId, 0);
    EXPECT_EQ(again.entry(1, 1).m_fMax, 1.0f);
}

// With no registry value, the knobs are linear with inertia on. The writes go under the
// LocalMachine key shown, and inertia is stored as "OFF".
TEST_F(PluginCoreTest, KnobSettingsInTheRegistry) {
    CKnobSettings s = readKnobSettings(); // key missing: linear, inertia on
    EXPECT_FALSE(s.m_bCircular);
    EXPECT_TRUE(s.m_bInertia);
    writeKnobMode(true);
    writeKnobInertia(false);
    s = readKnobSettings();
    EXPECT_TRUE(s.m_bCircular);
    EXPECT_FALSE(s.m_bInertia);
    EXPECT_EQ(platform::RegQueryString(platform::RegistryRoot::LocalMachine,
                                       "Software\\VST\\Velmont\\Quillon II", "Knob Inertia"),
              "OFF");
    platform::RegSetString(platform::RegistryRoot::LocalMachine,
                           "Software\\VST\\Velmont\\Quillon II", "Last Knob Mode", "circular");
    // Only the exact spelling "Circular" selects circular mode, so the lowercase value reads as
    // linear.
    EXPECT_FALSE(readKnobSettings().m_bCircular); // only exactly "Circular"
}

} // namespace
} // namespace quillon

// The host's parts without its window: the computer keyboard, the MIDI input
// procedure and its clock, the recorder's files, the plug-in binding on the
// built instrument, and a whole run (file driver, instrument, recorder).
#include "HostAudio.h"
#include "Keyboard.h"
#include "MidiEvents.h"
#include "MidiFile.h"
#include "PluginHost.h"
#include "WavRecorder.h"
#include "asio_drivers.h"
#include "asio_list.h"
#include "full_disk.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace pellam;
namespace fs = std::filesystem;

using Message = std::array<int, 3>;

class RecordingTarget : public KeyboardTarget {
public:
    void SendMidi(std::uint8_t s, std::uint8_t a, std::uint8_t b) override {
        sent.push_back({s, a, b});
    }
    void EditorClose() override { log += "close "; }
    void EditorOpen() override { log += "open "; }
    int CurrentProgram() override { return program; }
    void SetProgram(int p) override {
        program = p;
        log += "program" + std::to_string(p) + " ";
    }
    std::vector<Message> sent;
    std::string log;
    int program = 0;
};

TEST(PellamKeyboard, NoteKeysSendOnceAndFollowTheTranspose) {
    RecordingTarget target;
    Keyboard keys(target);
    keys.KeyDown('Z', false);
    keys.KeyDown('Z', true); // auto-repeat
    keys.KeyDown('Z', true);
    keys.KeyUp('Z');
    EXPECT_EQ(target.sent, (std::vector<Message>{{0x90, 60, 127}, {0x80, 60, 127}}));

    target.sent.clear();
    for (int i = 0; i < 4; ++i)
        keys.KeyUp(VK_F8);
    EXPECT_EQ(keys.Transpose(), 36);
    keys.KeyDown('Z', false);
    EXPECT_EQ(target.sent.back(), (Message{0x90, 96, 127}));
    EXPECT_EQ(target.sent.front(), (Message{0xB0, 123, 0})); // every transpose step
    keys.KeyDown(VK_OEM_PLUS, false);                        // 96 + 36, limited
    EXPECT_EQ(target.sent.back(), (Message{0x90, 127, 127}));
    for (int i = 0; i < 10; ++i)
        keys.KeyUp(VK_F5);
    EXPECT_EQ(keys.Transpose(), -36);
    keys.KeyUp(VK_F7);
    keys.KeyUp(VK_F6);
    EXPECT_EQ(keys.Transpose(), -36);
}

TEST(PellamKeyboard, ControllerAndCommandKeys) {
    struct Case {
        int vk;
        std::vector<Message> press, release;
    };
    const Case cases[] = {
        {VK_ESCAPE, {{0xB0, 123, 0}}, {}},
        {VK_SPACE, {{0xD0, 127, 0}}, {{0xD0, 0, 0}}},
        {VK_LEFT, {{0xE0, 0, 0}}, {{0xE0, 0, 64}}},
        {VK_RIGHT, {{0xE0, 127, 127}}, {{0xE0, 0, 64}}},
        {VK_UP, {{0xB0, 1, 127}}, {{0xB0, 1, 0}}},
        {VK_DOWN, {{0xB0, 2, 127}}, {{0xB0, 2, 0}}},
        {'A', {}, {}},
    };
    for (const Case& c : cases) {
        RecordingTarget target;
        Keyboard keys(target);
        keys.KeyDown(c.vk, false);
        EXPECT_EQ(target.sent, c.press) << c.vk;
        target.sent.clear();
        keys.KeyUp(c.vk);
        EXPECT_EQ(target.sent, c.release) << c.vk;
    }
    // Program and editor keys act on every key-down, repeats included.
    RecordingTarget target;
    Keyboard keys(target);
    target.program = 767;
    keys.KeyDown(VK_F12, false);
    keys.KeyDown(VK_F12, true);
    EXPECT_EQ(target.program, 768);
    keys.KeyDown(VK_F11, true);
    EXPECT_EQ(target.program, 767);
    target.program = 0;
    keys.KeyDown(VK_F11, false);
    keys.KeyDown(VK_F1, false);
    keys.KeyDown(VK_F2, true);
    EXPECT_EQ(target.log, "program768 program768 program767 program0 close open ");
    EXPECT_TRUE(target.sent.empty());
}

TEST(PellamMidi, InputProcedureFiltersAndPlacesEvents) {
    MidiEventRing ring;
    MidiClock clock;
    clock.samplesPerMs = 48.0f;
    const int block = 256;
    // Not ready yet, or not a data message: nothing.
    EXPECT_FALSE(MidiInput(MIM_DATA, 0x403C99, 10, ring, clock, 0, block));
    clock.ready = true;
    EXPECT_FALSE(MidiInput(0x3C1, 0x403C99, 10, ring, clock, 0, block));
    // Polyphonic aftertouch and system messages are dropped.
    EXPECT_FALSE(MidiInput(MIM_DATA, 0x403CA0, 10, ring, clock, 0, block));
    EXPECT_FALSE(MidiInput(MIM_DATA, 0x0000F8, 10, ring, clock, 0, block));

    // The first event after a start lands on frame 0; a note on channel 10
    // arrives on channel 1.
    ASSERT_TRUE(MidiInput(MIM_DATA, 0x403C99, 1000, ring, clock, 4800, block));
    // 2 ms later, same block: 96 frames in.
    ASSERT_TRUE(MidiInput(MIM_MOREDATA, 0x003C89, 1002, ring, clock, 4800, block));
    // 20 ms later without the counter moving: the last frame, and the clock follows.
    ASSERT_TRUE(MidiInput(MIM_DATA, 0x7F01B0, 1020, ring, clock, 4800, block));
    // The counter ran ahead: frame 0.
    ASSERT_TRUE(MidiInput(MIM_DATA, 0x2000E0, 1021, ring, clock, 48000, block));

    PendingEvents pending;
    CollectPending(ring, pending);
    ASSERT_EQ(pending.numEvents, 4);
    struct Expected {
        int delta, status, d1, d2;
    };
    const Expected expected[] = {
        {0, 0x90, 0x3C, 0x40}, {96, 0x80, 0x3C, 0}, {255, 0xB0, 1, 0x7F}, {0, 0xE0, 0, 0x20}};
    for (int i = 0; i < 4; ++i) {
        const auto* e = reinterpret_cast<const vst2::VstMidiEvent*>(pending.events[i]);
        EXPECT_EQ(e->type, vst2::kVstMidiType);
        EXPECT_EQ(e->deltaFrames, expected[i].delta) << i;
        EXPECT_EQ(std::uint8_t(e->midiData[0]), expected[i].status) << i;
        EXPECT_EQ(std::uint8_t(e->midiData[1]), expected[i].d1) << i;
        EXPECT_EQ(std::uint8_t(e->midiData[2]), expected[i].d2) << i;
        EXPECT_EQ(e->midiData[3], 0);
    }
    // Taken once: the next block has none; the ring wraps at 1000.
    CollectPending(ring, pending);
    EXPECT_EQ(pending.numEvents, 0);
    for (int i = 0; i < 998; ++i)
        MidiInput(MIM_DATA, 0x403C90, 1021, ring, clock, 48000, block);
    CollectPending(ring, pending);
    EXPECT_EQ(pending.numEvents, 998);
    EXPECT_EQ(ring.write.load(), 2);
}

// A driver's own MIDI input: its events join the block at their frames, on
// channel 1, filtered as a port's are, and only once the instrument is set up.
TEST(PellamMidi, DriverEventsKeepTheirFrames) {
    PluginHost plugin; // none loaded: only the event list is looked at
    HostAudio audio(plugin);
    const AsioMidiEvent events[] = {
        {17, 3, {0x99, 60, 100}}, // note on, channel 10
        {30, 3, {0xA0, 60, 50}},  // polyphonic aftertouch: dropped
        {31, 1, {0xF8, 0, 0}},    // clock: dropped
        {200, 2, {0xC3, 5, 0}},   // program change, two bytes
        {255, 3, {0x80, 60, 0}},
    };
    audio.CollectEvents(events, 5);
    EXPECT_EQ(audio.Pending().numEvents, 0); // not ready yet
    audio.clock.ready = true;
    audio.CollectEvents(events, 5);
    struct Expected {
        int delta, status, d1, d2;
    };
    const Expected expected[] = {{17, 0x90, 60, 100}, {200, 0xC0, 5, 0}, {255, 0x80, 60, 0}};
    ASSERT_EQ(audio.Pending().numEvents, 3);
    for (int i = 0; i < 3; ++i) {
        const auto* e = reinterpret_cast<const vst2::VstMidiEvent*>(audio.Pending().events[i]);
        EXPECT_EQ(e->type, vst2::kVstMidiType);
        EXPECT_EQ(e->deltaFrames, expected[i].delta) << i;
        EXPECT_EQ(std::uint8_t(e->midiData[0]), expected[i].status) << i;
        EXPECT_EQ(std::uint8_t(e->midiData[1]), expected[i].d1) << i;
        EXPECT_EQ(std::uint8_t(e->midiData[2]), expected[i].d2) << i;
    }
    audio.CollectEvents(nullptr, 0);
    EXPECT_EQ(audio.Pending().numEvents, 0);
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// A figure from `sox FILE -n [EFFECTS] stat` ("Maximum amplitude", "Length
// (seconds)"), or NaN.
double SoxStat(const std::string& path, const std::string& what, const std::string& effects = "") {
    const std::string report = path + ".stat";
    const std::string command = "sox '" + path + "' -n " + effects + " stat 2> '" + report + "'";
    if (std::system(command.c_str()) != 0) return std::nan("");
    std::ifstream in(report);
    std::string line;
    double value = std::nan("");
    while (std::getline(in, line))
        if (line.rfind(what, 0) == 0) value = std::atof(line.substr(line.find(':') + 1).c_str());
    fs::remove(report);
    return value;
}

TEST(PellamRecorder, SixteenBitFileLayoutAndScaling) {
    const std::string path = testing::TempDir() + "/pellam16.wav";
    WavRecorder rec;
    ASSERT_EQ(rec.Open(path, 48000, 16, 2), 0);
    // More than one buffer's worth, so the flushes are exercised.
    std::vector<float> left(20000, 1.0f), right(20000, -2.0f);
    right[1] = 0.5f;
    rec.Write(left.data(), right.data(), 20000);
    rec.Close();
    const auto b = ReadAll(path);
    ASSERT_EQ(b.size(), 56u + 20000 * 4);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(std::memcmp(&b[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(U32(b, 16), 16u);
    EXPECT_EQ(U32(b, 20), 1u | 2u << 16);  // PCM, 2 channels
    EXPECT_EQ(U32(b, 24), 48000u);         // rate
    EXPECT_EQ(U32(b, 28), 192000u);        // bytes per second
    EXPECT_EQ(U32(b, 32), 4u | 16u << 16); // block align, bits
    EXPECT_EQ(std::memcmp(&b[36], "fact", 4), 0);
    EXPECT_EQ(U32(b, 40), 4u);
    EXPECT_EQ(U32(b, 44), 0u);
    EXPECT_EQ(std::memcmp(&b[48], "data", 4), 0);
    EXPECT_EQ(U32(b, 52), 80000u);
    auto sample = [&](std::size_t frame, int channel) {
        const std::size_t at = 56 + frame * 4 + std::size_t(channel) * 2;
        return std::int16_t(b[at] | b[at + 1] << 8);
    };
    EXPECT_EQ(sample(0, 0), 30000);
    EXPECT_EQ(sample(0, 1), -32768);
    EXPECT_EQ(sample(1, 1), 15000);
    EXPECT_EQ(sample(19999, 0), 30000);
    // An outside reader agrees.
    const std::string info = "soxi -s " + path + " > " + path + ".txt";
    ASSERT_EQ(std::system(info.c_str()), 0);
    std::ifstream samples(path + ".txt");
    long frames = 0;
    samples >> frames;
    EXPECT_EQ(frames, 20000);
    fs::remove(path);
    fs::remove(path + ".txt");
}

TEST(PellamRecorder, FloatFilesAndRefusedArguments) {
    const std::string path = testing::TempDir() + "/pellam32.wav";
    WavRecorder rec;
    ASSERT_EQ(rec.Open(path, 48000, 32, 2), 0);
    const float left[2] = {1.0f, -0.5f}, right[2] = {0.25f, 0.0f};
    rec.Write(left, right, 2);
    rec.Close();
    const auto b = ReadAll(path);
    ASSERT_EQ(b.size(), 58u + 16);
    EXPECT_EQ(U32(b, 16), 18u);
    EXPECT_EQ(b[20], 3); // IEEE float
    EXPECT_EQ(std::memcmp(&b[38], "fact", 4), 0);
    EXPECT_EQ(U32(b, 46), 0u);
    EXPECT_EQ(U32(b, 54), 16u);
    float v[4];
    std::memcpy(v, &b[58], 16);
    EXPECT_EQ(v[0], 1.0f); // full scale is 1.0
    EXPECT_EQ(v[1], 0.25f);
    EXPECT_EQ(v[2], -0.5f);

    // A -9 dBFS sine reads as -9 dBFS in an outside reader, not clipped.
    ASSERT_EQ(rec.Open(path, 48000, 32, 2), 0);
    std::vector<float> sine(48000);
    const float amplitude = std::pow(10.0f, -9.0f / 20.0f);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = amplitude * std::sin(2.0f * 3.14159265f * 440.0f * float(i) / 48000.0f);
    for (std::size_t at = 0; at < sine.size(); at += 480)
        rec.Write(sine.data() + at, sine.data() + at, 480);
    EXPECT_TRUE(rec.Close());
    EXPECT_NEAR(SoxStat(path, "Maximum amplitude"), amplitude, 1e-4);
    EXPECT_NEAR(SoxStat(path, "Length (seconds)"), 1.0, 1e-6);
    fs::remove(path);

    EXPECT_NE(rec.Open("", 48000, 16, 2), 0);
    EXPECT_NE(rec.Open(path, 48000, 24, 2), 0);
    EXPECT_NE(rec.Open(path, 48000, 16, 1), 0);
    EXPECT_NE(rec.Open("/nonexistent-folder/x.wav", 48000, 16, 2), 0);
    EXPECT_FALSE(rec.IsOpen());
}

// A recording whose program is killed keeps a header that tells the sound
// written up to then: an outside reader plays it.
TEST(PellamRecorder, KilledRecordingStillReads) {
    const std::string path = testing::TempDir() + "/pellam_killed.wav";
    fs::remove(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) { // records until killed, a little faster than real time
        WavRecorder rec;
        if (rec.Open(path, 48000, 16, 2) != 0) ::_exit(2);
        std::vector<float> block(256, 0.25f);
        for (;;) {
            rec.Write(block.data(), block.data(), 256);
            ::usleep(2000);
        }
    }
    // Killed once the header claims a second of sound, however slow the machine.
    std::uint32_t claimed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (claimed < 48000 * 4 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto b = ReadAll(path);
        if (b.size() >= 56) claimed = U32(b, 52);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_GE(claimed, 48000u * 4) << "the header's size never grew";
    const auto b = ReadAll(path);
    const std::uint32_t data = U32(b, 52);
    EXPECT_EQ(data % 4, 0u);
    EXPECT_LE(56u + data, b.size());
    EXPECT_EQ(U32(b, 4), 48u + data);
    EXPECT_NEAR(SoxStat(path, "Length (seconds)"), data / 4 / 48000.0, 1e-4);
    EXPECT_NEAR(SoxStat(path, "Maximum amplitude"), 0.25 * 30000 / 32768, 1e-3);
    fs::remove(path);
}

// A write that fails (here the process's file size limit, as a full disk
// would) ends the recording with a message; the file keeps whole frames and
// a header that tells exactly them.
TEST(PellamRecorder, FailedWriteKeepsTheTakeSoFar) {
    const std::string path = testing::TempDir() + "/pellam_full.wav";
    const std::string message = path + ".message";
    fs::remove(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100003, 100003};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        WavRecorder rec;
        if (rec.Open(path, 48000, 32, 2) != 0) ::_exit(2);
        std::vector<float> block(256, 0.5f);
        // 100 kB is 0.26 s of sound: far less than the 60 s written at most.
        for (int i = 0; i < 60 * 48000 / 256 && !rec.Failed(); ++i) {
            rec.Write(block.data(), block.data(), 256);
            ::usleep(1000);
        }
        const bool failed = rec.Failed();
        const std::string error = rec.Error();
        const bool closed = rec.Close();
        std::ofstream(message) << error;
        ::_exit(failed && !closed ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(message);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("File too large"), std::string::npos) << text;
    EXPECT_NE(text.find("is kept"), std::string::npos) << text;
    const auto b = ReadAll(path);
    ASSERT_GE(b.size(), 58u);
    const std::uint32_t data = U32(b, 54);
    EXPECT_EQ(data % 8, 0u);
    EXPECT_EQ(58u + data, b.size()); // cut back to the last whole frame
    EXPECT_LE(b.size(), 100003u);
    EXPECT_GT(data, 100000u - 58 - 16384 - 8); // only the chunk that did not fit is lost
    EXPECT_NEAR(SoxStat(path, "Length (seconds)"), data / 8 / 48000.0, 1e-4);
    EXPECT_NEAR(SoxStat(path, "Maximum amplitude"), 0.5, 1e-6);
    fs::remove(path);
    fs::remove(message);
}

TEST(PellamPlugin, CallbackAnswersAndLoading) {
    char product[64] = {};
    const std::pair<int, std::intptr_t> answers[] = {
        {vst2::audioMasterVersion, 7},
        {vst2::audioMasterCurrentId, 0x41415348},
        {vst2::audioMasterGetVendorVersion, 5000},
        {vst2::audioMasterVendorSpecific, 1},
        {vst2::audioMasterGetLanguage, 1},
        {vst2::audioMasterWantMidi, 0},
        {vst2::audioMasterGetTime, 0},
        {vst2::audioMasterAutomate, 0},
        {vst2::audioMasterIdle, 0},
    };
    for (const auto& [opcode, answer] : answers)
        EXPECT_EQ(HostCallback(nullptr, opcode, 0, 0, nullptr, 0.0f), answer) << opcode;
    EXPECT_EQ(HostCallback(nullptr, vst2::audioMasterGetProductString, 0, 0, product, 0.0f), 0);
    EXPECT_STREQ(product, "Cubase VST");

    PluginHost host;
    EXPECT_FALSE(host.Load("/nonexistent/Quillon II.so"));
    EXPECT_FALSE(host.Load(ASIO_FILE_DRIVER)); // a library without `main`
    ASSERT_TRUE(host.Load(PLUGIN_FILE));
    const vst2::ERect* rect = reinterpret_cast<const vst2::ERect*>(1);
    EXPECT_EQ(host.StartUp(nullptr, &rect), "Quillon II");
    EXPECT_EQ(host.Dispatch(vst2::effGetProgram), 0);
    host.Unload();
    EXPECT_EQ(host.Effect(), nullptr);
}

// An instrument found by VSTPluginMain, with one output and no product
// string, that keeps only the last event list: keyboard notes reach it with
// the block, in a running engine, and it is heard on both channels; a
// MIDI file renders it headless too.
TEST(PellamPlugin, OneOutputInstrumentWithOnlyVstPluginMain) {
    PluginHost plugin;
    ASSERT_TRUE(plugin.Load(MONO_PLUGIN)) << plugin.Error();
    EXPECT_EQ(plugin.StartUp(nullptr, nullptr), "pellam_mono_plugin");
    HostAudio audio(plugin);
    AsioHostValues& host = GetAsioEngine().host;
    host.driverStarted = true; // as while a driver runs
    host.running = true;
    std::vector<float> in(64, 0.0f), left(64, 0.0f), right(64, 0.0f);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};
    auto block = [&] {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        audio.CollectEvents(nullptr, 0);
        audio.RunPlugin(inputs, outputs, 64);
    };
    struct ToAudio : RecordingTarget {
        explicit ToAudio(HostAudio& a) : audio(a) {}
        void SendMidi(std::uint8_t s, std::uint8_t a, std::uint8_t b) override {
            audio.SendKeyboardMidi(s, a, b);
        }
        HostAudio& audio;
    } target(audio);
    Keyboard keys(target);
    block();
    EXPECT_EQ(left[0], 0.0f);
    keys.KeyDown('Z', false);
    block();
    EXPECT_EQ(left[63], 0.5f);
    EXPECT_EQ(right[63], 0.5f); // the one output on both channels
    block();
    EXPECT_EQ(right[0], 0.5f);
    keys.KeyUp('Z');
    block();
    EXPECT_EQ(left[0], 0.0f);
    host.driverStarted = false;
    host.running = false;
    plugin.Unload();
}

// The host without its window: the file driver runs the engine, a note
// arrives through the MIDI input procedure, and the recorder keeps the
// plug-in's output alongside what reached the driver.
TEST(PellamRun, NoteThroughDriverAndRecorder) {
    char pattern[] = "/tmp/pellam_run-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    ::setenv("REGISTRY_FILE", (dir + "/registry").c_str(), 1);
    ::setenv("ASIO_FILE_OUT", (dir + "/driver.wav").c_str(), 1);
    ::setenv("ASIO_FILE_TYPE", "16", 1);
    ::setenv("ASIO_FILE_RATE", "48000", 1);
    ::setenv("ASIO_FILE_PACED", "1", 1);
    ASSERT_TRUE(RegisterAsioDriver("File Driver", "{6A1F3E20-94B7-4C1D-8E55-0B2C4D6E8F10}",
                                   ASIO_FILE_DRIVER, ""));
    PluginHost plugin;
    ASSERT_TRUE(plugin.Load(PLUGIN_FILE));
    plugin.StartUp(nullptr, nullptr);
    HostAudio audio(plugin);
    AsioDrivers drivers;
    SetAsioDrivers(&drivers);
    AsioEngine& engine = GetAsioEngine();
    engine.client = &audio;
    engine.host.running = false;
    engine.host.sampleCounter = 0;
    ::setenv("ASIO_FILE_BLOCKS", "120", 1); // 0.64 s of blocks of 256
    StartAudioDriver("File Driver");
    ASSERT_TRUE(engine.host.driverStarted.load());
    ASSERT_EQ(audio.recorder.Open(dir + "/rec.wav", audio.recordSampleRate, 16, 2), 0);
    audio.recordingMode = 1;
    audio.clock.ready = true;
    // As the program does: blocks reach the instrument only once the start
    // sequence has told it its rate and block size.
    engine.host.running = true;
    MidiInput(MIM_DATA, 0x7F4590, 0, audio.ring, audio.clock, engine.host.sampleCounter, 256);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine.host.sampleCounter.load() < 120 * 256 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    StopAudioDriver();
    audio.recordingMode = 0;
    audio.recorder.Close();
    EXPECT_EQ(audio.recordSampleRate.load(), 48000);
    EXPECT_EQ(audio.clock.samplesPerMs.load(), 48.0f);

    const auto out = ReadAll(dir + "/driver.wav");
    const auto rec = ReadAll(dir + "/rec.wav");
    ASSERT_EQ(out.size(), 44u + 120 * 256 * 4);
    ASSERT_GT(rec.size(), 56u + 100 * 256 * 4); // recording began within the first blocks
    // Both hold the note; the recording's scale is 30000 where the driver's is 32767.
    double outPeak = 0, recPeak = 0;
    for (std::size_t at = 44; at + 1 < out.size(); at += 2)
        outPeak = std::max(outPeak, std::fabs(double(std::int16_t(out[at] | out[at + 1] << 8))));
    for (std::size_t at = 56; at + 1 < rec.size(); at += 2)
        recPeak = std::max(recPeak, std::fabs(double(std::int16_t(rec[at] | rec[at + 1] << 8))));
    EXPECT_GT(outPeak, 1000);
    EXPECT_NEAR(recPeak / outPeak, 30000.0 / 32767.0, 0.01);

    SetAsioDrivers(nullptr);
    engine.client = nullptr;
    plugin.Unload();
    for (const char* v : {"REGISTRY_FILE", "ASIO_FILE_OUT", "ASIO_FILE_TYPE", "ASIO_FILE_RATE",
                          "ASIO_FILE_PACED", "ASIO_FILE_BLOCKS"})
        ::unsetenv(v);
    fs::remove_all(dir);
}

// ------------------------------------------------------------------ MIDI files

using Bytes = std::vector<std::uint8_t>;

Bytes Track(const Bytes& events) {
    Bytes t = {'M', 'T', 'r', 'k'};
    const std::size_t n = events.size() + 4;
    t.insert(t.end(),
             {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    t.insert(t.end(), events.begin(), events.end());
    t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
    return t;
}

Bytes MidiFile(int format, const std::vector<Bytes>& tracks, int division = 480) {
    Bytes f = {'M',
               'T',
               'h',
               'd',
               0,
               0,
               0,
               6,
               0,
               std::uint8_t(format),
               0,
               std::uint8_t(tracks.size()),
               std::uint8_t(division >> 8),
               std::uint8_t(division)};
    for (const Bytes& t : tracks)
        f.insert(f.end(), t.begin(), t.end());
    return f;
}

// Type 1: the tempo track plays 120 beats a minute, then 30 from beat 1 on;
// the note track starts its note half a beat after that change (1.5 s) and,
// by running status, ends it one beat later (3.5 s); a system exclusive, an
// aftertouch and a text event are in between.
Bytes TempoChangeFile() {
    const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 500000 us
                         0x83, 0x60, 0xFF, 0x51, 0x03, 0x1E, 0x84, 0x80}; // at 480: 2000000 us
    const Bytes notes = {0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,              // sysex
                         0x85, 0x50, 0x93, 0x45, 0x64,                    // 720: note on, channel 4
                         0x00, 0xA3, 0x45, 0x10,                          // aftertouch
                         0x00, 0xFF, 0x01, 0x02, 'h',  'i',               // text
                         0x83, 0x60, 0x93, 0x45, 0x00};                   // 1200: velocity 0
    return MidiFile(1, {Track(tempo), Track(notes)});
}

TEST(PellamMidiFile, TempoMapRunningStatusAndRefusals) {
    std::string error;
    const auto m = ParseMidiFile(TempoChangeFile(), error);
    ASSERT_TRUE(m) << error;
    ASSERT_EQ(m->size(), 3u);
    EXPECT_DOUBLE_EQ((*m)[0].seconds, 1.5);
    EXPECT_EQ((*m)[0].bytes[0], 0x93);
    EXPECT_EQ((*m)[1].bytes[0], 0xA3);
    EXPECT_DOUBLE_EQ((*m)[2].seconds, 3.5);
    EXPECT_EQ((std::array<int, 3>{(*m)[2].bytes[0], (*m)[2].bytes[1], (*m)[2].bytes[2]}),
              (std::array<int, 3>{0x93, 0x45, 0x00}));

    // Type 0, 25 frames a second of 40 ticks: tick 500 is 0.5 s.
    const auto smpte = ParseMidiFile(MidiFile(0, {Track({0x83, 0x74, 0xC0, 0x05})}, 0xE728), error);
    ASSERT_TRUE(smpte) << error;
    EXPECT_DOUBLE_EQ((*smpte)[0].seconds, 0.5);
    EXPECT_EQ((*smpte)[0].bytes[1], 5);

    const struct {
        Bytes file;
        const char* error;
    } refused[] = {
        {Bytes{'R', 'I', 'F', 'F'}, "not a standard MIDI file"},
        {MidiFile(2, {Track({})}), "type 2"},
        {MidiFile(0, {Track({0x00, 0x90, 0x40})}), "ends in the middle"},
        {MidiFile(0, {Track({0x00, 0x40, 0x40})}), "without a status"},
        {MidiFile(0, {Track({0x00, 0x90, 0x80, 0x40})}), "above 127"},
        {MidiFile(1, {}), "no track"},
        {MidiFile(0, {Track({})}, 0), "time division"},
    };
    for (const auto& c : refused) {
        error.clear();
        EXPECT_FALSE(ParseMidiFile(c.file, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    Bytes cut = TempoChangeFile();
    cut.resize(cut.size() - 10);
    EXPECT_FALSE(ParseMidiFile(cut, error));
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

struct ProgramRun {
    int code;
    std::string err, out;
};

ProgramRun Pellam(const std::string& arguments, const std::string& dir) {
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
                                            "ASAN_OPTIONS=detect_leaks=0 '") +
                                PELLAM_PROGRAM + "' " + arguments + " > " + dir + "/stdout 2> " +
                                dir + "/stderr";
    const int status = std::system(command.c_str());
    auto text = [](const std::string& path) {
        std::ifstream in(path);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, text(dir + "/stderr"),
            text(dir + "/stdout")};
}

// The program on the command line: its help and version, refusals with one
// line and no output file, and a MIDI file played into a WAV file.
TEST(PellamCommandLine, RendersMidiFilesAndRefusesBadArguments) {
    char pattern[] = "/tmp/pellam_cli-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string mid = dir + "/tempo.mid", out = dir + "/out.wav";
    {
        const Bytes file = TempoChangeFile();
        std::ofstream(mid, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        std::ofstream(dir + "/bad.mid") << "MThd nonsense";
    }
    ProgramRun r = Pellam("--version", dir);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("pellam ", 0), 0u) << r.out;
    r = Pellam("--help", dir);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("--midi-file"), std::string::npos);

    const std::string plugin = std::string("--plugin '") + PLUGIN_FILE + "' ";
    const std::string refused[] = {
        "'" + std::string(PLUGIN_FILE) + "'", // the old form, the instrument as argument
        "--bogus",
        "--rate 1000 --midi-file " + mid + " --out " + out,
        "--block 0 --midi-file " + mid + " --out " + out,
        "--rate 48k --midi-file " + mid + " --out " + out,
        "--midi-file " + mid,
        plugin + "--midi-file " + dir + "/missing.mid --out " + out,
        plugin + "--midi-file " + dir + "/bad.mid --out " + out,
        plugin + "--midi-file " + dir + " --out " + out, // a folder
        "--plugin " + dir + "/none.so --midi-file " + mid + " --out " + out,
        "--plugin " + std::string(ASIO_FILE_DRIVER) + " --midi-file " + mid + " --out " + out,
        plugin + "--midi-file " + mid + " --out " + dir + "/no/such/folder.wav",
        plugin, // a window, but no display
    };
    for (const std::string& arguments : refused) {
        r = Pellam(arguments, dir);
        EXPECT_NE(r.code, 0) << arguments;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << arguments << ": " << r.err;
        EXPECT_EQ(r.err.rfind("pellam: ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(out)) << arguments;
        EXPECT_FALSE(fs::exists(out + ".part")) << arguments;
    }

    // Renders longer than a WAV file holds, or than the limit, are refused
    // before anything is written, saying how long they would be.
    {
        // A note held for 0x0FFFFFFF ticks: 77 hours at 120 beats a minute.
        const Bytes held = MidiFile(
            0, {Track({0x00, 0x90, 0x40, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x40, 0x00})});
        std::ofstream(dir + "/held.mid", std::ios::binary)
            .write(reinterpret_cast<const char*>(held.data()), std::streamsize(held.size()));
    }
    const struct {
        std::string arguments, said;
    } tooLong[] = {
        {plugin + "--midi-file " + dir + "/held.mid --out " + out,
         "would render 77 h 40 min (107.4 GB at 48000 Hz), more than a WAV file can hold"},
        {plugin + "--max-length 3 --midi-file " + mid + " --out " + out,
         "would render 3.5 s (1.3 MB at 48000 Hz), longer than the limit of 3.0 s; --max-length "
         "4 allows it"},
    };
    for (const auto& c : tooLong) {
        r = Pellam(c.arguments, dir);
        EXPECT_EQ(r.code, 1) << c.arguments;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out + ".part"));
    }

    r = Pellam(plugin + "--max-length 4 --rate 44100 --block 128 --midi-file " + mid + " --out " +
                   out,
               dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(out + ".part"));
    // The note begins at 1.5 s (the tempo change applied) and both channels
    // carry it; the file ends after the note's release.
    auto peak = [&](double from, double length) {
        return SoxStat(out, "Maximum amplitude",
                       "trim " + std::to_string(from) + " " + std::to_string(length));
    };
    EXPECT_LT(peak(0.0, 1.49), 1e-4);
    EXPECT_GT(peak(1.5, 0.5), 0.05);
    const double length = SoxStat(out, "Length (seconds)");
    EXPECT_GT(length, 3.5);
    EXPECT_LT(length, 3.5 + 21.0);
    EXPECT_GT(SoxStat(out, "Maximum amplitude", "remix 2"), 0.05);
    const auto b = ReadAll(out);
    ASSERT_GT(b.size(), 58u);
    EXPECT_EQ(U32(b, 24), 44100u);
    EXPECT_EQ(b[20], 3); // float

    // A one-output instrument found by VSTPluginMain, on both channels.
    r = Pellam(std::string("--plugin '") + MONO_PLUGIN + "' --midi-file " + mid + " --out " + out,
               dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NEAR(SoxStat(out, "Maximum amplitude", "remix 1 trim 1.5 2"), 0.5, 1e-6);
    EXPECT_NEAR(SoxStat(out, "Maximum amplitude", "remix 2 trim 1.5 2"), 0.5, 1e-6);
    EXPECT_LT(SoxStat(out, "Maximum amplitude", "trim 0 1.49"), 1e-6);

    // A disk that fills up: the system's reason, and nothing left on it.
    testing_disk::SmallDisk disk(256 * 1024);
    if (disk.Mounted()) {
        const std::string full = (disk.Path() / "out.wav").string();
        r = Pellam(plugin + "--midi-file " + mid + " --out " + full, dir);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind("pellam: cannot ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(fs::is_empty(disk.Path()));
    }
    fs::remove_all(dir);
}

} // namespace

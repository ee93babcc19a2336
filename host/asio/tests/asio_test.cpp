// The ASIO layer against the file driver module, found through the registry
// stand-in: the driver list and its names, the calls without a driver, the
// start sequence and its log, and whole runs that check what reached the
// driver's output buffers.
#include "asio_drivers.h"
#include "asio_engine.h"
#include "asio_list.h"
#include "full_disk.h"
#include "platform/registry.h"
#include "platform/ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <thread>
#include <unistd.h>

// Allocations made on threads other than the test's own: the file driver's
// clock thread runs nothing but the engine's callback.
std::atomic<long> g_otherThreadAllocations{0};
const std::thread::id g_testThread = std::this_thread::get_id();

// GCC pairs these replacements with its built-in new and warns about free():
// they are a matched pair of our own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (std::this_thread::get_id() != g_testThread) g_otherThreadAllocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

namespace fs = std::filesystem;

const char* const kFileClsid = "{6A1F3E20-94B7-4C1D-8E55-0B2C4D6E8F10}";

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Plays the host program: fixed plug-in output, and counts of what it was asked.
class TestClient : public AsioHostClient {
public:
    void DriverStarting(double rate, int perMs) override {
        recorderRate = rate;
        framesPerMs = perMs;
    }
    void DriverStarted(float rate, int block) override {
        pluginRate = rate;
        blockSize = block;
    }
    void CollectEvents(const AsioMidiEvent* events, int count) override {
        ++collected;
        driverEvents.assign(events, events + count);
    }
    void RunPlugin(float* const* in, float* const* out, int n) override {
        ++runs;
        firstInputs[0] = in[0][0];
        firstInputs[1] = in[1][0];
        for (int i = 0; i < n; ++i) {
            out[0][i] = left;
            out[1][i] = right;
        }
    }
    double recorderRate = 0;
    int framesPerMs = 0;
    float pluginRate = 0;
    int blockSize = 0;
    std::atomic<int> collected{0}, runs{0};
    float firstInputs[2] = {0, 0};
    float left = 0.5f, right = -0.25f;
    std::vector<AsioMidiEvent> driverEvents; // of the last block (the test reads it after stop)
};

class AsioTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/asio_test-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        ::setenv("REGISTRY_FILE", (m_dir + "/registry").c_str(), 1);
        for (const char* v : {"ASIO_FILE_OUT", "ASIO_FILE_TYPE", "ASIO_FILE_RATE",
                              "ASIO_FILE_CHANNELS", "ASIO_FILE_BLOCK", "ASIO_FILE_BLOCKS",
                              "ASIO_FILE_PACED", "ASIO_FILE_INIT_FAIL", "ASIO_FILE_MAX_RATE"})
            ::unsetenv(v);
        AsioEngine& e = GetAsioEngine();
        e.log.Clear();
        e.loggedConversions = 0;
        e.state = DriverState{};
        e.host.driverOptions.clear();
        e.host.running.store(true);
        e.host.outputLeft.store(0);
        e.host.outputRight.store(1);
        e.host.sampleCounter.store(0);
        e.client = &m_client;
    }
    void TearDown() override {
        StopAudioDriver();
        m_drivers.reset();
        SetAsioDrivers(nullptr);
        GetAsioEngine().client = nullptr;
        ::unsetenv("REGISTRY_FILE");
        fs::remove_all(m_dir);
    }

    // Registers the file driver as "File Driver" and makes the list.
    void UseFileDriver() {
        ASSERT_TRUE(RegisterAsioDriver("File Driver", kFileClsid, ASIO_FILE_DRIVER, ""));
        MakeDrivers();
    }
    void MakeDrivers() {
        m_drivers = std::make_unique<AsioDrivers>();
        SetAsioDrivers(m_drivers.get());
    }
    // Starts the file driver for `blocks` blocks and waits until they ran.
    void Run(int blocks) {
        ::setenv("ASIO_FILE_BLOCKS", std::to_string(blocks).c_str(), 1);
        StartAudioDriver("File Driver");
        ASSERT_TRUE(GetAsioEngine().host.driverStarted.load());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_client.collected.load() < blocks && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        StopAudioDriver();
        ASSERT_EQ(m_client.collected.load(), blocks);
    }
    std::string LogText() const {
        const HostLog& log = GetAsioEngine().log;
        return std::string(log.Data(), log.Used());
    }

    std::string m_dir;
    platform::RecordingUi m_ui;
    TestClient m_client;
    std::unique_ptr<AsioDrivers> m_drivers;
};

TEST_F(AsioTest, DriverListFromTheRegistryAndItsNames) {
    const std::string missing = m_dir + "/missing.so";
    const std::string longName(40, 'x');
    RegisterAsioDriver("Card A", "{00000000-0000-0000-0000-000000000001}", ASIO_FILE_DRIVER,
                       "Studio Card");
    RegisterAsioDriver("Gone", "{00000000-0000-0000-0000-000000000002}", missing, "");
    RegisterAsioDriver("Card B", "{00000000-0000-0000-0000-000000000003}", ASIO_FILE_DRIVER, "");
    RegisterAsioDriver(longName, "{00000000-0000-0000-0000-000000000004}", ASIO_FILE_DRIVER, "");
    // A class id registered in other letter case is still found.
    platform::RegSetString(platform::RegistryRoot::LocalMachine, "software\\asio\\Card C", "clsid",
                           "{abcdef00-0000-0000-0000-000000000005}");
    platform::RegSetString(platform::RegistryRoot::ClassesRoot,
                           "clsid\\{ABCDEF00-0000-0000-0000-000000000005}\\InprocServer32", "",
                           ASIO_FILE_DRIVER);
    MakeDrivers();
    DriverRegistryList& list = m_drivers->list();
    ASSERT_EQ(list.asioGetNumDev(), 4);
    std::string name;
    const char* expected[] = {"Studio Card", "Card B", nullptr, "Card C"};
    for (int i : {0, 1, 3}) {
        ASSERT_TRUE(list.asioGetDriverName(i, name, 128));
        EXPECT_EQ(name, expected[i]);
        EXPECT_EQ(list.entry(i)->index, i);
    }
    ASSERT_TRUE(list.asioGetDriverName(2, name, 32));
    EXPECT_EQ(name, std::string(28, 'x') + "...");
    EXPECT_FALSE(list.asioGetDriverName(4, name, 32));
    EXPECT_EQ(list.entry(3)->classId[0], 0x00);
    EXPECT_EQ(list.entry(3)->classId[3], 0xAB);

    // Opening: the error codes.
    IASIO* driver = nullptr;
    EXPECT_EQ(list.asioOpenDriver(0, nullptr), DRVERR_INVALID_PARAM);
    EXPECT_EQ(list.asioOpenDriver(7, &driver), DRVERR_DEVICE_NOT_FOUND);
    EXPECT_EQ(list.asioOpenDriver(1, &driver), 0);
    EXPECT_NE(driver, nullptr);
    EXPECT_EQ(list.asioOpenDriver(1, &driver), DRVERR_DEVICE_ALREADY_OPEN);
    EXPECT_EQ(list.asioCloseDriver(1), 0);

    // By name: a 40-character name is never found again, its limited form is.
    EXPECT_TRUE(m_drivers->loadDriver("Card B"));
    EXPECT_EQ(m_drivers->getCurrentDriverName(), "Card B");
    EXPECT_FALSE(m_drivers->loadDriver(longName));
    EXPECT_EQ(m_drivers->getCurrentDriverName(), "Card B");
    EXPECT_TRUE(m_drivers->loadDriver(std::string(28, 'x') + "..."));
    EXPECT_EQ(m_drivers->getCurrentDriverIndex(), 2);
}

TEST(AsioNames, LimitsAndClassIds) {
    EXPECT_EQ(LimitName("short", 32), "short");
    EXPECT_EQ(LimitName(std::string(31, 'a'), 32), std::string(31, 'a'));
    EXPECT_EQ(LimitName(std::string(32, 'a'), 32), std::string(28, 'a') + "...");
    Clsid id{};
    ASSERT_TRUE(ParseClsid("{01234567-89AB-CDEF-0123-456789abcdef}", id));
    const Clsid expected = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(id, expected);
    for (const char* bad :
         {"", "01234567-89AB-CDEF-0123-456789abcdef", "{01234567-89AB-CDEF-0123-456789abcdeg}",
          "{0123456789AB-CDEF-0123-456789abcdef00}"})
        EXPECT_FALSE(ParseClsid(bad, id)) << bad;
}

TEST_F(AsioTest, WithoutADriverEveryCallIsNotPresent) {
    MakeDrivers();
    std::int32_t a = 7, b = 7, c = 7, d = 7;
    ASIOSampleRate rate = 7;
    ASIOSamples pos{7, 7};
    ASIOTimeStamp stamp{7, 7};
    ASIODriverInfo info{};
    EXPECT_EQ(ASIOInit(&info), ASE_NotPresent);
    EXPECT_STREQ(info.name, "No ASIO Driver");
    EXPECT_EQ(ASIOStart(), ASE_NotPresent);
    EXPECT_EQ(ASIOStop(), ASE_NotPresent);
    EXPECT_EQ(ASIOGetChannels(&a, &b), ASE_NotPresent);
    EXPECT_EQ(ASIOGetLatencies(&c, &d), ASE_NotPresent);
    EXPECT_EQ(a + b + c + d, 0);
    EXPECT_EQ(ASIOGetBufferSize(&a, &b, &c, &d), ASE_NotPresent);
    EXPECT_EQ(a + b + c + d, 0);
    EXPECT_EQ(ASIOGetSampleRate(&rate), ASE_NotPresent);
    EXPECT_EQ(rate, 0.0);
    EXPECT_EQ(ASIOSetSampleRate(48000), ASE_NotPresent);
    EXPECT_EQ(ASIOGetSamplePosition(&pos, &stamp), ASE_NotPresent);
    EXPECT_EQ(pos.hi + pos.lo + stamp.hi + stamp.lo, 0u);
    EXPECT_EQ(ASIODisposeBuffers(), ASE_NotPresent);
    EXPECT_EQ(ASIOControlPanel(), ASE_NotPresent);
    EXPECT_EQ(ASIOOutputReady(), ASE_NotPresent);
    // Starting an unknown driver does nothing.
    StartAudioDriver("Nobody");
    EXPECT_FALSE(GetAsioEngine().host.driverStarted.load());
    EXPECT_EQ(LogText(), "");
}

TEST_F(AsioTest, StartSequenceOnADriverReportingNoRate) {
    ::setenv("ASIO_FILE_RATE", "0", 1);
    ::setenv("ASIO_FILE_CHANNELS", "32,32", 1);
    UseFileDriver();
    Run(1);
    const AsioEngine& e = GetAsioEngine();
    EXPECT_EQ(e.state.sampleRate, 48000.0); // the rate it runs at
    EXPECT_EQ(e.state.inputBuffers, 20);
    EXPECT_EQ(e.state.outputBuffers, 20);
    EXPECT_TRUE(e.state.postOutput);
    EXPECT_STREQ(e.state.driverInfo.name, "File Driver");
    EXPECT_STREQ(e.state.driverInfo.errorMessage, "No ASIO Driver Error");
    EXPECT_EQ(m_client.recorderRate, 48000.0);
    EXPECT_EQ(m_client.framesPerMs, 48);
    EXPECT_EQ(m_client.pluginRate, 48000.0f); // told the running rate, so it plays in tune
    EXPECT_EQ(m_client.blockSize, 256);
    // The start sequence's lines in order; the driver's thread writes its own
    // lines from the start on, so they may fall between the last two.
    const std::string log = LogText();
    EXPECT_EQ(log.rfind("Asio Driver Loaded: File Driver\n"
                        "Asio Driver Initialized.\n"
                        "Sample Rate set to 48000.\n"
                        "Buffers Created.\n",
                        0),
              0u);
    const auto started = log.find("Asio Started.\n");
    ASSERT_NE(started, std::string::npos);
    EXPECT_NE(log.find("Block Size:256\n", started), std::string::npos);
    // The host's report of the start, line by line in order; a slow start
    // lets the driver's own lines fall between them.
    std::size_t at = 0;
    for (const char* line :
         {"----VST Call\n", "--Min block size: 64\n", "  Max block size: 8192\n",
          "  Output Latency: 256\n", "  Output Channels: 32\n", "  Input Buffers: 20\n",
          "  Output Buffers: 20\n", "  Actual Buffers: 256\n", "  Method: Int32\n",
          "Output #20   Index #0   channelNum: 0\n"}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << log;
    }
    // Stopped: the driver is gone.
    EXPECT_EQ(m_drivers->getCurrentDriverIndex(), -1);
    EXPECT_EQ(ASIOStart(), ASE_NotPresent);
}

// A driver that reports no rate gets 44100 first; one that then refuses 48000
// stays initialised at 44100 and does not start.
TEST_F(AsioTest, NoRateGets44100BeforeTheHostAsksFor48000) {
    ::setenv("ASIO_FILE_RATE", "0", 1);
    ::setenv("ASIO_FILE_MAX_RATE", "44100", 1);
    UseFileDriver();
    StartAudioDriver("File Driver");
    EXPECT_EQ(GetAsioEngine().state.sampleRate, 44100.0);
    EXPECT_EQ(LogText(), "Asio Driver Loaded: File Driver\nAsio Driver Initialized.\n");
    EXPECT_FALSE(GetAsioEngine().host.driverStarted.load());
    EXPECT_EQ(GetAsioEngine().startFailure, "it cannot run at 48000 Hz");
}

// A host that may follow the driver's rate (Pellam's window without --rate)
// runs a driver that refuses 48000 at its own rate, and tells the plug-in,
// the recorder and the MIDI clock that rate.
TEST_F(AsioTest, AFollowingHostRunsTheDriverAtItsOwnRate) {
    ::setenv("ASIO_FILE_RATE", "44100", 1);
    ::setenv("ASIO_FILE_MAX_RATE", "44100", 1);
    UseFileDriver();
    GetAsioEngine().host.followDriverRate = true;
    Run(2);
    GetAsioEngine().host.followDriverRate = false;
    EXPECT_EQ(GetAsioEngine().state.sampleRate, 44100.0);
    EXPECT_EQ(m_client.pluginRate, 44100.0f);
    EXPECT_EQ(m_client.recorderRate, 44100.0);
    EXPECT_EQ(m_client.framesPerMs, 44);
    EXPECT_NE(LogText().find("Sample Rate set to 44100.\n"), std::string::npos);
    EXPECT_EQ(GetAsioEngine().startFailure, "");
}

TEST_F(AsioTest, AFailingInitRemovesTheDriver) {
    ::setenv("ASIO_FILE_INIT_FAIL", "1", 1);
    UseFileDriver();
    StartAudioDriver("File Driver");
    EXPECT_EQ(LogText(), "Asio Driver Removed.\n");
    EXPECT_EQ(m_drivers->getCurrentDriverIndex(), -1);
    EXPECT_STREQ(GetAsioEngine().state.driverInfo.errorMessage,
                 "The file driver was told to fail.");
    EXPECT_EQ(GetAsioEngine().startFailure, "The file driver was told to fail.");
    EXPECT_FALSE(GetAsioEngine().host.driverStarted.load());
}

// Output conversion by sample type: values limited to −1..1 (written back
// into the plug-in's buffers), then stored; inputs arrive as floats.
TEST_F(AsioTest, OutputsConvertedBySampleType) {
    struct Case {
        ASIOSampleType type;
        int bytes;
        std::int64_t left, right; // stored values for plug-in outputs 1.5 and −2.0
        const char* method;
    };
    const Case cases[] = {
        {ASIOSTInt16LSB, 2, 32767, -32767, "  Method: Int16\n"},
        {ASIOSTInt32LSB, 4, 2147483647, -2147483647, "  Method: Int32\n"},
        {ASIOSTFloat32LSB, 4, 0, 0, nullptr},
    };
    UseFileDriver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        GetAsioEngine().log.Clear();
        GetAsioEngine().loggedConversions = 0;
        m_client.collected = 0;
        m_client.left = 1.5f;
        m_client.right = -2.0f;
        const std::string out = m_dir + "/out" + std::to_string(c.type) + ".wav";
        ::setenv("ASIO_FILE_OUT", out.c_str(), 1);
        ::setenv("ASIO_FILE_TYPE", std::to_string(c.type).c_str(), 1);
        Run(3);
        const auto wav = ReadAll(out);
        ASSERT_EQ(wav.size(), 44u + std::size_t(3 * 256 * 2 * c.bytes));
        for (int frame : {0, 767}) {
            const std::uint8_t* p = wav.data() + 44 + frame * 2 * c.bytes;
            if (c.type == ASIOSTFloat32LSB) {
                float l, r;
                std::memcpy(&l, p, 4);
                std::memcpy(&r, p + 4, 4);
                EXPECT_EQ(l, 1.0f);
                EXPECT_EQ(r, -1.0f);
            } else if (c.bytes == 2) {
                EXPECT_EQ(std::int16_t(p[0] | p[1] << 8), c.left);
                EXPECT_EQ(std::int16_t(p[2] | p[3] << 8), c.right);
            } else {
                std::int32_t l, r;
                std::memcpy(&l, p, 4);
                std::memcpy(&r, p + 4, 4);
                EXPECT_EQ(l, c.left);
                EXPECT_EQ(r, c.right);
            }
        }
        // The plug-in's own buffers now hold the limited values.
        EXPECT_EQ(GetAsioEngine().host.buffers[2][0], 1.0f);
        EXPECT_EQ(GetAsioEngine().host.buffers[3][255], -1.0f);
        // Inputs 0 and 1 carry 1/8 and 2/8 of full scale.
        EXPECT_NEAR(m_client.firstInputs[0], 0.125f, 1e-4);
        EXPECT_NEAR(m_client.firstInputs[1], 0.25f, 1e-4);
        const std::string log = LogText();
        if (c.method) {
            EXPECT_NE(log.find(c.method), std::string::npos);
            EXPECT_NE(log.find("Output #3   Index #1   channelNum: 1\n" + std::string(36, '-')),
                      std::string::npos);
        } else {
            EXPECT_EQ(log.find("Method"), std::string::npos);
        }
    }
}

TEST_F(AsioTest, WithoutTheLeftOutputThePluginNeverRunsButEventsAreTaken) {
    GetAsioEngine().host.outputLeft.store(4);
    GetAsioEngine().host.outputRight.store(5);
    UseFileDriver();
    Run(5);
    EXPECT_EQ(m_client.runs.load(), 0);
    EXPECT_EQ(m_client.collected.load(), 5);
    EXPECT_EQ(GetAsioEngine().host.sampleCounter.load(), 5 * 256);
}

TEST_F(AsioTest, UnsupportedOutputTypesAreToldOncePerDriverStart) {
    UseFileDriver();
    ::setenv("ASIO_FILE_TYPE", std::to_string(ASIOSTInt24LSB).c_str(), 1);
    Run(4);
    // Nothing is shown from the driver's thread; the user interface is told
    // once for the run, however many blocks and buffers met the type.
    EXPECT_TRUE(m_ui.boxes.empty());
    EXPECT_TRUE(TakeUnsupportedOutputNotice());
    EXPECT_FALSE(TakeUnsupportedOutputNotice());
    m_client.collected = 0;
    Run(2); // a new start of the driver tells again
    EXPECT_TRUE(TakeUnsupportedOutputNotice());
    EXPECT_FALSE(TakeUnsupportedOutputNotice());

    // Types outside both lists are left alone, without a notice.
    m_client.collected = 0;
    ::setenv("ASIO_FILE_TYPE", "21", 1);
    Run(2);
    EXPECT_FALSE(TakeUnsupportedOutputNotice());
    EXPECT_EQ(m_client.runs.load(), 4 + 2 + 2);
}

TEST_F(AsioTest, CallbackAllocatesNothingWhileItLogs) {
    UseFileDriver();
    ::setenv("ASIO_FILE_TYPE", std::to_string(ASIOSTInt16LSB).c_str(), 1);
    g_otherThreadAllocations = 0;
    Run(150); // two logged conversions per block: the log's whole first 200
    EXPECT_EQ(g_otherThreadAllocations.load(), 0);
    EXPECT_NE(LogText().find("Output #3   Index #1   channelNum: 1\n"), std::string::npos);
    EXPECT_NE(LogText().find("  Actual Buffers: 256\n\n\n  Method: Int16\n"), std::string::npos);
}

// The host sets the driver up through the driver itself (no environment):
// the keys it takes, and a start that ends at one it does not. A disk that
// fills up ends the driver's file at its last whole block, with a header
// that says so.
TEST_F(AsioTest, DriverTakesItsSettingsFromTheHost) {
    UseFileDriver();
    AsioEngine& e = GetAsioEngine();
    const std::string out = m_dir + "/options.wav";
    e.host.driverOptions = {{"type", std::to_string(ASIOSTInt16LSB)},
                            {"rate", "32000"},
                            {"channels", "0,3"},
                            {"out", out}};
    e.host.requestedRate = 32000;
    Run(4);
    e.host.requestedRate = 48000;
    EXPECT_EQ(std::getenv("ASIO_FILE_TYPE"), nullptr);
    const auto wav = ReadAll(out);
    ASSERT_EQ(wav.size(), 44u + 4 * 256 * 3 * 2); // every output has a buffer; 16-bit
    EXPECT_EQ(wav[20] | wav[21] << 8, 1);
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 32000);
    EXPECT_EQ(e.state.inputChannels, 0);
    EXPECT_EQ(e.state.outputChannels, 3);

    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"bogus", "1"}, {"rate", "5"}, {"type", "99"}, {"channels", "2"}, {"block", "x"}}) {
        e.host.driverOptions = {{key, value}};
        StartAudioDriver("File Driver");
        EXPECT_FALSE(e.host.driverStarted.load()) << key;
        EXPECT_EQ(e.startFailure, "it does not take the setting " + key + "=" + value);
        EXPECT_EQ(m_drivers->getCurrentDriverIndex(), -1) << key;
    }

    testing_disk::SmallDisk disk(64 * 1024);
    if (disk.Mounted()) {
        const std::string full = (disk.Path() / "full.wav").string();
        e.host.driverOptions = {{"out", full}};
        m_client.collected = 0;
        Run(100); // 200 kB of 32-bit stereo
        const auto b = ReadAll(full);
        ASSERT_GE(b.size(), 44u);
        const std::uint32_t data = b[40] | b[41] << 8 | b[42] << 16 | std::uint32_t(b[43]) << 24;
        EXPECT_EQ(b.size(), 44u + data);
        EXPECT_EQ(data % (256 * 8), 0u);
        EXPECT_GT(data, 0u);
        EXPECT_LT(data, 64u * 1024);
    }
}

TEST_F(AsioTest, ClearedRunningFlagEndsTheBlock) {
    UseFileDriver();
    GetAsioEngine().host.running.store(false);
    Run(3);
    EXPECT_EQ(m_client.runs.load(), 0);
    EXPECT_EQ(m_client.collected.load(), 3);
}

// A driver with its own MIDI input: it announces its port while its buffers
// are made and hands over each block's events just before the buffer switch;
// the next block takes exactly those, and a reset it asks for is kept for the
// user interface.
TEST(AsioMessages, MidiFromTheDriverAndResetRequests) {
    EXPECT_EQ(asioMessage(kAsioSelectorSupported, kAsioMidiInputPort, nullptr, nullptr), 1);
    EXPECT_EQ(asioMessage(kAsioSelectorSupported, kAsioMidiEvents, nullptr, nullptr), 1);
    char port[] = "Pellam:midi_in";
    EXPECT_EQ(asioMessage(kAsioMidiInputPort, 0, port, nullptr), 1);
    EXPECT_STREQ(GetAsioEngine().driverMidiPort, "Pellam:midi_in");

    struct Client : AsioHostClient {
        void DriverStarting(double, int) override {}
        void DriverStarted(float, int) override {}
        void CollectEvents(const AsioMidiEvent* e, int n) override {
            blocks.emplace_back(e, e + n);
        }
        void RunPlugin(float* const*, float* const*, int) override {}
        std::vector<std::vector<AsioMidiEvent>> blocks;
    } client;
    AsioEngine& e = GetAsioEngine();
    e.state = DriverState{}; // no buffers: only the events are taken
    e.state.preferredSize = 64;
    e.host.running.store(false);
    e.client = &client;
    AsioMidiEvent events[2] = {{3, 3, {0x90, 60, 100}}, {40, 2, {0xC0, 5, 0}}};
    EXPECT_EQ(asioMessage(kAsioMidiEvents, 2, events, nullptr), 1);
    bufferSwitchTimeInfo(nullptr, 0, 1);
    bufferSwitchTimeInfo(nullptr, 1, 1); // nothing new: none again
    // More than a block holds: the rest is dropped, not written past the end.
    std::vector<AsioMidiEvent> flood(kMaxDriverMidiEvents + 10, events[0]);
    EXPECT_EQ(asioMessage(kAsioMidiEvents, std::int32_t(flood.size()), flood.data(), nullptr), 1);
    bufferSwitchTimeInfo(nullptr, 0, 1);
    e.client = nullptr;
    e.state.preferredSize = 0;
    ASSERT_EQ(client.blocks.size(), 3u);
    ASSERT_EQ(client.blocks[0].size(), 2u);
    EXPECT_EQ(client.blocks[0][0].frame, 3);
    EXPECT_EQ(client.blocks[0][1].frame, 40);
    EXPECT_EQ(client.blocks[0][1].data[0], 0xC0);
    EXPECT_TRUE(client.blocks[1].empty());
    EXPECT_EQ(client.blocks[2].size(), std::size_t(kMaxDriverMidiEvents));

    TakeDriverResetRequest();
    EXPECT_FALSE(TakeDriverResetRequest());
    EXPECT_EQ(asioMessage(kAsioResetRequest, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(TakeDriverResetRequest());
    EXPECT_FALSE(TakeDriverResetRequest());
    StopAudioDriver(); // forgets the driver's port
    EXPECT_STREQ(GetAsioEngine().driverMidiPort, "");
}

TEST(AsioMessages, Answers) {
    const std::pair<int, int> supported[] = {{2, 1}, {3, 1}, {4, 0}, {5, 1},  {6, 1},
                                             {7, 1}, {8, 1}, {9, 1}, {10, 0}, {1, 0}};
    for (const auto& [value, answer] : supported)
        EXPECT_EQ(asioMessage(kAsioSelectorSupported, value, nullptr, nullptr), answer) << value;
    const std::pair<int, int> answers[] = {{2, 2}, {3, 1}, {5, 1}, {6, 1},
                                           {7, 1}, {4, 0}, {8, 0}, {99, 0}};
    for (const auto& [selector, answer] : answers)
        EXPECT_EQ(asioMessage(selector, 0, nullptr, nullptr), answer) << selector;
}

TEST(AsioHostLog, KeepsSixThousandBytesAndSavesThemAll) {
    HostLog log;
    log.Write(std::string(5990, 'a'));
    log.Write("0123456789ABCDEF");
    EXPECT_EQ(log.Used(), 6000u);
    EXPECT_EQ(std::string(log.Data() + 5990, 10), "0123456789");
    log.Write("more");
    EXPECT_EQ(log.Used(), 6000u);
    const std::string path = testing::TempDir() + "/asio.log";
    HostLog fresh;
    fresh.Write("Asio Started.\n");
    ASSERT_TRUE(fresh.Save(path));
    const auto bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 6000u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 14), "Asio Started.\n");
    EXPECT_EQ(bytes[5999], 0);
    std::remove(path.c_str());
}

} // namespace

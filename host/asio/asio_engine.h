#pragma once
// The host's audio engine on an ASIO driver: the start and stop sequences,
// the double buffers, and the buffer-switch callback that feeds the selected
// input channels to the plug-in and writes its two outputs, converted, into
// the two selected output channels. The host program supplies the plug-in,
// its MIDI events and the recorder through AsioHostClient.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asio.h"

constexpr int kMaxAsioBuffers = 20;        // per direction
constexpr int kHostBufferFrames = 16384;   // the plug-in's input and output buffers
constexpr std::size_t kHostLogSize = 6000; // bytes
constexpr int kMaxDriverMidiEvents = 512;  // per block, from a driver's own MIDI input

struct DriverState {
    ASIODriverInfo driverInfo{};
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    std::int32_t minSize = 0, maxSize = 0, preferredSize = 0, granularity = 0;
    ASIOSampleRate sampleRate = 0;
    bool postOutput = false;
    std::int32_t inputLatency = 0, outputLatency = 0;
    std::int32_t inputBuffers = 0, outputBuffers = 0;
    ASIOBufferInfo bufferInfos[2 * kMaxAsioBuffers]{};
    ASIOChannelInfo channelInfos[2 * kMaxAsioBuffers]{};
};

// A fixed 6000-byte text buffer; what does not fit is dropped. Saved whole
// (unwritten bytes included) when the program ends. Writers on the user
// interface and the driver's thread each take their own stretch of it.
class HostLog {
public:
    HostLog() { Clear(); }
    void Write(std::string_view text);
    // printf-style, formatted on the stack (no allocation: usable in the
    // audio callback); at most 255 bytes.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Clear();
    bool Save(const std::string& path) const;
    const char* Data() const { return m_text; }
    std::size_t Used() const { return std::min(m_used.load(), kHostLogSize); }

private:
    char m_text[kHostLogSize];
    std::atomic<std::size_t> m_used{0};
};

// What the host program does for the engine (its plug-in, MIDI and recorder).
class AsioHostClient {
public:
    virtual ~AsioHostClient() = default;
    // Before the buffers are made: the recorder's rate and the MIDI clock
    // (sample frames per millisecond).
    virtual void DriverStarting(double recorderRate, int framesPerMillisecond) = 0;
    // After the start: clear the MIDI clock's first-event flag and, when a
    // plug-in is loaded, give it its sample rate and block size.
    virtual void DriverStarted(float pluginRate, int blockSize) = 0;
    // Once per block, on the driver's thread: take the MIDI events that
    // arrived since the last block (whether or not the plug-in runs), and
    // the `count` events the driver's own MIDI input gave for this block
    // (frames from the block's start; none from most drivers).
    virtual void CollectEvents(const AsioMidiEvent* driverEvents, int count) = 0;
    // On the driver's thread: pass the collected events to the plug-in, run
    // it on n frames (outputs already zeroed) and record the block when
    // recording is on.
    virtual void RunPlugin(float* const* inputs, float* const* outputs, int n) = 0;
};

// Host-wide values the callback reads; the user interface writes some of them.
struct AsioHostValues {
    int inputLeft = 0, inputRight = 1;
    std::atomic<int> outputLeft{0}; // L; R = L + 1
    std::atomic<int> outputRight{1};
    std::atomic<bool> running{false};
    std::atomic<bool> driverStarted{false};
    std::atomic<std::int64_t> sampleCounter{0};
    std::vector<float> buffers[4]; // inputs 0, 1 and outputs 0, 1
    // What the start sequence asks the driver for: the sample rate, and a
    // block size other than the driver's preferred one (0: the driver's),
    // used when the driver allows it.
    double requestedRate = 48000.0;
    int requestedBlock = 0;
    // Settings for the driver itself, handed to it (kAsioSetOption) right
    // after init; a key it does not take fails the start.
    std::vector<std::pair<std::string, std::string>> driverOptions;
    // When the driver cannot run at requestedRate, run at the rate it has
    // (a driver clocked by a sound server) instead of not starting.
    bool followDriverRate = false;
    AsioHostValues();
};

// The engine's state: one per process, as the driver's callbacks carry no
// context.
struct AsioEngine {
    DriverState state;
    AsioHostValues host;
    HostLog log;
    AsioHostClient* client = nullptr;
    int loggedConversions = 0; // output conversions written to the log (at most 200)
    // An output buffer of a sample type the engine cannot write was met in
    // this run of the driver; the user interface tells the user once.
    std::atomic<bool> unsupportedOutput{false};
    bool unsupportedTold = false;
    // Why the last start sequence ended before the driver ran ("" once it
    // runs): for the user interface to say. Written on the host's thread.
    std::string startFailure;
    // The driver's own MIDI input port, announced while its buffers were
    // made ("" for none); the host then takes MIDI from the driver alone.
    char driverMidiPort[64] = {};
    // MIDI the driver handed over for its next block (driver's thread).
    AsioMidiEvent driverMidi[kMaxDriverMidiEvents]{};
    int driverMidiCount = 0;
    // The driver asked to be started again (its server changed its block
    // size or rate, or went away); the user interface does it.
    std::atomic<bool> resetRequested{false};
};

// True once per driver start when the callback met an output sample type it
// cannot write ("Unsupported streaming model---"); for the user interface's
// timer, which shows the box.
bool TakeUnsupportedOutputNotice();

AsioEngine& GetAsioEngine();

// True once for each reset the driver asked for since the last call; the
// user interface then stops the driver and starts it again by name.
bool TakeDriverResetRequest();

// The full start sequence on the named driver; stops silently or with a log
// line at the first failure.
void StartAudioDriver(const std::string& name);
// ASIOStop, ASIODisposeBuffers, ASIOExit, and the list entry closed.
void StopAudioDriver();
// Channels, buffer sizes and rate of the initialised driver: 0, or −1 .. −6
// for the step that failed.
int CollectDriverInfo();
ASIOError CreateAudioBuffers();

// The callbacks handed to the driver.
void bufferSwitch(std::int32_t index, ASIOBool processNow);
void sampleRateDidChange(ASIOSampleRate rate);
std::int32_t asioMessage(std::int32_t selector, std::int32_t value, void* message, double* opt);
ASIOTime* bufferSwitchTimeInfo(ASIOTime* time, std::int32_t index, ASIOBool processNow);

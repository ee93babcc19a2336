/*
 * Brings an ASIO driver up and down for the host and runs the plug-in from the driver's callbacks.
 * StartAudioDriver loads and initialises the named driver, passes the host's options, reads
 * channels, block sizes and rate, sets the rate, creates one buffer per channel and starts it,
 * leaving a reason in startFailure at the first failing step. The driver then calls
 * bufferSwitchTimeInfo once per block on its own thread: chosen inputs become floats in host
 * buffers 0 and 1, the plug-in fills 2 and 3, and those are clamped into the chosen outputs.
 */
#include "asio_engine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "asio_drivers.h"
#include "platform/ui.h"
#include "platform/verbose.h"
#include "platform/winpath.h"

namespace {

constexpr int kLoggedConversions = 200;

// Handed to the driver in createBuffers; from then on the driver calls these functions.
const ASIOCallbacks kCallbacks = {&bufferSwitch, &sampleRateDidChange, &asioMessage,
                                  &bufferSwitchTimeInfo};

// Output sample types left untouched, and those that get the message box.
bool IgnoredType(ASIOSampleType t) {
    // Values in the gaps of the ASIOSampleType list and those above ASIOSTInt32LSB24 are skipped
    // silently. Any other type besides the three converted ones raises the unsupported-output flag
    // instead.
    return (t >= 5 && t <= 7) || (t >= 12 && t <= 15) || (t >= 21 && t <= 23) || t > 27;
}

// Integers are scaled by the reciprocal of the largest value ConvertOutput multiplies by, so Int16
// 16384 gives about 0.50002. Float32 is copied as is, and any other type leaves the destination's
// previous samples.
void ConvertInput(const ASIOChannelInfo& channel, const void* from, float* to, int n) {
    switch (channel.type) {
    case ASIOSTInt16LSB: {
        const auto* s = static_cast<const std::int16_t*>(from);
        for (int i = 0; i < n; ++i)
            to[i] = float(s[i] * 3.051850947599719e-05);
        break;
    }
    case ASIOSTInt32LSB: {
        const auto* s = static_cast<const std::int32_t*>(from);
        for (int i = 0; i < n; ++i)
            to[i] = float(s[i] * 4.656612875245797e-10);
        break;
    }
    case ASIOSTFloat32LSB:
        std::memcpy(to, from, sizeof(float) * std::size_t(n));
        break;
    default:
        break;
    }
}

// The first integer conversions of a run leave a trace in the host log.
void LogConversion(AsioEngine& e, int position, std::int32_t index, const ASIOBufferInfo& info,
                   bool int16, int n) {
    // Capped at kLoggedConversions entries so the fixed-size log is not filled from the audio
    // thread.
    if (e.loggedConversions >= kLoggedConversions) return;
    const DriverState& s = e.state;
    // The first logged conversion also records the driver's sizes and buffer counts.
    if (e.loggedConversions == 0) {
        e.log.Printf("--Min block size: %d\n  Max block size: %d\n  Output Latency: %d\n",
                     int(s.minSize), int(s.maxSize), int(s.outputLatency));
        e.log.Printf("  Output Channels: %d\n  Input Buffers: %d\n  Output Buffers: %d\n",
                     int(s.outputChannels), int(s.inputBuffers), int(s.outputBuffers));
        e.log.Printf("  Actual Buffers: %d\n\n\n", n);
        e.log.Write(int16 ? "  Method: Int16\n" : "  Method: Int32\n");
    }
    e.log.Printf("Output #%d   Index #%d   channelNum: %d\n%s\n", position, int(index),
                 int(info.channelNum), "------------------------------------");
    ++e.loggedConversions;
}

// Limits the plug-in's output to −1..1 in place and stores it in the
// channel's sample type; stops where the running flag is cleared.
void ConvertOutput(AsioEngine& e, int position, std::int32_t index, float* source, int n) {
    const ASIOBufferInfo& info = e.state.bufferInfos[position];
    const ASIOSampleType type = e.state.channelInfos[position].type;
    // Bit 0 of the driver's index picks which half of the double buffer this block fills.
    void* to = info.buffers[index & 1];
    if (IgnoredType(type) || !to) return;
    if (type != ASIOSTInt16LSB && type != ASIOSTInt32LSB && type != ASIOSTFloat32LSB) {
        // The box is shown by the user interface (no window from the driver's
        // thread, and not one per block).
        e.unsupportedOutput.store(true, std::memory_order_relaxed);
        return;
    }
    if (type != ASIOSTFloat32LSB)
        LogConversion(e, position, index, info, type == ASIOSTInt16LSB, n);
    for (int i = 0; i < n; ++i) {
        // Checked before each sample, so a stop in mid-block leaves the rest of the driver buffer
        // as it was.
        if (!e.host.running.load(std::memory_order_acquire)) return;
        // Clamped in place, so the host buffer holds the limited value as well. For example, 1.5
        // becomes 1.0 and is stored as Int16 32767, while -0.5 gives -16383.5, truncated toward
        // zero to -16383.
        const float v = std::clamp(source[i], -1.0f, 1.0f);
        source[i] = v;
        if (type == ASIOSTInt16LSB)
            static_cast<std::int16_t*>(to)[i] = std::int16_t(v * 32767.0);
        else if (type == ASIOSTInt32LSB)
            static_cast<std::int32_t*>(to)[i] = std::int32_t(v * 2147483647.0);
        else
            static_cast<float*>(to)[i] = v;
    }
}

void RunPlugin(AsioEngine& e, int n) {
    if (e.loggedConversions < kLoggedConversions) e.log.Write("\n----VST Call\n");
    // Buffers 0 and 1 hold the converted inputs and 2 and 3 take the output. The outputs are
    // zeroed first, so with no client, or a plug-in that writes nothing, the block is silence.
    float* inputs[2] = {e.host.buffers[0].data(), e.host.buffers[1].data()};
    float* outputs[2] = {e.host.buffers[2].data(), e.host.buffers[3].data()};
    std::fill_n(outputs[0], n, 0.0f);
    std::fill_n(outputs[1], n, 0.0f);
    if (e.client) e.client->RunPlugin(inputs, outputs, n);
}

} // namespace

// ------------------------------------------------------------------ log

void HostLog::Printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the untruncated length, so longer text is cut to the 255 characters that
    // fit. A negative result (format error) writes nothing.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) Write(std::string_view(text, std::min(std::size_t(n), sizeof text - 1)));
}

void HostLog::Write(std::string_view text) {
    // fetch_add reserves a separate range for each writer, so concurrent writes do not overlap.
    // m_used keeps growing past the end, and text that straddles the end is cut at kHostLogSize.
    const std::size_t start = m_used.fetch_add(text.size(), std::memory_order_relaxed);
    if (start >= kHostLogSize) return;
    std::memcpy(m_text + start, text.data(), std::min(text.size(), kHostLogSize - start));
}

void HostLog::Clear() {
    std::memset(m_text, 0, sizeof m_text);
    m_used.store(0);
}

bool HostLog::Save(const std::string& path) const {
    platform::CreateParentFolders(path);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    // The whole buffer is saved, zeros after the used part included. Success needs every byte
    // written and a clean close.
    const bool ok = std::fwrite(m_text, 1, kHostLogSize, f) == kHostLogSize;
    return std::fclose(f) == 0 && ok;
}

// ------------------------------------------------------------------ engine

AsioHostValues::AsioHostValues() {
    // Each buffer holds kHostBufferFrames samples, the largest block bufferSwitchTimeInfo accepts.
    for (auto& b : buffers)
        b.assign(kHostBufferFrames, 0.0f);
}

AsioEngine& GetAsioEngine() {
    static AsioEngine engine;
    return engine;
}

bool TakeDriverResetRequest() {
    // exchange clears the flag as it reads it, so each reset request is reported once.
    return GetAsioEngine().resetRequested.exchange(false);
}

bool TakeUnsupportedOutputNotice() {
    AsioEngine& e = GetAsioEngine();
    // True once per start: StartAudioDriver resets unsupportedTold, and until then later flags are
    // not reported again.
    if (e.unsupportedTold || !e.unsupportedOutput.load()) return false;
    e.unsupportedTold = true;
    return true;
}

int CollectDriverInfo() {
    DriverState& s = GetAsioEngine().state;
    // Returns 0 on success, or a negative number that differs with the step that failed.
    if (ASIOGetChannels(&s.inputChannels, &s.outputChannels) != ASE_OK) return -1;
    if (ASIOGetBufferSize(&s.minSize, &s.maxSize, &s.preferredSize, &s.granularity) != ASE_OK)
        return -2;
    if (ASIOGetSampleRate(&s.sampleRate) != ASE_OK) return -3;
    // A rate of zero or less, or above 96000, is replaced by 44100 and read back, so state holds
    // what the driver took.
    if (s.sampleRate <= 0.0 || s.sampleRate > 96000.0) {
        if (ASIOSetSampleRate(44100.0) != ASE_OK) return -5;
        if (ASIOGetSampleRate(&s.sampleRate) != ASE_OK) return -6;
    }
    // A single call decides whether the driver takes outputReady; bufferSwitchTimeInfo calls it
    // after each block only then.
    s.postOutput = ASIOOutputReady() == ASE_OK;
    return 0;
}

ASIOError CreateAudioBuffers() {
    DriverState& s = GetAsioEngine().state;
    // A block size the host asked for, when the driver allows it.
    const int wanted = GetAsioEngine().host.requestedBlock;
    // With min 64 and max 2048, a request of 256 is used, while one of 4096 leaves the driver's
    // preferred size.
    if (wanted > 0 && wanted >= s.minSize && wanted <= s.maxSize) s.preferredSize = wanted;
    // The plug-in's buffers hold kHostBufferFrames; a driver asking for
    // larger blocks cannot be served.
    if (s.preferredSize <= 0 || s.preferredSize > kHostBufferFrames) return ASE_InvalidMode;
    // Inputs take the first slots and outputs follow, each numbered from channel 0, so
    // bufferInfos[b] and channelInfos[b] describe the same buffer.
    s.inputBuffers = std::clamp(s.inputChannels, 0, kMaxAsioBuffers);
    s.outputBuffers = std::clamp(s.outputChannels, 0, kMaxAsioBuffers);
    int i = 0;
    for (int c = 0; c < s.inputBuffers; ++c, ++i)
        s.bufferInfos[i] = {1, c, {nullptr, nullptr}};
    for (int c = 0; c < s.outputBuffers; ++c, ++i)
        s.bufferInfos[i] = {0, c, {nullptr, nullptr}};
    ASIOError result = ASIOCreateBuffers(s.bufferInfos, s.inputBuffers + s.outputBuffers,
                                         s.preferredSize, &kCallbacks);
    if (result != ASE_OK) return result;
    for (int b = 0; b < s.inputBuffers + s.outputBuffers; ++b) {
        s.channelInfos[b] = {};
        s.channelInfos[b].channel = s.bufferInfos[b].channelNum;
        s.channelInfos[b].isInput = s.bufferInfos[b].isInput;
        result = ASIOGetChannelInfo(&s.channelInfos[b]);
        // Stops at the first channel the driver cannot describe and returns that error.
        if (result != ASE_OK) break;
    }
    if (result == ASE_OK) {
        result = ASIOGetLatencies(&s.inputLatency, &s.outputLatency);
        // The driver's latencies on standard output, when asked for (--verbose).
        if (result == ASE_OK && platform::Verbose())
            std::printf("ASIOGetLatencies (input: %d, output: %d);\n", int(s.inputLatency),
                        int(s.outputLatency));
    }
    return result;
}

void StartAudioDriver(const std::string& name) {
    AsioEngine& e = GetAsioEngine();
    AsioDrivers* drivers = GetAsioDrivers();
    // Cleared before loading, since createBuffers may report a driver MIDI port through
    // asioMessage.
    e.driverMidiPort[0] = '\0';
    e.startFailure.clear();
    if (!drivers || !drivers->loadDriver(name)) {
        e.startFailure = "the driver could not be loaded";
        return;
    }
    if (ASIOInit(&e.state.driverInfo) != ASE_OK) {
        drivers->removeCurrentDriver();
        e.log.Write("Asio Driver Removed.\n");
        e.startFailure = e.state.driverInfo.errorMessage[0] ? e.state.driverInfo.errorMessage
                                                            : "it did not initialise";
        return;
    }
    e.log.Write("Asio Driver Loaded: " + name + "\n");
    // Options are passed after ASIOInit and before the first query for channels, sizes or rate.
    // Any refused option aborts the start.
    for (const auto& [key, value] : e.host.driverOptions) {
        AsioOption option{key.c_str(), value.c_str()};
        if (ASIOFuture(kAsioSetOption, &option) != ASE_SUCCESS) {
            ASIOExit();
            e.log.Write("Asio Exited.\n");
            e.startFailure = "it does not take the setting " + key + "=" + value;
            return;
        }
    }
    if (CollectDriverInfo() != 0) {
        ASIOExit();
        e.log.Write("Asio Exited.\n");
        e.startFailure = "it reported no channels, block sizes or sample rate";
        return;
    }
    e.log.Write("Asio Driver Initialized.\n");
    double rate = e.host.requestedRate > 0 ? e.host.requestedRate : 48000.0;
    if (ASIOSetSampleRate(rate) != ASE_OK) {
        // A driver that runs at its server's rate keeps it, when the host
        // may follow it.
        const double own = e.state.sampleRate;
        if (!e.host.followDriverRate || own <= 0 || ASIOSetSampleRate(own) != ASE_OK) {
            char why[64];
            std::snprintf(why, sizeof why, "it cannot run at %g Hz", rate);
            e.startFailure = why;
            return;
        }
        rate = own;
    }
    e.log.Printf("Sample Rate set to %g.\n", rate);
    // From here on the driver runs at the rate just set, and that is the
    // rate the plug-in must be told, or it would play out of tune.
    ASIOSampleRate running = 0;
    // Prefers the rate the driver reports after the set, and falls back to the requested rate when
    // it reports none.
    e.state.sampleRate = ASIOGetSampleRate(&running) == ASE_OK && running > 0 ? running : rate;
    // The second argument is the rate divided by 1000, at least 1: 44100 gives 44 and 48000 gives
    // 48.
    if (e.client) e.client->DriverStarting(rate, std::max(1, int(rate / 1000.0)));
    // Cleared before buffers exist, so an unsupported type found in this run leads to one notice.
    e.unsupportedOutput.store(false);
    e.unsupportedTold = false;
    if (CreateAudioBuffers() != ASE_OK) {
        e.startFailure = "it could not open its sound device or server, which may be gone or "
                         "in use by another program";
        e.driverMidiPort[0] = '\0';
        return;
    }
    e.log.Write("Buffers Created.\n");
    if (ASIOStart() != ASE_OK) {
        ASIODisposeBuffers();
        e.log.Write("Buffers Disposed.\n");
        e.startFailure = "it did not start";
        e.driverMidiPort[0] = '\0';
        return;
    }
    e.host.driverStarted.store(true);
    e.log.Write("Asio Started.\n");
    e.log.Write("Block Size:" + std::to_string(e.state.preferredSize) + "\n");
    if (e.client) e.client->DriverStarted(float(e.state.sampleRate), e.state.preferredSize);
}

void StopAudioDriver() {
    AsioEngine& e = GetAsioEngine();
    ASIOStop();
    ASIODisposeBuffers();
    ASIOExit();
    // ASIOExit closes the driver only if it was initialised. This call also closes one that was
    // loaded but never initialised; after a close the index is -1 and nothing more is closed.
    if (AsioDrivers* drivers = GetAsioDrivers()) drivers->removeCurrentDriver();
    e.host.driverStarted.store(false);
    e.driverMidiPort[0] = '\0';
    e.driverMidiCount = 0;
}

// ------------------------------------------------------------------ callbacks

void bufferSwitch(std::int32_t index, ASIOBool processNow) {
    ASIOTime time{};
    // The flags are set only when the driver reports its position; otherwise zeros go on marked
    // invalid.
    if (ASIOGetSamplePosition(&time.timeInfo.samplePosition, &time.timeInfo.systemTime) == ASE_OK)
        time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
    bufferSwitchTimeInfo(&time, index, processNow);
}

void sampleRateDidChange(ASIOSampleRate) {}

std::int32_t asioMessage(std::int32_t selector, std::int32_t value, void* message, double*) {
    AsioEngine& e = GetAsioEngine();
    switch (selector) {
    case kAsioSelectorSupported:
        // Lists the selectors this host answers, its MIDI extension included, so a driver offers
        // its MIDI port and events only to a host that answers 1 here.
        return value == kAsioEngineVersion || value == kAsioResetRequest ||
                       value == kAsioResyncRequest || value == kAsioLatenciesChanged ||
                       value == kAsioSupportsTimeInfo || value == kAsioSupportsTimeCode ||
                       value == kAsioMMCCommand || value == kAsioMidiInputPort ||
                       value == kAsioMidiEvents
                   ? 1
                   : 0;
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
        // Answered at once; the user interface restarts the driver.
        e.resetRequested.store(true);
        return 1;
    case kAsioMidiInputPort: {
        const char* name = static_cast<const char*>(message);
        // A null or empty name is declined with 0, and the driver then keeps its MIDI.
        if (!name || !*name) return 0;
        // The name is copied and cut to the buffer's size, since the driver's string is only valid
        // during the call.
        std::snprintf(e.driverMidiPort, sizeof e.driverMidiPort, "%s", name);
        return 1;
    }
    case kAsioMidiEvents: {
        // Added to what the coming block takes (the driver's thread, no
        // allocation); what does not fit is dropped.
        const auto* events = static_cast<const AsioMidiEvent*>(message);
        // Null events are refused; a zero or negative count with events is acknowledged and
        // nothing is copied.
        if (!events || value <= 0) return events ? 1 : 0;
        // Only the room left is taken: with 3 free slots and 10 events, the first 3 are kept. max
        // stops a negative n when the count is already at or past capacity.
        const int n = std::min(int(value), kMaxDriverMidiEvents - e.driverMidiCount);
        std::copy_n(events, std::max(n, 0), e.driverMidi + e.driverMidiCount);
        e.driverMidiCount += std::max(n, 0);
        return 1;
    }
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
    case kAsioSupportsTimeInfo:
        return 1;
    default:
        return 0;
    }
}

ASIOTime* bufferSwitchTimeInfo(ASIOTime*, std::int32_t index, ASIOBool) {
    AsioEngine& e = GetAsioEngine();
    DriverState& s = e.state;
    AsioHostValues& h = e.host;
    const int n = s.preferredSize;
    // Counted before the size check, so the counter advances even for a block that is not
    // processed.
    h.sampleCounter.fetch_add(n, std::memory_order_relaxed);
    // Events are handed over and the count reset in every block, before the size check, so each
    // batch reaches the plug-in once.
    if (e.client) e.client->CollectEvents(e.driverMidi, e.driverMidiCount);
    e.driverMidiCount = 0;
    if (n <= 0 || n > kHostBufferFrames) return nullptr;

    const int left = h.outputLeft.load(std::memory_order_relaxed);
    const int right = h.outputRight.load(std::memory_order_relaxed);
    for (int b = 0; b < s.inputBuffers + s.outputBuffers; ++b) {
        const ASIOBufferInfo& info = s.bufferInfos[b];
        if (info.isInput) {
            // Only the two chosen input channels are read. Inputs come first in bufferInfos, so
            // both are converted before the plug-in runs.
            if (info.channelNum != h.inputLeft && info.channelNum != h.inputRight) continue;
            // A cleared running flag ends the block at once, without outputReady.
            if (!h.running.load(std::memory_order_acquire)) return nullptr;
            const void* from = info.buffers[index & 1];
            if (from)
                ConvertInput(s.channelInfos[b], from,
                             h.buffers[info.channelNum == h.inputLeft ? 0 : 1].data(), n);
            continue;
        }
        if (info.channelNum != left && info.channelNum != right) continue;
        if (!h.running.load(std::memory_order_acquire)) return nullptr;
        // The plug-in runs once per block, when the loop reaches the left output channel; that
        // channel converts buffer 2 and the right one buffer 3.
        if (info.channelNum == left) RunPlugin(e, n);
        ConvertOutput(e, b, index, h.buffers[info.channelNum == left ? 2 : 3].data(), n);
    }
    if (s.postOutput) ASIOOutputReady();
    return nullptr;
}

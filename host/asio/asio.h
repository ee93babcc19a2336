#pragma once
// The ASIO driver interface as this host uses it: result codes, sample
// types, the records exchanged with a driver, the callback record and the
// driver object's operations, written from the interface's published
// description. Integers the interface defines as 32-bit stay 32-bit here.
//
// Drivers are shared objects. Each exports one factory, kAsioFactorySymbol,
// that makes a new driver object; the host reaches it through the registry
// stand-in (see asio_list.h).
#include <cstdint>

using ASIOError = std::int32_t;
using ASIOBool = std::int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = std::int32_t;

enum : ASIOError {
    ASE_OK = 0,
    ASE_SUCCESS = 0x3f4847a0, // a "future" call that succeeded
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_InvalidMode = -997,
    ASE_SPNotAdvancing = -996,
    ASE_NoClock = -995,
    ASE_NoMemory = -994,
};

enum : ASIOSampleType {
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    ASIOSTInt32MSB16 = 8,
    ASIOSTInt32MSB18 = 9,
    ASIOSTInt32MSB20 = 10,
    ASIOSTInt32MSB24 = 11,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20,
    ASIOSTInt32LSB16 = 24,
    ASIOSTInt32LSB18 = 25,
    ASIOSTInt32LSB20 = 26,
    ASIOSTInt32LSB24 = 27,
};

// asioMessage selectors.
enum : std::int32_t {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7,
    kAsioSupportsTimeCode = 8,
    kAsioMMCCommand = 9,
};

// MIDI input of a driver that has one (a server's MIDI port beside its audio
// ports), handed to the host over asioMessage. This is the host's own
// extension of the interface; a host that does not know the selectors
// answers 0 to them, and the driver then keeps its MIDI to itself.
//  - kAsioMidiInputPort, from createBuffers on the host's thread: message is
//    the port's name (const char*). The host answers 1 when it takes the
//    driver's MIDI (and then opens no MIDI input of its own).
//  - kAsioMidiEvents, on the driver's thread just before each buffer switch:
//    value is the number of events, message points to them (AsioMidiEvent,
//    in time order), the events that arrived in the period of that block.
//    They are valid during the call only; the host copies what it keeps,
//    without allocating.
enum : std::int32_t {
    kAsioMidiInputPort = 0x4D494450, // 'MIDP'
    kAsioMidiEvents = 0x4D494445,    // 'MIDE'
};

struct AsioMidiEvent {
    std::int32_t frame;   // offset in the block, 0 .. block size - 1
    std::uint8_t size;    // bytes used, 1..3
    std::uint8_t data[3]; // one short message, status byte first
};

struct ASIODriverInfo {
    std::int32_t asioVersion;
    std::int32_t driverVersion;
    char name[32];
    char errorMessage[124];
    void* sysRef;
};

// A 64-bit count as two 32-bit halves.
struct ASIOSamples {
    std::uint32_t hi;
    std::uint32_t lo;
};
using ASIOTimeStamp = ASIOSamples;

inline ASIOSamples ToAsioSamples(std::uint64_t v) {
    return {std::uint32_t(v >> 32), std::uint32_t(v)};
}

struct ASIOBufferInfo {
    ASIOBool isInput;
    std::int32_t channelNum;
    void* buffers[2]; // the two halves of the double buffer
};

struct ASIOChannelInfo {
    std::int32_t channel;
    ASIOBool isInput;
    ASIOBool isActive;
    std::int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

enum : std::uint32_t {
    kSystemTimeValid = 1,
    kSamplePositionValid = 2,
    kSampleRateValid = 4,
    kSpeedValid = 8,
};

struct AsioTimeInfo {
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    std::uint32_t flags;
    char reserved[12];
};

struct ASIOTimeCode {
    double speed;
    ASIOSamples timeCodeSamples;
    std::uint32_t flags;
    char future[64];
};

struct ASIOTime {
    std::int32_t reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

struct ASIOCallbacks {
    void (*bufferSwitch)(std::int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message,
                                double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, std::int32_t doubleBufferIndex,
                                      ASIOBool directProcess);
};

// The driver's own settings, given between init and the first call that
// asks for channels, block sizes or the rate: future(kAsioSetOption, &option)
// with option a key and its value as text. A driver answers ASE_SUCCESS for
// a key it took, ASE_InvalidParameter for one it does not know or a value it
// refuses.
inline constexpr std::int32_t kAsioSetOption = 0x4F505453; // 'OPTS'
struct AsioOption {
    const char* key;
    const char* value;
};

// The driver object.
class IASIO {
public:
    virtual ~IASIO() = default;
    virtual ASIOBool init(void* sysHandle) = 0;
    virtual void getDriverName(char* name) = 0; // at most 32 bytes with the terminator
    virtual std::int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char* message) = 0; // at most 124 bytes
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) = 0;
    virtual ASIOError getLatencies(std::int32_t* input, std::int32_t* output) = 0;
    virtual ASIOError getBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                                    std::int32_t* preferredSize, std::int32_t* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t count,
                                    std::int32_t bufferSize, const ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError outputReady() = 0;
    // Calls outside the list above (kAsioSetOption); a driver that takes
    // none keeps this.
    virtual ASIOError future(std::int32_t /*selector*/, void* /*opt*/) {
        return ASE_InvalidParameter;
    }
};

// The one function a driver module exports: a new driver object, owned by the
// caller (deleted through the virtual destructor).
extern "C" {
using AsioFactory = IASIO* (*)();
}
inline constexpr const char* kAsioFactorySymbol = "CreateAsioDriver";

/*
 * Keeps the process's driver list and the one driver that ASIOInit accepted, and routes each ASIO
 * call to that driver. loadDriver opens a list entry and makes it current. ASIOInit initialises
 * that entry's object and, on success, records it in theAsioDriver, which every forwarding call
 * tests. removeCurrentDriver, ASIOExit, a failed init and SetAsioDrivers clear that pointer, so it
 * does not outlive the entry or list it came from. The calls therefore need loadDriver, then
 * ASIOInit, before anything else.
 */
#include "asio_drivers.h"

#include <algorithm>
#include <cstring>

namespace {

AsioDrivers* g_drivers = nullptr;
IASIO* theAsioDriver = nullptr; // the current driver once ASIOInit succeeded

constexpr int kNameLimit = 32;

// size must be at least 1. The copy is cut to size - 1 bytes and always terminated, so a
// 40-character name in a 32-byte field keeps its first 31.
void CopyText(char* to, std::size_t size, const char* text) {
    const std::size_t n = std::min(std::strlen(text), size - 1);
    std::memmove(to, text, n);
    to[n] = '\0';
}

// This is the current entry's object whether or not it has been initialised, and null when there
// is no global list or no entry at the current index.
IASIO* CurrentObject() {
    if (!g_drivers) return nullptr;
    const DriverEntry* e = g_drivers->list().entry(g_drivers->getCurrentDriverIndex());
    return e ? e->driver : nullptr;
}

} // namespace

AsioDrivers* GetAsioDrivers() {
    return g_drivers;
}

void SetAsioDrivers(AsioDrivers* drivers) {
    g_drivers = drivers;
    theAsioDriver = nullptr;
}

AsioDrivers::AsioDrivers() = default;

AsioDrivers::~AsioDrivers() {
    removeCurrentDriver();
    // Only the global list clears the global state, so destroying another list leaves the
    // initialised driver alone.
    if (g_drivers == this) SetAsioDrivers(nullptr);
}

bool AsioDrivers::loadDriver(const std::string& name) {
    for (int i = 0; i < m_list.asioGetNumDev(); ++i) {
        std::string candidate;
        m_list.asioGetDriverName(i, candidate, kNameLimit);
        if (candidate != name) continue;
        // Read before closing, because removeCurrentDriver resets the index and the name can no
        // longer be looked up.
        const std::string previous = getCurrentDriverName();
        removeCurrentDriver();
        IASIO* driver = nullptr;
        if (m_list.asioOpenDriver(i, &driver) == 0) {
            m_nCurrent = i;
            return true;
        }
        m_nCurrent = -1;
        // Reopens the driver that was current before. The name check stops a driver retrying
        // itself, and the recursion ends because a failing retry finds previous empty, since the
        // index is already -1.
        if (!previous.empty() && previous != name) loadDriver(previous);
        return false;
    }
    return false;
}

void AsioDrivers::removeCurrentDriver() {
    if (m_nCurrent >= 0) {
        // theAsioDriver is cleared before the close so no forwarding call reaches a closed driver,
        // but only when this is the global list and its current object is the initialised one.
        if (g_drivers == this && CurrentObject() == theAsioDriver) theAsioDriver = nullptr;
        m_list.asioCloseDriver(m_nCurrent);
    }
    m_nCurrent = -1;
}

std::string AsioDrivers::getCurrentDriverName() const {
    std::string name;
    if (m_nCurrent >= 0) m_list.asioGetDriverName(m_nCurrent, name, kNameLimit);
    return name;
}

// ------------------------------------------------------------------ calls

ASIOError ASIOInit(ASIODriverInfo* info) {
    // These defaults are written before anything can fail, so a caller sees them when no driver is
    // current.
    if (info) {
        info->driverVersion = 0;
        CopyText(info->name, sizeof info->name, "No ASIO Driver");
    }
    IASIO* driver = CurrentObject();
    if (!driver) return ASE_NotPresent;
    if (driver->init(info ? info->sysRef : nullptr)) {
        theAsioDriver = driver;
        if (info) {
            CopyText(info->errorMessage, sizeof info->errorMessage, "No ASIO Driver Error");
            char name[32] = {};
            driver->getDriverName(name);
            CopyText(info->name, sizeof info->name, name);
            info->driverVersion = driver->getDriverVersion();
        }
        return ASE_OK;
    }
    if (info) {
        char message[124] = {};
        driver->getErrorMessage(message);
        CopyText(info->errorMessage, sizeof info->errorMessage, message);
    }
    theAsioDriver = nullptr;
    // A driver that refuses init is closed, so the next ASIOInit finds no driver until loadDriver
    // runs again.
    if (g_drivers) g_drivers->removeCurrentDriver();
    return ASE_NotPresent;
}

ASIOError ASIOExit() {
    // Closes the entry only when a driver was initialised; a loaded but uninitialised one stays
    // open.
    if (theAsioDriver && g_drivers) g_drivers->removeCurrentDriver();
    theAsioDriver = nullptr;
    return ASE_OK;
}

ASIOError ASIOFuture(std::int32_t selector, void* opt) {
    return theAsioDriver ? theAsioDriver->future(selector, opt) : ASE_NotPresent;
}

ASIOError ASIOStart() {
    return theAsioDriver ? theAsioDriver->start() : ASE_NotPresent;
}

ASIOError ASIOStop() {
    return theAsioDriver ? theAsioDriver->stop() : ASE_NotPresent;
}

ASIOError ASIOGetChannels(std::int32_t* inputs, std::int32_t* outputs) {
    // With no initialised driver, every call with outputs zeroes them, so the pointers must be
    // valid.
    if (!theAsioDriver) {
        *inputs = *outputs = 0;
        return ASE_NotPresent;
    }
    return theAsioDriver->getChannels(inputs, outputs);
}

ASIOError ASIOGetLatencies(std::int32_t* input, std::int32_t* output) {
    if (!theAsioDriver) {
        *input = *output = 0;
        return ASE_NotPresent;
    }
    return theAsioDriver->getLatencies(input, output);
}

ASIOError ASIOGetBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                            std::int32_t* preferredSize, std::int32_t* granularity) {
    if (!theAsioDriver) {
        *minSize = *maxSize = *preferredSize = *granularity = 0;
        return ASE_NotPresent;
    }
    return theAsioDriver->getBufferSize(minSize, maxSize, preferredSize, granularity);
}

ASIOError ASIOCanSampleRate(ASIOSampleRate rate) {
    return theAsioDriver ? theAsioDriver->canSampleRate(rate) : ASE_NotPresent;
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* rate) {
    if (!theAsioDriver) {
        *rate = 0;
        return ASE_NotPresent;
    }
    return theAsioDriver->getSampleRate(rate);
}

ASIOError ASIOSetSampleRate(ASIOSampleRate rate) {
    return theAsioDriver ? theAsioDriver->setSampleRate(rate) : ASE_NotPresent;
}

ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* time) {
    if (!theAsioDriver) {
        *position = {};
        *time = {};
        return ASE_NotPresent;
    }
    return theAsioDriver->getSamplePosition(position, time);
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) {
    if (!theAsioDriver) {
        // channel, isInput and isActive keep the caller's values.
        info->channelGroup = -1;
        info->type = ASIOSTInt16MSB;
        std::memset(info->name, 0, sizeof info->name);
        return ASE_NotPresent;
    }
    return theAsioDriver->getChannelInfo(info);
}

ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                            const ASIOCallbacks* callbacks) {
    if (!theAsioDriver) {
        // Both halves of each requested buffer are set null, so nothing points into a driver.
        for (std::int32_t i = 0; i < count; ++i)
            infos[i].buffers[0] = infos[i].buffers[1] = nullptr;
        return ASE_NotPresent;
    }
    return theAsioDriver->createBuffers(infos, count, bufferSize, callbacks);
}

ASIOError ASIODisposeBuffers() {
    return theAsioDriver ? theAsioDriver->disposeBuffers() : ASE_NotPresent;
}

ASIOError ASIOControlPanel() {
    return theAsioDriver ? theAsioDriver->controlPanel() : ASE_NotPresent;
}

ASIOError ASIOOutputReady() {
    return theAsioDriver ? theAsioDriver->outputReady() : ASE_NotPresent;
}

#pragma once
// The host's current ASIO driver and the ASIO calls, which forward to it.
// With no driver loaded every call returns ASE_NotPresent and clears its
// output values.
#include <memory>
#include <string>

#include "asio.h"
#include "asio_list.h"

class AsioDrivers {
public:
    AsioDrivers();
    ~AsioDrivers();

    // Loads the first driver whose name, limited to 32, equals `name`, closing
    // the current one; when that fails the previous driver (if any, and named
    // otherwise) is loaded again and the result is false.
    bool loadDriver(const std::string& name);
    // Closes the current driver (ASIOExit's release).
    void removeCurrentDriver();
    // The current driver's name limited to 32, or "" with none.
    std::string getCurrentDriverName() const;
    int getCurrentDriverIndex() const { return m_nCurrent; }
    DriverRegistryList& list() { return m_list; }

private:
    DriverRegistryList m_list;
    int m_nCurrent = -1;
};

// The process's driver list, made by the host at start-up (null before).
AsioDrivers* GetAsioDrivers();
void SetAsioDrivers(AsioDrivers* drivers);

ASIOError ASIOInit(ASIODriverInfo* info);
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetChannels(std::int32_t* inputs, std::int32_t* outputs);
ASIOError ASIOGetLatencies(std::int32_t* input, std::int32_t* output);
ASIOError ASIOGetBufferSize(std::int32_t* minSize, std::int32_t* maxSize,
                            std::int32_t* preferredSize, std::int32_t* granularity);
ASIOError ASIOCanSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSampleRate(ASIOSampleRate* rate);
ASIOError ASIOSetSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* time);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                            const ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();
ASIOError ASIOControlPanel();
ASIOError ASIOOutputReady();
ASIOError ASIOFuture(std::int32_t selector, void* opt);

#pragma once
// The installed ASIO drivers, as the registry stand-in lists them:
//   LocalMachine "software\asio\<name>": "clsid" = "{xxxxxxxx-xxxx-...}",
//       "description" = the name shown (optional);
//   ClassesRoot "clsid\{...}\InprocServer32": default value "" = the path of
//       the driver's shared object, which exports kAsioFactorySymbol.
// A driver enters the list only when its shared object exists.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asio.h"

enum : std::int32_t {
    DRVERR = -5000, // the driver object could not be made
    DRVERR_INVALID_PARAM = -5001,
    DRVERR_DEVICE_ALREADY_OPEN = -5002,
    DRVERR_DEVICE_NOT_FOUND = -5003,
};

using Clsid = std::array<std::uint8_t, 16>;

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in the usual byte order
// (the first three groups little-endian); false when the text is not one.
bool ParseClsid(const std::string& text, Clsid& out);

// Makes the registry entries of a driver (for installation and tests).
bool RegisterAsioDriver(const std::string& keyName, const std::string& clsid,
                        const std::string& libraryPath, const std::string& description);

struct DriverEntry {
    int index = 0;
    Clsid classId{};
    std::string libraryPath; // at most 511 characters
    std::string name;        // at most 127 characters
    IASIO* driver = nullptr; // open driver, owned through `module` below
    void* module = nullptr;  // dlopen handle while open
};

// A name limited to n bytes with its terminator: shorter names whole, longer
// ones cut to n − 4 characters and "...".
std::string LimitName(const std::string& name, int n);

class DriverRegistryList {
public:
    DriverRegistryList();  // enumerates the registry
    ~DriverRegistryList(); // closes every open driver
    DriverRegistryList(const DriverRegistryList&) = delete;
    DriverRegistryList& operator=(const DriverRegistryList&) = delete;

    int asioGetNumDev() const { return int(m_entries.size()); }
    // Adds a driver module the program brings along, at the end of the list,
    // without registering it; its index, or -1 when the file is missing.
    int addDriver(const std::string& name, const std::string& libraryPath);
    // Opens driver `index` into *driver: 0, or DRVERR_* when out is null, the
    // index is unknown, the driver is already open or cannot be made.
    std::int32_t asioOpenDriver(int index, IASIO** driver);
    std::int32_t asioCloseDriver(int index);
    // The name of driver `index` limited to n (see LimitName); false for an
    // unknown index.
    bool asioGetDriverName(int index, std::string& name, int n) const;
    const DriverEntry* entry(int index) const;

private:
    std::vector<std::unique_ptr<DriverEntry>> m_entries; // registry order
};

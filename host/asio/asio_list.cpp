/*
 * Lists the installed ASIO drivers and opens and closes them by index. The constructor walks
 * LocalMachine "software\asio", follows each clsid to its ClassesRoot InprocServer32 path and
 * keeps only drivers whose file exists; addDriver appends modules without the registry.
 * asioOpenDriver loads the shared object and calls its factory, keeping both the driver and the
 * module handle in the entry until asioCloseDriver releases them, which the destructor does for
 * every entry.
 */
#include "asio_list.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <filesystem>

#include "platform/registry.h"

using platform::RegistryRoot;

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The value 0..15 of a hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The library path registered for a class id, compared without regard to case.
std::string LibraryPathFor(const std::string& clsid) {
    const std::string wanted = Lower(clsid);
    // Every key is scanned, not looked up directly, so a clsid stored in another case still
    // matches; the first match decides, and a missing default value gives "", which the
    // constructor treats as no driver.
    for (const std::string& key : platform::RegEnumKeys(RegistryRoot::ClassesRoot, "clsid")) {
        if (Lower(key) != wanted) continue;
        const auto path = platform::RegQueryString(RegistryRoot::ClassesRoot,
                                                   "clsid\\" + key + "\\InprocServer32", "");
        return path ? path->substr(0, 511) : std::string();
    }
    return {};
}

} // namespace

bool ParseClsid(const std::string& text, Clsid& out) {
    // Hex digit positions of each byte in the text, in the text's order.
    static constexpr int kLayout[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
    // The first group of four bytes and the next two groups of two are reversed; the last eight
    // keep text order. Example: "{01234567-..." puts 0x01 in byte 3 and 0x67 in byte 0.
    static constexpr int kByteOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // 38 = 32 hex digits, 4 dashes and 2 braces.
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
        text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    Clsid bytes{};
    for (int i = 0; i < 16; ++i) {
        const int hi = HexDigit(text[std::size_t(kLayout[i])]);
        const int lo = HexDigit(text[std::size_t(kLayout[i] + 1)]);
        if (hi < 0 || lo < 0) return false;
        bytes[std::size_t(kByteOrder[i])] = std::uint8_t(hi * 16 + lo);
    }
    // Written only on success; on failure out keeps what it held.
    out = bytes;
    return true;
}

bool RegisterAsioDriver(const std::string& keyName, const std::string& clsid,
                        const std::string& libraryPath, const std::string& description) {
    const std::string key = "software\\asio\\" + keyName;
    // The first failing write stops the rest, and values already written stay.
    return platform::RegSetString(RegistryRoot::LocalMachine, key, "clsid", clsid) &&
           (description.empty() ||
            platform::RegSetString(RegistryRoot::LocalMachine, key, "description", description)) &&
           platform::RegSetString(RegistryRoot::ClassesRoot, "clsid\\" + clsid + "\\InprocServer32",
                                  "", libraryPath);
}

std::string LimitName(const std::string& name, int n) {
    if (n <= 0) return {};
    if (int(name.size()) < n) return name;
    // Example: "Speakers" with n = 5 is not shorter than 5, so it becomes 1 character plus "...",
    // "S...", 4 bytes plus the terminator.
    return name.substr(0, std::size_t(std::max(0, n - 4))) + "...";
}

DriverRegistryList::DriverRegistryList() {
    for (const std::string& key :
         platform::RegEnumKeys(RegistryRoot::LocalMachine, "software\\asio")) {
        const std::string sub = "software\\asio\\" + key.substr(0, 127);
        const auto clsid = platform::RegQueryString(RegistryRoot::LocalMachine, sub, "clsid");
        if (!clsid) continue;
        const std::string text = clsid->substr(0, 255);
        const std::string path = LibraryPathFor(text);
        std::error_code error;
        // The error_code overload makes an unreadable or missing path skip the entry instead of
        // throwing.
        if (path.empty() || !std::filesystem::is_regular_file(path, error)) continue;
        auto entry = std::make_unique<DriverEntry>();
        // The index equals the position in m_entries, which entry() and the open and close calls
        // rely on.
        entry->index = int(m_entries.size());
        // The result is ignored: a clsid that does not parse still lists the driver, with classId
        // as constructed.
        ParseClsid(text, entry->classId);
        entry->libraryPath = path;
        const auto description =
            platform::RegQueryString(RegistryRoot::LocalMachine, sub, "description");
        entry->name = (description ? *description : key).substr(0, 127);
        m_entries.push_back(std::move(entry));
    }
}

int DriverRegistryList::addDriver(const std::string& name, const std::string& libraryPath) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(libraryPath, error)) return -1;
    auto entry = std::make_unique<DriverEntry>();
    entry->index = int(m_entries.size());
    entry->libraryPath = libraryPath.substr(0, 511);
    entry->name = name.substr(0, 127);
    m_entries.push_back(std::move(entry));
    return m_entries.back()->index;
}

DriverRegistryList::~DriverRegistryList() {
    // Harmless on entries never opened, since close clears both handles and deleting null does
    // nothing.
    for (const auto& e : m_entries)
        asioCloseDriver(e->index);
}

const DriverEntry* DriverRegistryList::entry(int index) const {
    return index >= 0 && index < int(m_entries.size()) ? m_entries[std::size_t(index)].get()
                                                       : nullptr;
}

std::int32_t DriverRegistryList::asioOpenDriver(int index, IASIO** driver) {
    if (!driver) return DRVERR_INVALID_PARAM;
    *driver = nullptr;
    if (!entry(index)) return DRVERR_DEVICE_NOT_FOUND;
    DriverEntry& e = *m_entries[std::size_t(index)];
    // Refused so a second load does not overwrite, and lose, the open driver and module handle.
    if (e.driver) return DRVERR_DEVICE_ALREADY_OPEN;
    // RTLD_LOCAL keeps one driver's symbols from resolving another's.
    void* module = ::dlopen(e.libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return DRVERR;
    const auto factory = reinterpret_cast<AsioFactory>(::dlsym(module, kAsioFactorySymbol));
    IASIO* made = factory ? factory() : nullptr;
    if (!made) {
        ::dlclose(module);
        return DRVERR;
    }
    e.driver = made;
    e.module = module;
    *driver = made;
    return 0;
}

std::int32_t DriverRegistryList::asioCloseDriver(int index) {
    if (!entry(index)) return DRVERR_DEVICE_NOT_FOUND;
    DriverEntry& e = *m_entries[std::size_t(index)];
    // The driver is deleted before dlclose because its destructor is code inside that module.
    delete e.driver; // the driver's own code, still loaded
    e.driver = nullptr;
    if (e.module) ::dlclose(e.module);
    e.module = nullptr;
    return 0;
}

bool DriverRegistryList::asioGetDriverName(int index, std::string& name, int n) const {
    const DriverEntry* e = entry(index);
    if (!e) return false;
    name = LimitName(e->name, n);
    return true;
}

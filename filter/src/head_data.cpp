// The cache of databases made from SOFA sets, and the head in use.
#include "brennor/head_data.h"

#include "brennor/audio_filter_image.h"
#include "hrtf_database.h"
#include "platform/winpath.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace brennor {
namespace {

// Changes whenever the conversion would give other bytes for the same set,
// so that a cache made by an older conversion is not reused.
constexpr std::uint64_t kConversionVersion = 2; // 2: the right ear's database
// A complete database file has exactly this size. IsCompleteDatabase accepts a cached file only
// when it matches.
constexpr std::size_t kDatabaseBytes =
    std::size_t(CAudioFilterImage::kRecordCount) * CAudioFilterImage::kRecordBytes;

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// Turns an errno value into the end of a message. A missing path and a folder get their own
// wording, and every other error falls back to strerror.
std::string Reason(int error) {
    if (error == ENOENT) return "no such file";
    if (error == EISDIR) return "it is a folder";
    return std::strerror(error);
}

// The whole of a regular file (opened without waiting on a FIFO or device).
std::vector<std::uint8_t> ReadSofa(const std::string& path) {
    const std::string what = "the head data " + Quoted(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw HeadDataError("cannot read " + what + ": " + Reason(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // If fstat itself failed, st is still zeroed, so the message falls through to "not a
        // regular file".
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        throw HeadDataError("cannot read " + what + ": " +
                            (folder ? "it is a folder" : "not a regular file"));
    }
    std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes before st_size bytes have arrived means the file shrank in the
        // meantime. It is reported as EIO instead of looping forever.
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw HeadDataError("cannot read " + what + ": " + Reason(error));
        }
        got += std::size_t(n);
    }
    ::close(fd);
    return bytes;
}

// 64-bit FNV-1a of the conversion version, the length and the bytes: the key
// of a set's database in the cache.
std::uint64_t ContentKey(std::span<const std::uint8_t> bytes) {
    // These are the FNV-1a offset basis and prime. mix feeds each 64-bit word in low byte first,
    // so the key does not depend on the host's byte order.
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](std::uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            h ^= (word >> (8 * i)) & 0xff;
            h *= 0x100000001b3ull;
        }
    };
    mix(kConversionVersion);
    mix(bytes.size());
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Only the size is checked. A file of the right size counts as complete because WriteDatabase
// publishes each file by rename.
bool IsCompleteDatabase(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           std::size_t(st.st_size) == kDatabaseBytes;
}

// Written beside the target and renamed, so a reader never sees half a database.
void WriteDatabase(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (!platform::CreateParentFolders(path))
        throw HeadDataError("cannot create the cache folder of " + Quoted(path));
    // mkstemp replaces the six X's with a unique name in the target's own folder, so the rename
    // below stays within one file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw HeadDataError("cannot write the cache " + Quoted(path) + ": " + Reason(errno));
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure so the loop cannot spin. In that case errno may
        // be unset, and ENOSPC is reported instead.
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    const int error = ok ? 0 : (errno ? errno : ENOSPC);
    ::fchmod(fd, 0644);
    // close is checked too, because a write error can first be reported there.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        // If the writes succeeded, the failure came from close or rename, and their errno explains
        // it. The temporary file is removed in either case.
        const int why = error ? error : errno;
        ::unlink(temp.c_str());
        throw HeadDataError("cannot write the cache " + Quoted(path) + ": " + Reason(why));
    }
}

// The head in use: its SOFA file and its database (null for the default).
struct HeadChoice {
    std::mutex mutex;
    std::string sofa;
    HeadDatabases databases;
    std::shared_ptr<const crosstalk::HeadTable> crosstalk;
    // Incremented on every UseHeadData call and read through HeadGeneration without the mutex.
    std::atomic<unsigned> generation{0};
};

// A function-local static is constructed thread-safely on first use, whatever the order of static
// initialisation.
HeadChoice& Choice() {
    static HeadChoice choice;
    return choice;
}

} // namespace

HeadDatabaseBuild ConvertSofaFile(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadSofa(path);
    return ConvertSofa(bytes, path);
}

CachedHeadDatabase HeadDatabaseForSofa(const std::string& sofaPath) {
    const std::vector<std::uint8_t> bytes = ReadSofa(sofaPath);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(ContentKey(bytes)));
    const std::string folder = platform::CacheHome() + "/audio-bundle/hrtf/";
    const std::string path = folder + name + ".dat";
    const std::string rightPath = folder + name + "-right.dat";
    // Both ears must be cached for the files to be reused. The last field is false when the files
    // were reused and true when they were converted and written now.
    if (IsCompleteDatabase(path) && IsCompleteDatabase(rightPath)) return {path, rightPath, false};
    const HeadDatabaseBuild build = ConvertSofa(bytes, sofaPath);
    // The right ear first: a reader that finds the left one finds both.
    WriteDatabase(rightPath, build.rightBytes);
    WriteDatabase(path, build.bytes);
    return {path, rightPath, true};
}

// All reading and converting happen before the lock is taken, so a throw leaves the previous head
// in use. An empty path selects the defaults: null databases and no crosstalk table.
void UseHeadData(const std::string& sofaPath) {
    HeadDatabases databases;
    std::shared_ptr<const crosstalk::HeadTable> crosstalk;
    if (!sofaPath.empty()) {
        const CachedHeadDatabase cached = HeadDatabaseForSofa(sofaPath);
        for (const auto& [file, database] : {std::pair{&cached.path, &databases.left},
                                             std::pair{&cached.rightPath, &databases.right}}) {
            *database = HrtfDatabase::Open(*file);
            // The errno here is whatever the failed fopen inside HrtfDatabase::Open left behind.
            if (!*database)
                throw HeadDataError("cannot read the cache " + Quoted(*file) + ": " +
                                    Reason(errno));
        }
        crosstalk = CrosstalkHeadTable(sofaPath);
    }
    HeadChoice& choice = Choice();
    std::lock_guard lock(choice.mutex);
    choice.sofa = sofaPath;
    choice.databases = std::move(databases);
    choice.crosstalk = std::move(crosstalk);
    // The generation is bumped after the new values are in place. A reader that sees the new
    // generation and then takes the lock therefore gets the new head.
    choice.generation.fetch_add(1, std::memory_order_release);
}

std::string HeadDataInUse() {
    HeadChoice& choice = Choice();
    std::lock_guard lock(choice.mutex);
    return choice.sofa;
}

unsigned HeadDataGeneration() noexcept {
    return HeadGeneration();
}

std::shared_ptr<const crosstalk::HeadTable> CrosstalkHeadInUse() {
    HeadChoice& choice = Choice();
    std::lock_guard lock(choice.mutex);
    return choice.crosstalk;
}

unsigned HeadGeneration() noexcept {
    return Choice().generation.load(std::memory_order_acquire);
}

HeadDatabases ChosenHeadDatabases() {
    HeadChoice& choice = Choice();
    std::lock_guard lock(choice.mutex);
    // Returns copies of the shared pointers, so the caller's databases stay alive even after a
    // later UseHeadData replaces them.
    return choice.databases;
}

} // namespace brennor

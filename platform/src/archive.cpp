/*
 * Keeps a process-wide, mutex-guarded map from class names to RuntimeClass records so objects can
 * be created by name. Archive writes values into a byte buffer, least significant byte first, and
 * reads them back through a cursor. A read past the end fills the missing bytes with zeros and
 * sets a failure flag instead of stopping, so a chain of >> calls can run to completion and be
 * checked once at the end. The file helpers either read a whole file, or replace one by writing a
 * temporary file and renaming it over the old one.
 */
#include "platform/archive.h"
#include "regular_file.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    // std::less<> is transparent, so the lookup in FindClass can take a string_view without
    // building a std::string.
    std::map<std::string, std::unique_ptr<RuntimeClass>, std::less<>> classes;
};

// A function-local static is built on first use, so the registry exists whenever any caller
// reaches it, including another translation unit's static initialisation.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

const RuntimeClass* RegisterClass(RuntimeClass cls) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // operator[] inserts an empty slot for a new name; registering a name again destroys and
    // replaces the earlier record.
    auto& slot = r.classes[std::string(cls.name)];
    slot = std::make_unique<RuntimeClass>(std::move(cls));
    return slot.get();
}

const RuntimeClass* FindClass(std::string_view name) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second.get();
}

std::unique_ptr<Object> CreateObject(std::string_view name) {
    const RuntimeClass* cls = FindClass(name);
    // Returns null both for an unknown name and for a class that has no create function.
    return cls && cls->create ? cls->create() : nullptr;
}

void Archive::Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Writing only appends; the read cursor m_pos is not touched.
    m_buffer.insert(m_buffer.end(), p, p + size);
}

bool Archive::Read(void* data, std::size_t size) {
    std::size_t n = std::min(size, Remaining());
    std::memcpy(data, m_buffer.data() + m_pos, n);
    m_pos += n;
    // Short read: asking for 4 bytes with 1 left copies that byte, zeroes the other 3 and marks
    // the archive failed.
    if (n < size) {
        std::memset(static_cast<std::uint8_t*>(data) + n, 0, size - n);
        m_failed = true;
        return false;
    }
    return true;
}

// Low byte first: v = 0x0102 with bytes = 2 appends 0x02 then 0x01.
Archive& Archive::PutLE(std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        m_buffer.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

// bytes may not exceed 8, the size of b. After a short read the missing high bytes are already
// zero from Read.
std::uint64_t Archive::GetLE(int bytes) {
    std::uint8_t b[8];
    Read(b, static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t{b[i]} << (8 * i);
    return v;
}

Archive& Archive::operator<<(float v) {
    // bit_cast stores the float's exact bit pattern, so reading it back with operator>>(float&)
    // restores the same value.
    return PutLE(std::bit_cast<std::uint32_t>(v), 4);
}
Archive& Archive::operator<<(double v) {
    return PutLE(std::bit_cast<std::uint64_t>(v), 8);
}

Archive& Archive::operator>>(std::int32_t& v) {
    // Goes through uint32_t so the top bit becomes the sign: 0xFFFFFFFF reads as -1.
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLE(4)));
    return *this;
}
Archive& Archive::operator>>(std::uint32_t& v) {
    v = static_cast<std::uint32_t>(GetLE(4));
    return *this;
}
Archive& Archive::operator>>(std::uint16_t& v) {
    v = static_cast<std::uint16_t>(GetLE(2));
    return *this;
}
Archive& Archive::operator>>(std::uint8_t& v) {
    v = static_cast<std::uint8_t>(GetLE(1));
    return *this;
}
Archive& Archive::operator>>(float& v) {
    v = std::bit_cast<float>(static_cast<std::uint32_t>(GetLE(4)));
    return *this;
}
Archive& Archive::operator>>(double& v) {
    v = std::bit_cast<double>(GetLE(8));
    return *this;
}

std::FILE* OpenRegularFile(const std::string& path) {
    const int fd = OpenRegularFd(path);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    // On success the FILE owns the descriptor and fclose will close it; on failure it must be
    // closed here.
    if (!f) ::close(fd);
    return f;
}

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& out) {
    const int fd = OpenRegularFd(path);
    if (fd < 0) return false;
    out.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 means end of file and gives true; a negative return gives false. errno
            // is saved across close so the caller still sees the read's error.
            const int error = errno;
            ::close(fd);
            errno = error;
            return n == 0;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
}

bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> data, bool durable) {
    // mkstemp replaces the six X's with a unique suffix. The temporary file sits in the target's
    // folder, so the rename stays on one filesystem.
    std::string temp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    bool ok = true;
    int error = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so ENOSPC is reported in its place.
            error = n < 0 ? errno : ENOSPC;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok && durable && ::fsync(fd) != 0) {
        error = errno;
        ok = false;
    }
    // close can report a write failure that was deferred, so its error counts, but only if nothing
    // failed before.
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    // mkstemp creates 0600: a file being replaced keeps its mode and, where
    // this process may give it, its owner; a new one gets the usual 0644.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::chmod(temp.c_str(), old.st_mode & 07777);
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            if (::chown(temp.c_str(), old.st_uid, old.st_gid) == 0)
                ::chmod(temp.c_str(), old.st_mode & 07777); // chown cleared set-id bits
    } else {
        ::chmod(temp.c_str(), 0644);
    }
    // rename replaces the target in one step: readers see either the whole old file or the whole
    // new one.
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        // On any failure the temporary file is deleted so none is left beside the target.
        std::remove(temp.c_str());
        errno = error; // the first failure, for the caller's message
    }
    return ok;
}

} // namespace platform

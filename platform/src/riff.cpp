/*
 * Reads and writes chunked RIFF data, either through a file descriptor with positioned
 * pread/pwrite calls or from a byte span held in memory. RiffFile keeps its own position m_pos,
 * which Read, Write, Seek and Transfer move. Descend walks chunk headers forward from m_pos to a
 * matching chunk. Ascend moves m_pos past a chunk's data, and for a chunk made by CreateChunk it
 * first writes back the size of what was written since. A written chunk therefore needs
 * CreateChunk, then its data, then Ascend.
 */
#include "platform/riff.h"
#include "platform/bytes.h"
#include "regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Chunks with these ids carry a four-byte form type right after the 8-byte id and size.
constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kList = FourCC('L', 'I', 'S', 'T');

bool HasForm(std::uint32_t id) {
    return id == kRiff || id == kList;
}

// Moves size bytes between p and the file at pos with pread or pwrite,
// advancing pos past what moved: retried after signals and partial
// transfers; short at the end of the file (or when the disk takes nothing
// more); -1 on an error.
template <class Byte, class Io>
std::int64_t Transfer(int fd, Byte* p, std::int64_t size, std::int64_t& pos, Io io) {
    std::int64_t done = 0;
    while (done < size) {
        // Every transfer names its offset, so the descriptor's own file offset is never used or
        // moved.
        const ssize_t n = io(fd, p + done, std::size_t(size - done), off_t(pos));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Zero bytes moved ends the loop, and the count returned is then less than size.
        if (n == 0) break;
        done += n;
        pos += n;
    }
    return done;
}

} // namespace

std::unique_ptr<RiffFile> RiffFile::Open(const std::string& path, bool forWrite) {
    // Opening for writing creates or truncates the file with mode 0644. Both modes go through
    // OpenRegularFd, so a folder, FIFO or device gives nullptr.
    const int fd = forWrite ? OpenRegularFd(path, O_RDWR | O_CREAT | O_TRUNC, 0644)
                            : OpenRegularFd(path, O_RDONLY);
    if (fd < 0) return nullptr;
    return std::unique_ptr<RiffFile>(new RiffFile(fd));
}

std::unique_ptr<RiffFile> RiffFile::OpenForUpdate(const std::string& path) {
    const int fd = OpenRegularFd(path, O_RDWR);
    if (fd < 0) return nullptr;
    return std::unique_ptr<RiffFile>(new RiffFile(fd));
}

std::unique_ptr<RiffFile> RiffFile::OpenMemory(std::span<const std::uint8_t> bytes) {
    auto file = std::unique_ptr<RiffFile>(new RiffFile(bytes));
    // This flag makes Read, Size and Close work on the span instead of a descriptor.
    file->m_bInMemory = true;
    return file;
}

bool RiffFile::Close() {
    if (m_bInMemory) {
        m_bInMemory = false;
        m_memory = {};
        return true;
    }
    if (m_fd < 0) return false;
    // m_fd is cleared before closing, so a later Close returns false and the destructor does not
    // close the number again.
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
}

RiffFile::~RiffFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::int64_t RiffFile::Size() const {
    if (m_bInMemory) return std::int64_t(m_memory.size());
    struct stat st {};
    // A failed fstat reads as size 0, so Descend then finds nothing.
    return ::fstat(m_fd, &st) == 0 ? std::int64_t(st.st_size) : 0;
}

std::int64_t RiffFile::Read(void* data, std::int64_t size) {
    if (size < 0) return -1;
    auto* p = static_cast<std::uint8_t*>(data);
    if (m_bInMemory) {
        // After a Seek past the end, have is clamped to 0 and Read returns 0.
        const std::int64_t have = std::max<std::int64_t>(0, Size() - m_pos);
        const std::int64_t n = std::min(size, have);
        if (n > 0) std::memcpy(p, m_memory.data() + m_pos, std::size_t(n));
        m_pos += n;
        return n;
    }
    if (m_fd < 0) return -1;
    return Transfer(m_fd, p, size, m_pos, ::pread);
}

std::int64_t RiffFile::Write(const void* data, std::int64_t size) {
    if (size < 0 || m_fd < 0) return -1;
    return Transfer(m_fd, static_cast<const std::uint8_t*>(data), size, m_pos, ::pwrite);
}

std::int64_t RiffFile::Seek(std::int64_t offset, Whence whence) {
    // End counts from Size(). A target past the end is allowed; only a negative one is refused,
    // returning -1 and leaving m_pos unchanged.
    std::int64_t base = whence == Whence::Begin ? 0 : whence == Whence::Current ? m_pos : Size();
    std::int64_t target = base + offset;
    if (target < 0) return -1;
    m_pos = target;
    return m_pos;
}

bool RiffFile::ReadHeader(RiffChunk& ck) {
    std::uint8_t h[8];
    if (Read(h, 8) != 8) return false;
    ck.ckid = LE32(h);
    ck.cksize = LE32(h + 4);
    // The data offset is the position just after the id and size. For a RIFF or LIST chunk it
    // points at the form type, which cksize includes.
    ck.dwDataOffset = std::uint32_t(m_pos);
    ck.fccType = 0;
    ck.dwFlags = 0;
    if (HasForm(ck.ckid)) {
        std::uint8_t t[4];
        if (Read(t, 4) != 4) return false;
        ck.fccType = LE32(t);
    }
    return true;
}

bool RiffFile::Descend(RiffChunk& ck, const RiffChunk* /*parent*/, Find find) {
    // Here takes the next chunk whatever it is, and Chunk matches ck.ckid. Riff and List match the
    // form id and also require ck.fccType. On a match m_pos stays after the header and any form
    // type, ready for the data or a nested Descend.
    const std::uint32_t wantId = find == Find::Riff ? kRiff : find == Find::List ? kList : ck.ckid;
    const std::uint32_t wantType = ck.fccType;
    const std::int64_t end = Size();
    while (m_pos + 8 <= end) {
        RiffChunk found;
        if (!ReadHeader(found)) return false;
        bool match = find == Find::Here ||
                     (found.ckid == wantId && (find == Find::Chunk || found.fccType == wantType));
        if (match) {
            ck = found;
            return true;
        }
        // Skips the data plus a pad byte for an odd size. A chunk with data offset 20 and cksize 5
        // is followed by the next chunk at 26.
        std::int64_t next = std::int64_t(found.dwDataOffset) + found.cksize + (found.cksize & 1);
        m_pos = next;
    }
    return false;
}

bool RiffFile::Ascend(RiffChunk& ck) {
    if (ck.dwFlags & kChunkDirty) {
        // A written chunk's size is however far m_pos has moved past its data offset. Data offset
        // 8 with m_pos at 18 gives cksize 10.
        std::int64_t size = m_pos - std::int64_t(ck.dwDataOffset);
        if (size < 0 || size > 0xFFFFFFFFll) return false;
        if (std::uint32_t(size) != ck.cksize) {
            std::uint8_t s[4];
            PutLE32(s, std::uint32_t(size));
            // The size field is the four bytes just before dwDataOffset. WriteAt puts m_pos back
            // afterward.
            if (!WriteAt(s, 4, std::int64_t(ck.dwDataOffset) - 4)) return false;
            ck.cksize = std::uint32_t(size);
        }
        m_pos = std::int64_t(ck.dwDataOffset) + ck.cksize;
        return true;
    }
    // A read chunk ends after its data plus the pad byte for an odd size.
    m_pos = std::int64_t(ck.dwDataOffset) + ck.cksize + (ck.cksize & 1);
    return true;
}

bool RiffFile::WriteAt(const void* data, std::int64_t size, std::int64_t offset) {
    // Writes at an absolute offset and restores m_pos whatever the outcome. The result is true
    // only when all size bytes went out.
    const std::int64_t keep = m_pos;
    m_pos = offset;
    const bool ok = Write(data, size) == size;
    m_pos = keep;
    return ok;
}

bool RiffFile::CreateChunk(RiffChunk& ck) {
    std::uint8_t h[12];
    PutLE32(h, ck.ckid);
    PutLE32(h + 4, ck.cksize);
    PutLE32(h + 8, ck.fccType);
    // The header is written with whatever cksize ck holds, and kChunkDirty lets Ascend correct it
    // later. m_pos is left after 12 bytes for a form or 8 otherwise, and dwDataOffset is start+8
    // either way, as in ReadHeader.
    const std::int64_t headerSize = HasForm(ck.ckid) ? 12 : 8;
    const std::int64_t start = m_pos;
    if (Write(h, headerSize) != headerSize) return false;
    ck.dwDataOffset = std::uint32_t(start + 8);
    ck.dwFlags = kChunkDirty;
    return true;
}

} // namespace platform

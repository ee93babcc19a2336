#pragma once
// RIFF file access with chunk descend, ascend and create, absolute and
// relative seeks, and short-read detection.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}

// A chunk as the descend and create operations describe it.
struct RiffChunk {
    std::uint32_t ckid = 0;         // chunk id
    std::uint32_t cksize = 0;       // size of the data, form type included for RIFF/LIST
    std::uint32_t fccType = 0;      // form type of RIFF and LIST chunks
    std::uint32_t dwDataOffset = 0; // file offset of the data (of the form type for RIFF/LIST)
    std::uint32_t dwFlags = 0;      // kChunkDirty once created for writing
};

constexpr std::uint32_t kChunkDirty = 0x10000;

class RiffFile {
public:
    enum class Find {
        Here,  // the chunk at the current position
        Chunk, // the first chunk with ck.ckid
        Riff,  // the first "RIFF" chunk with form type ck.fccType
        List,  // the first "LIST" chunk with form type ck.fccType
    };
    enum class Whence { Begin, Current, End };

    // Opens path for reading, or creates (truncates) it for writing.
    // Null when the file cannot be opened or is not a regular file (a FIFO or
    // device is refused without waiting on it); errno tells why.
    static std::unique_ptr<RiffFile> Open(const std::string& path, bool forWrite);
    // Opens an existing file for reading and writing, keeping its content.
    static std::unique_ptr<RiffFile> OpenForUpdate(const std::string& path);
    // Reads bytes held in memory as a file: every reading operation works as
    // on a file of those bytes; writes fail. The bytes must outlive the object.
    static std::unique_ptr<RiffFile> OpenMemory(std::span<const std::uint8_t> bytes);
    ~RiffFile();
    RiffFile(const RiffFile&) = delete;
    RiffFile& operator=(const RiffFile&) = delete;

    // Searches from the current position for the chunk `find` asks for,
    // skipping other chunks (and their pad bytes), and stops at the end of the
    // file. The parent only documents nesting: the search is not cut at its
    // declared end, so a file whose RIFF size was never finalised (a recording
    // that was cut off) still shows its chunks. On success ck describes the
    // chunk and the position is at its data (after the form type for RIFF and
    // LIST). On failure the position is unspecified.
    bool Descend(RiffChunk& ck, const RiffChunk* parent, Find find);

    // Leaves ck. For a chunk made by CreateChunk, first writes its size as the
    // distance from its data offset to the current position; then moves to the
    // end of the chunk (skipping a pad byte after odd sizes of read chunks).
    bool Ascend(RiffChunk& ck);

    // Writes a chunk header (with the form type when riffForm is "RIFF" or
    // "LIST") at the current position and marks ck dirty.
    bool CreateChunk(RiffChunk& ck);

    // Reads up to size bytes; returns the count read (short at end of file),
    // or -1 on error.
    std::int64_t Read(void* data, std::int64_t size);
    // Writes size bytes; returns the count written, or -1 on error.
    std::int64_t Write(const void* data, std::int64_t size);
    // Moves the position; returns the new position or -1 when it would be negative.
    std::int64_t Seek(std::int64_t offset, Whence whence);
    std::int64_t Position() const { return m_pos; }
    // Current file length in bytes.
    std::int64_t Size() const;
    // Closes the file; false when the system reports an error (data that did
    // not reach the disk), with errno set. Later calls fail.
    bool Close();

private:
    explicit RiffFile(int fd) : m_fd(fd) {}
    explicit RiffFile(std::span<const std::uint8_t> bytes) : m_fd(-1), m_memory(bytes) {}
    bool ReadHeader(RiffChunk& ck);
    // Writes size bytes at offset, leaving the position alone.
    bool WriteAt(const void* data, std::int64_t size, std::int64_t offset);

    int m_fd;                               // -1 for bytes in memory (or once closed)
    std::span<const std::uint8_t> m_memory; // the bytes of a memory file
    bool m_bInMemory = false;
    std::int64_t m_pos = 0;
};

} // namespace platform

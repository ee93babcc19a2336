/*
 * Builds and parses program (.fxp) and bank (.fxb) files, and reads and writes their raw bytes.
 * Both kinds begin with the 28-byte header from putFileHeader, whose fields are big-endian. A
 * program file then holds the name and the record's raw bytes; a bank file holds one zlib stream
 * of the whole bank, with its length at byte 156. Readers check the kind tag, the size, the id and
 * the count before copying anything, then pass each record through sanitise, so defined slots hold
 * 0..1 values or defaults.
 */
#include "quillon_instrument/program_files.h"

#include "platform/archive.h"
#include "platform/ui.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

// Most significant byte first: 0x01020304 is written as 01 02 03 04.
void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t getBe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// Too short a buffer counts as no tag, so a tiny file reads as not of this kind.
bool hasTag(std::span<const std::uint8_t> bytes, std::size_t offset, const char* tag) {
    return bytes.size() >= offset + 4 && std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

// The common 28-byte start of program and bank files: magic, size (0), kind, version 1, fxID,
// fx version 1, and the parameter or program count.
void putFileHeader(std::uint8_t* p, const char* kind, std::uint32_t count) {
    std::memcpy(p, "CcnK", 4);
    putBe32(p + 4, 0);
    std::memcpy(p + 8, kind, 4);
    putBe32(p + 12, 1);
    putBe32(p + 16, static_cast<std::uint32_t>(kUniqueId));
    putBe32(p + 20, kVendorVersion);
    // kNumParameters for programs and kNumPrograms for banks; the readers reject a file whose
    // count at byte 24 differs.
    putBe32(p + 24, count);
}

} // namespace

// Clamps each defined parameter's slot to 0..1 and replaces NaN or infinity with that slot's value
// in a default-constructed record; slots of undefined parameters are left as read.
void sanitise(CProgramRecord& record) noexcept {
    static const CProgramRecord defaults;
    for (int index = 0; index < kNumDefinedParameters; ++index) {
        if (!isDefinedParameter(index)) continue;
        const auto slot = static_cast<std::size_t>(parameterInfo(index).m_nSlot);
        float& v = record.m_fSlots[slot];
        v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : defaults.m_fSlots[slot];
    }
}

// length goes in as the buffer's capacity and comes back as the compressed size; any zlib failure,
// including a buffer too small, gives 0.
std::size_t compressBank(const CProgramBank& bank, std::span<std::uint8_t> buffer) {
    uLongf length = static_cast<uLongf>(buffer.size());
    if (::compress(buffer.data(), &length, reinterpret_cast<const Bytef*>(bank.data()),
                   kBankSize) != Z_OK)
        return 0;
    return length;
}

// A null pointer or a stream that decompresses to anything but exactly kBankSize fails, and bank
// is written only after both checks pass, so a failed read leaves it untouched.
bool decompressBank(const std::uint8_t* data, std::size_t size, CProgramBank& bank) {
    std::vector<std::uint8_t> work(kChunkBufferSize);
    uLongf length = static_cast<uLongf>(work.size());
    const int result = data ? ::uncompress(work.data(), &length, data, size) : Z_DATA_ERROR;
    if (result != Z_OK || length != kBankSize) return false;
    std::memcpy(static_cast<void*>(bank.data()), work.data(), kBankSize);
    for (CProgramRecord& record : bank)
        sanitise(record);
    return true;
}

// The name field runs from byte 28 to 55; at most 27 bytes are copied into the zero-filled vector,
// so a zero byte always ends the name.
std::vector<std::uint8_t> programFileBytes(const CProgramRecord& record) {
    std::vector<std::uint8_t> bytes(kProgramFileSize, 0);
    putFileHeader(bytes.data(), "FPCh", kNumParameters);
    const std::string_view name = record.name();
    std::memcpy(bytes.data() + 28, name.data(), std::min<std::size_t>(name.size(), 27));
    putBe32(bytes.data() + 56, kProgramChunkSize);
    std::memcpy(bytes.data() + 60, &record, kProgramChunkSize);
    return bytes;
}

// An empty vector means compression failed.
std::vector<std::uint8_t> bankFileBytes(const CProgramBank& bank) {
    std::vector<std::uint8_t> stream(kChunkBufferSize);
    const std::size_t length = compressBank(bank, stream);
    if (!length) return {};
    std::vector<std::uint8_t> bytes(kBankHeaderSize + length, 0);
    putFileHeader(bytes.data(), "FBCh", kNumPrograms);
    putBe32(bytes.data() + 156, static_cast<std::uint32_t>(length));
    std::memcpy(bytes.data() + kBankHeaderSize, stream.data(), length);
    return bytes;
}

// The tag is checked first so that other files report kNotOfKind, and record is copied only after
// the size, id and count checks pass.
EFileRead readProgramFile(std::span<const std::uint8_t> bytes, CProgramRecord& record) {
    if (!hasTag(bytes, 8, "FPCh")) return EFileRead::kNotOfKind;
    // A file cut short would fill the program with bytes that were never read.
    if (bytes.size() < kProgramFileSize) return EFileRead::kRejected;
    if (getBe32(bytes.data() + 16) != static_cast<std::uint32_t>(kUniqueId) ||
        getBe32(bytes.data() + 24) != static_cast<std::uint32_t>(kNumParameters))
        return EFileRead::kRejected;
    std::memcpy(static_cast<void*>(&record), bytes.data() + 60, kProgramChunkSize);
    sanitise(record);
    return EFileRead::kApplied;
}

EFileRead readBankFile(std::span<const std::uint8_t> bytes, CProgramBank& bank) {
    // Bytes past kBankFileReadLimit are ignored before any check.
    bytes = bytes.first(std::min(bytes.size(), kBankFileReadLimit));
    if (!hasTag(bytes, 8, "FBCh")) return EFileRead::kNotOfKind;
    if (bytes.size() < kBankHeaderSize) return EFileRead::kRejected;
    if (getBe32(bytes.data() + 16) != static_cast<std::uint32_t>(kUniqueId) ||
        getBe32(bytes.data() + 24) != static_cast<std::uint32_t>(kNumPrograms))
        return EFileRead::kRejected;
    // The stored length may claim more than the file holds; only the bytes present are given to
    // zlib, which then finds the stream cut short.
    const std::size_t length =
        std::min<std::size_t>(getBe32(bytes.data() + 156), bytes.size() - kBankHeaderSize);
    return decompressBank(bytes.data() + kBankHeaderSize, length, bank) ? EFileRead::kApplied
                                                                        : EFileRead::kBadChunk;
}

// Reads at most limit bytes; ok is true only for a regular file read to its end or to the limit
// without error, and non-regular files give ok false with no bytes. O_NONBLOCK keeps the open from
// waiting on a FIFO.
std::vector<std::uint8_t> readFileBytes(const std::string& path, std::size_t limit, bool& ok) {
    std::vector<std::uint8_t> bytes;
    ok = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(limit);
        std::size_t done = 0;
        ok = true;
        while (done < limit) {
            const ssize_t n = ::read(fd, bytes.data() + done, limit - done);
            // An interrupted read is retried rather than ending the file early.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    return bytes;
}

// On failure, errno's text goes into error and into an error box under the given caption.
bool writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    const char* caption, std::string& error) {
    error.clear();
    if (platform::WriteFileBytes(path, bytes)) return true;
    error = std::strerror(errno);
    platform::MessageBox("Cannot save \"" + path + "\":\n" + error, caption,
                         platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

// "dir/bank" with ".fxb" becomes "dir/bank.fxb", while "dir/BANK.FXB" is returned unchanged.
std::string withFileExtension(std::string path, std::string_view ext) {
    // Any case counts, as the file dialogs list "BANK.FXB" among the banks.
    const bool has =
        path.size() >= ext.size() &&
        std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                   [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                   });
    if (!has) path += ext;
    return path;
}

} // namespace quillon

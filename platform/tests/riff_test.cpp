/*
 * Exercises RiffFile, a chunked-file reader and writer over a disk path or a byte buffer. Writing
 * goes CreateChunk, Write, then Ascend, which fills in each chunk's size from how far the position
 * has moved. Reading goes Descend for the RIFF form, then Descend inside it for a subchunk, then
 * Read. The helpers move bytes in and out of files in the system temporary directory and decode
 * little-endian 32-bit fields, and each test removes its file at the end.
 */
#include "platform/riff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace platform;

namespace {

std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

std::vector<std::uint8_t> Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void Spit(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller opens the file again.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Little-endian, low byte first. The top byte is widened before the 24-bit shift because the
    // promoted int could overflow for bytes of 0x80 and up.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

} // namespace

TEST(Riff, CreateAndAscendWriteSizesFromPositions) {
    const std::string path = TempPath("riff_create.bin");
    {
        // The inner block ends this object's life before Slurp reads the file back.
        auto f = RiffFile::Open(path, true);
        ASSERT_TRUE(f);
        RiffChunk riff{.fccType = FourCC('T', 'E', 'S', 'T')};
        riff.ckid = FourCC('R', 'I', 'F', 'F');
        ASSERT_TRUE(f->CreateChunk(riff));
        EXPECT_EQ(riff.dwDataOffset, 8u);
        RiffChunk sub{.ckid = FourCC('a', 'b', 'c', 'd'), .cksize = 0};
        ASSERT_TRUE(f->CreateChunk(sub));
        const char payload[5] = {1, 2, 3, 4, 5};
        ASSERT_EQ(f->Write(payload, 5), 5);
        ASSERT_TRUE(f->Ascend(sub));
        EXPECT_EQ(sub.cksize, 5u);
        ASSERT_TRUE(f->Ascend(riff));
        // 17 = 4 bytes of form type + 8 bytes of the subchunk's header + its 5 payload bytes.
        EXPECT_EQ(riff.cksize, 4u + 8u + 5u);
    }
    auto b = Slurp(path);
    // 25 = 12 (RIFF header and form type) + 8 + 5, with no pad byte after the odd-sized payload;
    // the RIFF size sits at offset 4 and the subchunk's at 16.
    ASSERT_EQ(b.size(), 25u);
    EXPECT_EQ(LE32(b, 4), 17u);
    EXPECT_EQ(LE32(b, 16), 5u);
    std::filesystem::remove(path);
}

TEST(Riff, DescendFindsChunksPastOddSizedOnesAndPastRiffEnd) {
    // RIFF 'WAVE' whose declared size stops after "junk": the search still
    // reaches "data", as in a recording whose RIFF size was never finalised.
    std::vector<std::uint8_t> b = {
        'R', 'I', 'F',  'F',         4 + 8 + 3 + 1, 0,   0,   0,   'W', 'A',
        'V', 'E', 'j',  'u',         'n',           'k', 3,   0,   0,   0,
        9,   9,   9,    0 /* pad */, 'd',           'a', 't', 'a', 2,   0,
        0,   0,   0x11, 0x22};
    const std::string path = TempPath("riff_descend.bin");
    Spit(path, b);
    auto f = RiffFile::Open(path, false);
    ASSERT_TRUE(f);
    RiffChunk riff{.fccType = FourCC('W', 'A', 'V', 'E')};
    ASSERT_TRUE(f->Descend(riff, nullptr, RiffFile::Find::Riff));
    EXPECT_EQ(f->Position(), 12);
    RiffChunk data{.ckid = FourCC('d', 'a', 't', 'a')};
    ASSERT_TRUE(f->Descend(data, &riff, RiffFile::Find::Chunk));
    // "junk" sits at 12 with 3 payload bytes at 20..22 and a pad byte at 23, so the search steps 8
    // + 3 + 1 to reach "data" at 24, whose payload starts at 32. The declared RIFF size of 16 ends
    // at 8 + 16 = 24, exactly where "data" begins.
    EXPECT_EQ(data.dwDataOffset, 32u);
    EXPECT_EQ(data.cksize, 2u);
    std::uint8_t two[4] = {};
    // Only 2 bytes remain after offset 32 in the 34-byte file.
    EXPECT_EQ(f->Read(two, 4), 2) << "short read reports the bytes really read";
    EXPECT_EQ(two[1], 0x22);

    RiffChunk missing{.ckid = FourCC('n', 'o', 'n', 'e')};
    f->Seek(12, RiffFile::Whence::Begin);
    EXPECT_FALSE(f->Descend(missing, &riff, RiffFile::Find::Chunk));
    RiffChunk wrongForm{.fccType = FourCC('A', 'V', 'I', ' ')};
    f->Seek(0, RiffFile::Whence::Begin);
    EXPECT_FALSE(f->Descend(wrongForm, nullptr, RiffFile::Find::Riff));
    std::filesystem::remove(path);
}

TEST(Riff, SeeksAndOpenFailures) {
    // A path inside a missing directory and a path that is itself a directory both give null.
    EXPECT_EQ(RiffFile::Open("/nonexistent/dir/x.wav", false), nullptr);
    EXPECT_EQ(RiffFile::Open(std::filesystem::temp_directory_path().string(), false), nullptr);
    const std::string path = TempPath("riff_seek.bin");
    Spit(path, {1, 2, 3, 4, 5, 6});
    auto f = RiffFile::Open(path, false);
    ASSERT_TRUE(f);
    // 6 - 2 = 4, then 4 + 1 = 5; 5 - 9 would land before the start and gives -1.
    EXPECT_EQ(f->Seek(-2, RiffFile::Whence::End), 4);
    EXPECT_EQ(f->Seek(1, RiffFile::Whence::Current), 5);
    EXPECT_EQ(f->Seek(-9, RiffFile::Whence::Current), -1);
    EXPECT_EQ(f->Size(), 6);
    std::filesystem::remove(path);
}

// Bytes in memory read as the same bytes in a file: chunk search, reads past
// the end, seeks; writes fail.
TEST(Riff, MemoryFileReadsAsTheFileOfItsBytes) {
    // The RIFF size of 20 ends at 28. "odd " at 12 holds 3 bytes plus a pad byte, and "data" at 24
    // declares 8 bytes but only 3 follow, 35 bytes in all.
    std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'A', 'V', 'E',
                                       'o', 'd', 'd', ' ', 3,  0, 0, 0, 1,   2,   3,   0,
                                       'd', 'a', 't', 'a', 8,  0, 0, 0, 9,   8,   7};
    const std::string path = TempPath("riff_memory.bin");
    Spit(path, bytes);
    auto disk = RiffFile::Open(path, false);
    auto memory = RiffFile::OpenMemory(bytes);
    ASSERT_TRUE(disk && memory);
    for (RiffFile* f : {disk.get(), memory.get()}) {
        EXPECT_EQ(f->Size(), std::int64_t(bytes.size()));
        RiffChunk riff{.fccType = FourCC('W', 'A', 'V', 'E')};
        ASSERT_TRUE(f->Descend(riff, nullptr, RiffFile::Find::Riff));
        RiffChunk data{.ckid = FourCC('d', 'a', 't', 'a')};
        ASSERT_TRUE(f->Descend(data, &riff, RiffFile::Find::Chunk));
        EXPECT_EQ(data.dwDataOffset, 32u);
        std::uint8_t got[8] = {};
        EXPECT_EQ(f->Read(got, 8), 3) << "a short read at the end";
        EXPECT_EQ(got[2], 7);
        // Reading at the end gives 0, not the -1 of a failure.
        EXPECT_EQ(f->Read(got, 1), 0);
        // 35 - 2 = 33, leaving the last 2 bytes to read.
        EXPECT_EQ(f->Seek(-2, RiffFile::Whence::End), 33);
        EXPECT_EQ(f->Read(got, 8), 2);
    }
    // A memory file refuses writes; after Close it refuses reads too.
    EXPECT_EQ(memory->Write("x", 1), -1);
    EXPECT_TRUE(memory->Close());
    EXPECT_EQ(memory->Read(bytes.data(), 1), -1) << "nothing is read once closed";
    std::filesystem::remove(path);
}

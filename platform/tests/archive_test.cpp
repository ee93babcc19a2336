/*
 * Exercises the Archive byte stream and the whole-file helpers. Values stored in sequence load
 * back in the same sequence with no type tags, and a short load fills what it can and flags
 * failure. Classes registered by name can be created and reloaded. File writes replace the old
 * file, keep its mode and owner, and leave it untouched when they fail.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#include "full_disk.h"

using namespace platform;

namespace {

struct Point : Object {
    std::int32_t x = 0;
    double y = 0;
    // Load must read fields in the order Store writes them; swapping x and y in one branch would
    // put y's bytes into x.
    void Serialize(Archive& ar) override {
        if (ar.IsStoring())
            ar << x << y;
        else
            ar >> x >> y;
    }
};

// A namespace-scope object, so it is constructed before any test runs; the test below finds it
// under "CTestPoint" with schema 0.
ClassRegistration<Point> g_pointClass("CTestPoint", 0);

} // namespace

TEST(Archive, StoresLittleEndianWithoutTagsAndLoadsBack) {
    std::vector<std::uint8_t> bytes;
    Archive out(bytes, Archive::Mode::Store);
    out << std::int32_t(-2) << std::uint16_t(0x1234) << 1.5f << 0.25;
    // 4 + 2 + 4 + 8 = 18 bytes, each value least significant byte first, packed back to back with
    // nothing between them.
    const std::vector<std::uint8_t> expected = {
        0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x00, 0xC0, 0x3F, // int32, uint16, float
        0,    0,    0,    0,    0,    0,    0xD0, 0x3F};            // double 0.25
    EXPECT_EQ(bytes, expected);

    Archive in(bytes, Archive::Mode::Load);
    std::int32_t i;
    std::uint16_t w;
    float f;
    double d;
    in >> i >> w >> f >> d;
    EXPECT_EQ(i, -2);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 0.25);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(Archive, ShortReadYieldsZerosAndFails) {
    std::vector<std::uint8_t> bytes = {1, 2};
    Archive in(bytes, Archive::Mode::Load);
    std::int32_t v = 77;
    in >> v;
    // Only two of the four bytes exist: they fill the low end, 1 + 2 × 256 = 0x0201, and the
    // missing high bytes read as zero rather than leaving the old 77.
    EXPECT_EQ(v, 0x0201);
    EXPECT_TRUE(in.Failed());
}

TEST(Archive, CreatesRegisteredClassesByName) {
    auto obj = CreateObject("CTestPoint");
    ASSERT_NE(obj, nullptr);
    EXPECT_NE(dynamic_cast<Point*>(obj.get()), nullptr);
    EXPECT_EQ(FindClass("CTestPoint")->schema, 0u);
    EXPECT_EQ(CreateObject("CNoSuchClass"), nullptr);

    Point p;
    p.x = 9;
    p.y = -3.0;
    std::vector<std::uint8_t> bytes;
    Archive out(bytes, Archive::Mode::Store);
    p.Serialize(out);
    Archive in(bytes, Archive::Mode::Load);
    obj->Serialize(in);
    EXPECT_EQ(static_cast<Point&>(*obj).x, 9);
    EXPECT_EQ(static_cast<Point&>(*obj).y, -3.0);
}

TEST(Archive, FileBytesRoundTripReplacesWholeFile) {
    auto path = std::filesystem::temp_directory_path() / "archive_test.bin";
    // The first file is far larger than the second, so any tail of old bytes left behind would
    // show up in back.
    std::vector<std::uint8_t> data(100000, 7), back;
    ASSERT_TRUE(WriteFileBytes(path, data));
    std::vector<std::uint8_t> shorter = {1, 2, 3};
    ASSERT_TRUE(WriteFileBytes(path, shorter));
    ASSERT_TRUE(ReadFileBytes(path, back));
    EXPECT_EQ(back, shorter);
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadFileBytes(path, back));
}

// A replaced file keeps its mode (a private settings file stays private) and,
// where the writer may give it, its owner; a new file is 0644.
TEST(Archive, ReplacedFileKeepsItsModeAndOwner) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("archive_mode_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "settings").string();
    const std::vector<std::uint8_t> data = {1, 2, 3};
    struct stat st {};
    ASSERT_TRUE(WriteFileBytes(path, data));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    const bool root = ::geteuid() == 0;
    for (const mode_t mode : {0600, 0640, 0444}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        // Only root may change a file's owner, so the owner part of the check runs only as root.
        if (root) ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(WriteFileBytes(path, data));
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
    std::filesystem::remove_all(dir);
}

// A write that fails (here a file-size limit, as a full disk would) keeps the
// old file and leaves no temporary one; the cause is in errno. A FIFO is not
// read (nor waited on).
TEST(Archive, FailedWriteKeepsTheOldFileAndFifosAreNotRead) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("archive_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "file.bin").string();
    const std::vector<std::uint8_t> old = {1, 2, 3};
    ASSERT_TRUE(WriteFileBytes(path, old));
    // The limit is set in a forked child, so it never restricts the test process; a result of 1
    // means the write succeeded and 2 means it failed with some other errno.
    const int code = testing_disk::RunWithFileSizeLimit(4096, [&] {
        const std::vector<std::uint8_t> big(100000, 9);
        if (WriteFileBytes(path, big)) return 1;
        return errno == EFBIG ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(ReadFileBytes(path, back));
    EXPECT_EQ(back, old);
    // A single entry, the old file, shows that no temporary file survived the failed write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator{}),
              1);

    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No writer ever opens the FIFO, so a read that opened it and waited would hang the test.
    EXPECT_FALSE(ReadFileBytes(fifo, back));
    std::filesystem::remove_all(dir);
}

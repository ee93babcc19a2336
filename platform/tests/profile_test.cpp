/*
 * Tests the INI-style profile functions against a real file for each test. It covers lookups,
 * integer parsing, in-place edits, deletions, refusing to replace a file that could not be read,
 * and two processes writing at once. The Profile fixture gives every test its own folder. Put
 * writes raw text into Test.ini and Text reads it back byte for byte, so tests can compare exact
 * file contents.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>

#include "process_race.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and separate tests from sharing a
        // folder.
        dir = std::filesystem::temp_directory_path() /
              ("profile_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        file = (dir / "Test.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void Put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string Text() const {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir;
    std::string file;
};

} // namespace

TEST_F(Profile, MissingFileSectionOrKeyReadsDefault) {
    EXPECT_EQ(GetProfileString("LastData", "LastDataKey", "", file), "");
    EXPECT_EQ(GetProfileInt("LastData", "LastDataKey", 7, file), 7);
    EXPECT_TRUE(GetProfileSectionNames(file).empty());
    Put("[Other]\nLastDataKey=3\n[LastData]\nKey=1\n");
    // LastDataKey exists only under [Other], and [LastData] holds just Key, so a lookup searches
    // the named section alone.
    EXPECT_EQ(GetProfileString("LastData", "LastDataKey", "def", file), "def");
    EXPECT_EQ(GetProfileString("Missing", "Key", "d", file), "d");
}

TEST_F(Profile, NamesMatchCaseInsensitivelyAndValuesAreTrimmedAndUnquoted) {
    // Covers CR LF endings, spaces around key and value, surrounding quotes, and an '=' inside the
    // value, where only the first '=' splits.
    Put("; comment\r\n[LastData]\r\n  LastDataKey = -125 \r\nQuoted=\"a b\"\r\nEq=x=y\r\n");
    EXPECT_EQ(GetProfileString("lastdata", "LASTDATAKEY", "", file), "-125");
    EXPECT_EQ(GetProfileInt("LASTDATA", "lastdatakey", 0, file), -125);
    EXPECT_EQ(GetProfileString("LastData", "Quoted", "", file), "a b");
    EXPECT_EQ(GetProfileString("LastData", "Eq", "", file), "x=y");
}

TEST_F(Profile, IntegerConversionLikeAtoi) {
    Put("[S]\na=12abc\nb=abc\nc=  +7\nd=\n");
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"a", 12}, {"b", 0}, {"c", 7}, {"d", 0}, {"missing", 99}};
    for (const auto& c : cases)
        EXPECT_EQ(GetProfileInt("S", c.key, 99, file), c.expected) << c.key;
}

TEST_F(Profile, WriteCreatesReplacesAndAppendsInPlace) {
    ASSERT_TRUE(WriteProfileString("LastData", "LastDataKey", "-30", file));
    ASSERT_TRUE(WriteProfileString("Preset B", "Method", "1", file));
    ASSERT_TRUE(WriteProfileString("lastdata", "Second", "x", file));
    ASSERT_TRUE(WriteProfileString("LASTDATA", "lastdatakey", "40", file));
    // The section keeps the case it was created with, while a replaced key takes the case of the
    // latest write; a new key goes after its section's last key and a new section at the file's
    // end.
    EXPECT_EQ(Text(), "[LastData]\nlastdatakey=40\nSecond=x\n[Preset B]\nMethod=1\n");
    EXPECT_EQ(GetProfileInt("LastData", "LastDataKey", 0, file), 40);
    // Nothing but the written file is left in the folder (the temporary was renamed).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(Profile, KeepsCommentsAndBlankSeparatorsOfOtherLines) {
    Put("; settings\n[A]\nk=1\n\n[B]\nm=2\n");
    ASSERT_TRUE(WriteProfileString("A", "n", "3", file));
    // n=3 lands after k=1 and ahead of the blank line, so the gap before [B] stays where it was.
    EXPECT_EQ(Text(), "; settings\n[A]\nk=1\nn=3\n\n[B]\nm=2\n");
}

TEST_F(Profile, SectionNamesInFileOrderAndDeletion) {
    Put("[LastData]\na=1\n[Zeta]\nb=2\n[Alpha]\nc=3\nd=4\n");
    // File order, not sorted.
    EXPECT_EQ(GetProfileSectionNames(file),
              (std::vector<std::string>{"LastData", "Zeta", "Alpha"}));

    ASSERT_TRUE(DeleteProfileSection("zeta", file));
    EXPECT_EQ(GetProfileSectionNames(file), (std::vector<std::string>{"LastData", "Alpha"}));
    EXPECT_EQ(GetProfileString("Zeta", "b", "gone", file), "gone");

    ASSERT_TRUE(DeleteProfileKey("ALPHA", "C", file));
    EXPECT_EQ(GetProfileKeyNames("Alpha", file), (std::vector<std::string>{"d"}));
    // Both deletions match names regardless of case and remove whole lines.
    EXPECT_EQ(Text(), "[LastData]\na=1\n[Alpha]\nd=4\n");

    // Deleting what is not there leaves the file as it was.
    EXPECT_TRUE(DeleteProfileSection("Nope", file));
    EXPECT_TRUE(DeleteProfileKey("Alpha", "nope", file));
    EXPECT_EQ(Text(), "[LastData]\na=1\n[Alpha]\nd=4\n");
}

TEST_F(Profile, WriteThatCannotCreateTheFileReportsFailure) {
    const std::string nowhere = (dir / "missing" / "Test.ini").string();
    EXPECT_FALSE(WriteProfileString("A", "k", "2", nowhere));
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

// A settings file that exists but cannot be read is not replaced by a write
// that could not see its presets.
TEST_F(Profile, FileThatCannotBeReadIsNeverReplaced) {
    Put("[Preset A]\nx=1\n[Preset B]\nx=2\n");
    if (::geteuid() != 0) {
        // Mode 0 blocks reading only for non-root users, which is why this part is skipped as
        // root; 0644 is restored afterwards so Text() can check the content.
        ASSERT_EQ(::chmod(file.c_str(), 0), 0);
        EXPECT_FALSE(WriteProfileString("LastData", "x", "3", file));
        EXPECT_FALSE(DeleteProfileSection("Preset A", file));
        ::chmod(file.c_str(), 0644);
        EXPECT_EQ(Text(), "[Preset A]\nx=1\n[Preset B]\nx=2\n");
    }
    // A FIFO in the file's place is neither waited on nor replaced.
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(GetProfileString("Preset A", "x", "none", file), "none");
    EXPECT_FALSE(WriteProfileString("LastData", "x", "3", file));
    EXPECT_TRUE(std::filesystem::is_fifo(file));
}

// Two processes writing keys of one file at once: every key of both is kept.
TEST_F(Profile, TwoProcessesWritingAtOnceLoseNoKey) {
    constexpr int kKeys = 300;
    const int failed = testing_race::RunInParallelProcesses(2, [&](int p) {
        bool ok = true;
        for (int i = 0; i < kKeys; ++i)
            ok = WriteProfileString("Section " + std::to_string(p), "k" + std::to_string(i),
                                    std::to_string(i), file) &&
                 ok;
        return ok;
    });
    EXPECT_EQ(failed, 0) << "a write reported failure";
    int kept = 0;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kKeys; ++i)
            kept += GetProfileInt("Section " + std::to_string(p), "k" + std::to_string(i), -1,
                                  file) == i;
    // 600 keys in all; -1 never equals any i, so any lost or altered key lowers the count.
    EXPECT_EQ(kept, 2 * kKeys);
}

/*
 * Tests the registry functions that keep keys and values in the text file named by REGISTRY_FILE.
 * It covers missing data, paths matched regardless of case and separator, round trips of awkward
 * text, key enumeration and value deletion. It also checks that failed or concurrent writes leave
 * no temporary file and lose no data. RegistryTest points REGISTRY_FILE into a folder that does
 * not exist yet, so the first write must create it.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "process_race.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;

// The trailing backslash is part of the path; a later test reaches the same key without it.
constexpr const char* kKey = "Software\\VST\\Velmont\\Quillon II\\";

// Points REGISTRY_FILE at a fresh file inside a temporary folder for each test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir =
            fs::temp_directory_path() /
            ("registry_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes anything an earlier run with the same seed and test name left behind.
        fs::remove_all(m_dir);
        m_file = m_dir / "sub" / "registry";
        ::setenv("REGISTRY_FILE", m_file.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("REGISTRY_FILE");
        fs::remove_all(m_dir);
    }
    std::string fileText() const {
        std::ifstream in(m_file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path m_dir;
    fs::path m_file;
};

TEST_F(RegistryTest, MissingFileKeyOrValueReadsAsNothing) {
    EXPECT_EQ(platform::RegistryFilePath(), m_file.string());
    EXPECT_FALSE(platform::RegQueryString(RegistryRoot::LocalMachine, kKey, "Last Knob Mode"));
    // The failed read did not create the key.
    EXPECT_FALSE(platform::RegKeyExists(RegistryRoot::LocalMachine, kKey));
    ASSERT_TRUE(platform::RegSetString(RegistryRoot::LocalMachine, kKey, "Knob Inertia", "OFF"));
    EXPECT_FALSE(platform::RegQueryString(RegistryRoot::LocalMachine, kKey, "Last Knob Mode"));
    // CurrentUser is a separate root, so the value just written under LocalMachine is not found
    // there.
    EXPECT_FALSE(platform::RegQueryString(RegistryRoot::CurrentUser, kKey, "Knob Inertia"));
}

TEST_F(RegistryTest, WriteCreatesKeyAndReplacesValueIgnoringCaseAndSeparators) {
    ASSERT_TRUE(
        platform::RegSetString(RegistryRoot::LocalMachine, kKey, "Last Knob Mode", "Circular"));
    // A parent of a written key counts as existing, even when named in lower case with '/'
    // separators.
    EXPECT_TRUE(platform::RegKeyExists(RegistryRoot::LocalMachine, "software/vst"));
    ASSERT_TRUE(platform::RegSetString(
        RegistryRoot::LocalMachine, "SOFTWARE/vst/velmont/quillon ii", "last knob mode", "Linear"));
    EXPECT_EQ(platform::RegQueryString(RegistryRoot::LocalMachine, kKey, "Last Knob Mode"),
              "Linear");
    // One value, not two: the second write replaced the first.
    const std::string text = fileText();
    EXPECT_EQ(text.find("Circular"), std::string::npos);
    // find and rfind agree only when "=Linear" appears at most once.
    EXPECT_EQ(text.find("=Linear"), text.rfind("=Linear"));
}

TEST_F(RegistryTest, AwkwardTextRoundTrips) {
    const std::string cases[] = {
        "", "a=b", "[not a key]", "line\nbreak\r", "C:\\ASIO.LOG\\", "trailing \\"};
    for (const std::string& data : cases) {
        ASSERT_TRUE(
            platform::RegSetString(RegistryRoot::LocalMachine, "Software\\Test", data + "n", data));
        EXPECT_EQ(
            platform::RegQueryString(RegistryRoot::LocalMachine, "Software\\Test", data + "n"),
            data);
    }
}

TEST_F(RegistryTest, EnumeratesSubKeysAndDeletesValues) {
    platform::RegSetString(RegistryRoot::LocalMachine, "Software\\ASIO\\Null Driver", "CLSID", "1");
    platform::RegSetString(RegistryRoot::LocalMachine, "Software\\ASIO\\File Driver\\Deep", "x",
                           "2");
    platform::RegCreateKey(RegistryRoot::LocalMachine, "Software\\ASIO\\Empty");
    platform::RegSetString(RegistryRoot::LocalMachine, "Software\\ASIOX\\Other", "x", "3");
    // Only direct children, in the order first created: Deep is a grandchild, the empty key from
    // RegCreateKey is listed, and Software\ASIOX is not taken for a child of Software\ASIO.
    EXPECT_EQ(platform::RegEnumKeys(RegistryRoot::LocalMachine, "Software\\ASIO"),
              (std::vector<std::string>{"Null Driver", "File Driver", "Empty"}));
    EXPECT_TRUE(platform::RegDeleteValue(RegistryRoot::LocalMachine, "Software\\ASIO\\Null Driver",
                                         "clsid"));
    // The case-insensitive delete already removed the value, so this one reports false, while the
    // key itself remains.
    EXPECT_FALSE(platform::RegDeleteValue(RegistryRoot::LocalMachine, "Software\\ASIO\\Null Driver",
                                          "CLSID"));
    EXPECT_TRUE(platform::RegKeyExists(RegistryRoot::LocalMachine, "Software\\ASIO\\Null Driver"));
}

TEST_F(RegistryTest, UnwritableLocationFailsAndLeavesNoTemporaryFile) {
    fs::create_directories(m_dir);
    // A plain file where a folder is needed, so the registry file's folder cannot be created.
    std::ofstream(m_dir / "blocker") << "a file, not a folder";
    ::setenv("REGISTRY_FILE", (m_dir / "blocker" / "registry").c_str(), 1);
    EXPECT_FALSE(platform::RegSetString(RegistryRoot::LocalMachine, kKey, "Knob Inertia", "ON"));
    // Only blocker remains, so no temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator{}), 1);
}

// A registry file that exists but cannot be read is left alone: a write fails
// instead of replacing the keys it could not see. As root, permissions do not
// stop reading, so only the FIFO (which a reader must also not wait on) is shown.
TEST_F(RegistryTest, FileThatCannotBeReadIsNeverReplaced) {
    struct Case {
        const char* what;
        bool (*make)(const fs::path&);
    } cases[] = {
        {"unreadable file",
         [](const fs::path& f) {
             std::ofstream(f) << "[HKEY_LOCAL_MACHINE\\Other]\nkey=kept\n";
             // As root, mode 0 does not stop reading, so make reports false and the case is
             // skipped.
             return ::chmod(f.c_str(), 0) == 0 && ::geteuid() != 0;
         }},
        {"FIFO", [](const fs::path& f) { return ::mkfifo(f.c_str(), 0600) == 0; }},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_dir);
        fs::create_directories(m_file.parent_path());
        if (!c.make(m_file)) continue;
        // Recorded so that replacing the FIFO with a regular file would show, since the path stays
        // the same.
        const auto before = fs::status(m_file).type();
        EXPECT_FALSE(platform::RegSetString(RegistryRoot::LocalMachine, kKey, "Knob Inertia", "ON"))
            << c.what;
        EXPECT_EQ(fs::status(m_file).type(), before) << c.what << " was replaced";
        EXPECT_EQ(
            std::distance(fs::directory_iterator(m_file.parent_path()), fs::directory_iterator{}),
            1)
            << c.what << ": a temporary file was left";
    }
}

// Two processes setting values at once: every value of both survives.
TEST_F(RegistryTest, TwoProcessesSettingValuesAtOnceLoseNone) {
    constexpr int kValues = 300;
    const int failed = testing_race::RunInParallelProcesses(2, [&](int p) {
        bool ok = true;
        for (int i = 0; i < kValues; ++i)
            ok = platform::RegSetString(RegistryRoot::CurrentUser, "Software\\Race",
                                        "p" + std::to_string(p) + "_" + std::to_string(i),
                                        std::to_string(i)) &&
                 ok;
        return ok;
    });
    EXPECT_EQ(failed, 0) << "a write reported failure";
    int kept = 0;
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kValues; ++i)
            kept += platform::RegQueryString(RegistryRoot::CurrentUser, "Software\\Race",
                                             "p" + std::to_string(p) + "_" + std::to_string(i)) ==
                    std::to_string(i);
    // Each process set 300 values under its own prefix; all 600 must read back their own number.
    EXPECT_EQ(kept, 2 * kValues);
}

} // namespace

/*
 * Exercises the platform path layer: mapping Windows-style paths onto local folders, taking file
 * names, resolving the XDG user folders, and choosing where settings, cache and data files live.
 * Tests that touch user folders run in the UserFolders fixture. It empties the XDG variables and
 * WINPATH_ROOT, points HOME at a per-process temporary folder, sets the program name, and restores
 * all of it afterwards. The expectations show the precedence: WINPATH_ROOT when set, otherwise the
 * data home's "windrives" folder; absolute XDG values override the defaults, while relative ones
 * are ignored.
 */
#include "platform/winpath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace platform;

// With WINPATH_ROOT set, a drive letter becomes a lower-case folder under that root and
// backslashes become slashes. A root path without a drive lands on drive c. Relative and POSIX
// paths only have their separators changed. A log file at a drive root also stays on the drive
// here, unlike the fixture test below where WINPATH_ROOT is unset.
TEST(WinPath, MapsDrivesRootsAndSeparators) {
    ::setenv("WINPATH_ROOT", "/tmp/wroot", 1);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\ASIO.LOG", "/tmp/wroot/c/ASIO.LOG"},
        {"c:/a\\b.txt", "/tmp/wroot/c/a/b.txt"},
        {"D:x", "/tmp/wroot/d/x"},
        {"\\Velmont Quillon II\\Presets\\", "/tmp/wroot/c/Velmont Quillon II/Presets/"},
        {".\\MutiCh_Sound\\a.wav", "./MutiCh_Sound/a.wav"},
        {"plain.ini", "plain.ini"},
        {"/already/linux", "/already/linux"},
    };
    // The streamed input names the failing case in the test output.
    for (const Case& c : cases)
        EXPECT_EQ(MapWindowsPath(c.in), c.out) << c.in;
    ::unsetenv("WINPATH_ROOT");
}

TEST(WinPath, FileNameTakesEitherSeparator) {
    EXPECT_EQ(FileNameOf("C:\\dir\\song.wav"), "song.wav");
    EXPECT_EQ(FileNameOf("/home/u/dir/song.wav"), "song.wav");
    EXPECT_EQ(FileNameOf("/home/u\\mixed/a\\b.wav"), "b.wav");
    EXPECT_EQ(FileNameOf("song.wav"), "song.wav");
    // A trailing separator leaves an empty file name.
    EXPECT_EQ(FileNameOf("dir/"), "");
}

// The user's folders of a fresh account: XDG variables pointing into a
// temporary HOME, restored afterwards.
class UserFolders : public ::testing::Test {
protected:
    // The process id in the folder name keeps concurrent runs apart, and remove_all first clears
    // anything an earlier process with the same id left behind.
    void SetUp() override {
        m_home =
            std::filesystem::temp_directory_path() / ("winpath-home-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
        // HOME is in this list so that it is saved and later restored, even though it is set again
        // just below.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                              "XDG_CACHE_HOME", "WINPATH_ROOT", "HOME"}) {
            const char* old = std::getenv(v);
            // nullopt records a variable that was unset, so TearDown unsets it instead of setting
            // it to an empty value.
            m_saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(v);
        }
        ::setenv("HOME", m_home.c_str(), 1);
        // The program name becomes the "winpathprobe" subfolder that the expectations below look
        // for under the config and state homes.
        SetProgramName("winpathprobe");
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        SetProgramName({});
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::filesystem::remove_all(m_home, ec);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        // Reads the whole file; a missing file reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path m_home;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(UserFolders, XdgDefaultsAndOverrides) {
    const std::string home = m_home.string();
    EXPECT_EQ(ConfigHome(), home + "/.config");
    EXPECT_EQ(DataHome(), home + "/.local/share");
    EXPECT_EQ(StateHome(), home + "/.local/state");
    EXPECT_EQ(CacheHome(), home + "/.cache");
    ::setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
    ::setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(ConfigHome(), home + "/cfg");
    EXPECT_EQ(StateHome(), home + "/.local/state");
    // The folders of the program are made when asked for.
    EXPECT_EQ(ConfigFolder(), home + "/cfg/winpathprobe/");
    // ConfigFolder creates the folder as a side effect, not only returns its name.
    EXPECT_TRUE(std::filesystem::is_directory(home + "/cfg/winpathprobe"));
}

// Without WINPATH_ROOT, only a ".LOG" file directly at a drive root is sent to the program's state
// folder. Deeper paths and other extensions go under the data home's "windrives" folder.
TEST_F(UserFolders, LogAtADriveRootGoesToTheStateFolder) {
    const std::string state = m_home.string() + "/.local/state/winpathprobe/";
    EXPECT_EQ(MapWindowsPath("C:\\ASIO.LOG"), state + "ASIO.LOG");
    EXPECT_EQ(MapWindowsPath("d:/trace.log"), state + "trace.log");
    EXPECT_TRUE(std::filesystem::is_directory(state));
    // Anything else stays on the drive.
    EXPECT_EQ(MapWindowsPath("C:\\logs\\ASIO.LOG"),
              m_home.string() + "/.local/share/windrives/c/logs/ASIO.LOG");
    EXPECT_EQ(MapWindowsPath("C:\\ASIO.TXT"),
              m_home.string() + "/.local/share/windrives/c/ASIO.TXT");
}

TEST_F(UserFolders, SettingsOfTheProgramFolderGoToTheConfigFolderOnce) {
    // A settings file an earlier version left beside the program.
    const std::string name = "winpath-probe-" + std::to_string(::getpid()) + ".ini";
    const std::string beside = ExecutableDirectory() + name;
    { std::ofstream(beside) << "[LastData]\nLastDataKey=7\n"; }
    const std::string expected = m_home.string() + "/.config/winpathprobe/" + name;
    EXPECT_EQ(SettingsFile(ExecutableDirectory(), name), expected);
    EXPECT_EQ(Read(expected), "[LastData]\nLastDataKey=7\n");
    // Copied once: what the user changed since is kept.
    { std::ofstream(expected) << "changed"; }
    EXPECT_EQ(SettingsFile(ExecutableDirectory(), name), expected);
    EXPECT_EQ(Read(expected), "changed");
    std::filesystem::remove(beside);

    // Any other writable folder keeps its settings itself.
    const std::string other = m_home.string() + "/project/";
    std::filesystem::create_directories(other);
    EXPECT_EQ(SettingsFile(other, "SImage.ini"), other + "SImage.ini");
}

TEST_F(UserFolders, CacheGoesBesideTheFileOrUnderTheCacheFolder) {
    const std::string writable = m_home.string() + "/song.~pk";
    // A file in a writable folder keeps its own path.
    EXPECT_EQ(CacheFileFor(writable), writable);
    // A folder that cannot be written (here: one that does not exist).
    const std::string cache = CacheFileFor("/nonexistent-winpath-probe/sub/song.~pk");
    // An unwritable folder is mirrored under the cache home's "audio-bundle" folder, with the
    // file's full path appended, and the parent folders are created.
    EXPECT_EQ(cache,
              m_home.string() + "/.cache/audio-bundle/nonexistent-winpath-probe/sub/song.~pk");
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(cache).parent_path()));
    // The program's own folder, writable as it is here, is never written.
    std::string own = ExecutableDirectory();
    // ExecutableDirectory ends in a slash, as the concatenations above show; dropping it gives a
    // plain folder path.
    own.pop_back();
    // The mirrored part is the resolved form of the path, hence weakly_canonical.
    EXPECT_EQ(CacheFileFor(own + "/song.~pk"), m_home.string() + "/.cache/audio-bundle" +
                                                   std::filesystem::weakly_canonical(own).string() +
                                                   "/song.~pk");
}

// The lookup order is the executable's folder, then the working folder, and otherwise
// ProgramDirectory as a fallback.
TEST_F(UserFolders, DataIsFoundBesideTheProgramThenInTheWorkingFolder) {
    const std::filesystem::path start = std::filesystem::current_path();
    const std::filesystem::path work = m_home / "work";
    std::filesystem::create_directories(work);
    // The working folder is changed for this test and set back at its end; a failed EXPECT does
    // not stop the test before that.
    std::filesystem::current_path(work);
    const std::string name = "winpath-data-" + std::to_string(::getpid()) + ".dat";
    // Nowhere: the program's folder.
    EXPECT_EQ(DataFolderOf(name), ProgramDirectory());
    { std::ofstream(work / name) << "x"; }
    EXPECT_EQ(DataFolderOf(name), work.string() + "/");
    { std::ofstream(ExecutableDirectory() + name) << "x"; }
    EXPECT_EQ(DataFolderOf(name), ExecutableDirectory());
    std::filesystem::remove(ExecutableDirectory() + name);
    std::filesystem::current_path(start);
}

#include "platform/winpath.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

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
    for (const Case& c : cases)
        EXPECT_EQ(MapWindowsPath(c.in), c.out) << c.in;
    ::unsetenv("WINPATH_ROOT");
}

TEST(WinPath, FileNameTakesEitherSeparator) {
    EXPECT_EQ(FileNameOf("C:\\dir\\song.wav"), "song.wav");
    EXPECT_EQ(FileNameOf("/home/u/dir/song.wav"), "song.wav");
    EXPECT_EQ(FileNameOf("/home/u\\mixed/a\\b.wav"), "b.wav");
    EXPECT_EQ(FileNameOf("song.wav"), "song.wav");
    EXPECT_EQ(FileNameOf("dir/"), "");
}

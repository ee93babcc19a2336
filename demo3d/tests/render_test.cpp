#include "Render.h"
#include "full_disk.h"
#include "sofa_fixtures.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

RenderRequest Request(const std::string& in, const std::string& out) {
    RenderRequest r;
    r.strInput = in;
    r.strOutput = out;
    r.strDataPath = DEMO_DATA_DIR;
    return r;
}

// RMS of each channel over a span of frames of a 16-bit stereo data block.
std::pair<double, double> Levels(const Bytes& data, std::size_t from, std::size_t to) {
    double l = 0, r = 0;
    for (std::size_t f = from; f < to; ++f) {
        const double a = std::int16_t(data[4 * f] | data[4 * f + 1] << 8);
        const double b = std::int16_t(data[4 * f + 2] | data[4 * f + 3] << 8);
        l += a * a;
        r += b * b;
    }
    return {std::sqrt(l / double(to - from)), std::sqrt(r / double(to - from))};
}

// 16-bit noise, the same for the same seed.
std::vector<std::int16_t> Noise(std::size_t count, unsigned seed) {
    std::vector<std::int16_t> out(count);
    for (auto& v : out) {
        seed = seed * 1103515245u + 12345u;
        v = std::int16_t(int(seed >> 16 & 0x3FFF) - 0x2000);
    }
    return out;
}

// Interleaves two channels.
std::vector<std::int16_t> Stereo(const std::vector<std::int16_t>& l,
                                 const std::vector<std::int16_t>& r) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < l.size(); ++i) {
        out.push_back(l[i]);
        out.push_back(r[i]);
    }
    return out;
}

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// Renders in at (1, 0, 0) to out; the output file's bytes, or empty on failure.
Bytes RenderRight(const std::string& in, const std::string& out) {
    RenderRequest r = Request(in, out);
    r.position = POS3D{1.0f, 0.0f, 0.0f};
    const auto error = RenderToFile(r);
    EXPECT_EQ(error, std::nullopt) << in;
    return error ? Bytes{} : ReadFile(out);
}

} // namespace

TEST(VentrelRender, LevelsFollowAPathFromLeftToRight) {
    TempDir dir;
    {
        std::ofstream trj(dir / "ltr.trj");
        for (int i = 0; i <= 20; ++i)
            trj << (-1.0 + 0.1 * i) << " 0.3 0\n";
    }
    RenderRequest r = Request(std::string(DEMO_DATA_DIR) + "demo.wav", dir / "out.wav");
    r.strTrajectory = dir / "ltr.trj";
    ASSERT_EQ(RenderToFile(r), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "out.wav.part"));
    const Bytes wav = ReadFile(dir / "out.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(LE16(wav, 22), 2) << "binaural output";
    EXPECT_EQ(LE32(wav, 24), 44100u);
    const Bytes data(wav.begin() + 44, wav.end());
    const std::size_t frames = data.size() / 4;
    // Balance in dB (right over left) in five spans along the path.
    std::vector<double> balance;
    for (int part = 0; part < 5; ++part) {
        const auto [l, rr] = Levels(data, frames * part / 5, frames * (part + 1) / 5);
        balance.push_back(20 * std::log10((rr + 1) / (l + 1)));
        std::printf("span %d: right - left = %+.1f dB\n", part, balance.back());
    }
    EXPECT_LT(balance.front(), -6.0);
    EXPECT_GT(balance.back(), 6.0);
    for (std::size_t i = 1; i < balance.size(); ++i)
        EXPECT_GT(balance[i], balance[i - 1] - 1.0) << "the balance moves left to right";
}

TEST(VentrelRender, FixedPositionOnTheRight) {
    TempDir dir;
    RenderRequest r = Request(std::string(DEMO_DATA_DIR) + "demo.wav", dir / "right.wav");
    r.position = POS3D{1.0f, 0.0f, 0.0f};
    ASSERT_EQ(RenderToFile(r), std::nullopt);
    const Bytes wav = ReadFile(dir / "right.wav");
    const Bytes data(wav.begin() + 44, wav.end());
    const auto [l, rr] = Levels(data, 0, data.size() / 4);
    EXPECT_GT(rr, 2 * l);
}

TEST(VentrelRender, BadInputNamesTheProblemAndLeavesNoFile) {
    TempDir dir;
    WriteFile(dir / "text.wav", Bytes{'h', 'e', 'l', 'l', 'o'});
    WriteFile(dir / "22k.wav", MakeWav({.channels = 1, .rate = 22050}, Bytes(2000)));
    WriteFile(dir / "ok.wav", MakeWav({.channels = 1}, Bytes(20000)));
    struct Case {
        std::string input, trajectory, expected;
    } cases[] = {
        {dir / "missing.wav", "", "no such file"},
        {dir / "text.wav", "", "is not a PCM WAV file"},
        {dir / "22k.wav", "", "sampled at 22050 Hz; only 44100 Hz"},
        {dir / "ok.wav", dir / "missing.trj", "cannot read the trajectory"},
        {dir / "ok.wav", dir / "text.wav", "holds no x y z points"},
    };
    for (const Case& c : cases) {
        RenderRequest r = Request(c.input, dir / "out.wav");
        if (!c.trajectory.empty()) r.strTrajectory = c.trajectory;
        const auto error = RenderToFile(r);
        ASSERT_TRUE(error.has_value()) << c.input;
        EXPECT_NE(error->find(c.expected), std::string::npos) << *error;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
        EXPECT_FALSE(fs::exists(dir / "out.wav.part"));
    }
}

// 8-bit sound reaches the filter widened to 16 bits, as every sound does, so
// it renders as loud as its 16-bit twin (sox makes both).
TEST(VentrelRender, EightBitSoundIsAsLoudAsItsSixteenBitTwin) {
    TempDir dir;
    for (int channels : {1, 2}) {
        const std::string name = std::to_string(channels) + "ch";
        const std::string eight = dir / (name + "8.wav"), sixteen = dir / (name + "16.wav");
        RunCommand("sox -n -r 44100 -c " + std::to_string(channels) + " -b 8 -e unsigned '" +
                   eight + "' synth 1 whitenoise vol 0.5");
        RunCommand("sox '" + eight + "' -b 16 -e signed '" + sixteen + "'");
        std::pair<double, double> level[2];
        for (int i = 0; i < 2; ++i) {
            const std::string out = dir / (name + "out" + std::to_string(i) + ".wav");
            RenderRequest r = Request(i == 0 ? eight : sixteen, out);
            r.position = POS3D{1.0f, 0.0f, 0.0f};
            ASSERT_EQ(RenderToFile(r), std::nullopt);
            const Bytes wav = ReadFile(out);
            const Bytes data(wav.begin() + 44, wav.end());
            level[i] = Levels(data, 0, 44100);
        }
        const auto dB = [](double a, double b) { return 20 * std::log10(a / b); };
        std::printf("%d channel(s): 8-bit %.0f/%.0f, 16-bit %.0f/%.0f RMS (left/right)\n", channels,
                    level[0].first, level[0].second, level[1].first, level[1].second);
        ASSERT_GT(level[1].second, 1000.0) << "the 16-bit twin is heard";
        EXPECT_NEAR(dB(level[0].first, level[1].first), 0.0, 1.0) << name;
        EXPECT_NEAR(dB(level[0].second, level[1].second), 0.0, 1.0) << name;
    }
}

// The output holds exactly the input's frames (it used to be padded to whole
// 4096-frame buffers), with a header that says so.
TEST(VentrelRender, OutputIsExactlyAsLongAsTheInput) {
    TempDir dir;
    for (int channels : {1, 2}) {
        for (std::size_t frames : {1u, 4095u, 4097u, 10000u}) {
            const std::string in = dir / "in.wav";
            WriteFile(in, MakeWav({.channels = std::uint16_t(channels)},
                                  Pcm16(Noise(frames * std::size_t(channels), 7))));
            const Bytes wav = RenderRight(in, dir / "out.wav");
            ASSERT_GE(wav.size(), 44u);
            EXPECT_EQ(LE32(wav, 40), frames * 4) << channels << " channels, " << frames;
            EXPECT_EQ(wav.size(), 44 + frames * 4) << channels << " channels, " << frames;
            EXPECT_EQ(LE32(wav, 4), wav.size() - 8);
        }
    }
}

// Each channel of a stereo sound goes through its own agent and filter: sound
// on the right channel alone is heard as sound on the left alone is (it used
// to be dropped), and equal channels render as their mono twin.
TEST(VentrelRender, StereoRendersBothChannelsEachThroughItsOwnAgent) {
    TempDir dir;
    const std::size_t frames = 20000;
    const auto noise = Noise(frames, 3);
    const std::vector<std::int16_t> silence(frames, 0);
    WriteFile(dir / "mono.wav", MakeWav({.channels = 1}, Pcm16(noise)));
    WriteFile(dir / "both.wav", MakeWav({.channels = 2}, Pcm16(Stereo(noise, noise))));
    WriteFile(dir / "left.wav", MakeWav({.channels = 2}, Pcm16(Stereo(noise, silence))));
    WriteFile(dir / "right.wav", MakeWav({.channels = 2}, Pcm16(Stereo(silence, noise))));
    const Bytes mono = RenderRight(dir / "mono.wav", dir / "o1.wav");
    const Bytes both = RenderRight(dir / "both.wav", dir / "o2.wav");
    const Bytes left = RenderRight(dir / "left.wav", dir / "o3.wav");
    const Bytes right = RenderRight(dir / "right.wav", dir / "o4.wav");
    EXPECT_EQ(both, mono);
    EXPECT_EQ(right, left);
    const Bytes data(right.begin() + 44, right.end());
    const auto [l, r] = Levels(data, 0, frames);
    EXPECT_GT(r, 300.0) << "the right channel is heard";
    EXPECT_GT(r, 2 * l) << "placed on the right";
}

// Inputs and outputs the render cannot use get one line saying why, and the
// folder keeps only what was there (no output, no part file). Permission cases
// are shown only when not running as root, where permissions do not bite.
TEST(VentrelRender, UnusableFilesAndNamesNameTheProblemAndLeaveNothing) {
    TempDir dir;
    const bool root = ::geteuid() == 0;
    WriteFile(dir / "ok.wav", MakeWav({.channels = 1}, Bytes(20000)));
    WriteFile(dir / "six.wav", MakeWav({.channels = 6}, Bytes(6 * 2 * 1000)));
    WriteFile(dir / "locked.wav", MakeWav({.channels = 1}, Bytes(2000)));
    ::chmod((dir / "locked.wav").c_str(), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.wav");
    fs::create_symlink(dir / "loop2.wav", dir / "loop1.wav");
    fs::create_symlink(dir / "loop1.wav", dir / "loop2.wav");
    fs::create_directories(dir / "closed");
    WriteFile(dir / "closed/in.wav", MakeWav({.channels = 1}, Bytes(2000)));
    ::chmod((dir / "closed").c_str(), 0);
    const std::string longName = dir / (std::string(300, 'n') + ".wav");
    struct Case {
        std::string input, output, expected;
        bool needsNonRoot = false;
    } cases[] = {
        {dir / "fifo.wav", dir / "out.wav", "not a regular file"},
        {dir / "folder.wav", dir / "out.wav", "it is a folder"},
        {dir / "loop1.wav", dir / "out.wav", "too many levels of symbolic links"},
        {dir / "six.wav", dir / "out.wav", "has 6 channels; only mono and stereo"},
        {dir / "locked.wav", dir / "out.wav", "permission denied", true},
        {dir / "closed/in.wav", dir / "out.wav", "permission denied", true},
        {dir / "ok.wav", longName, "file name too long"},
        {dir / "ok.wav", dir / "folder.wav", "it is a folder"},
        {dir / "ok.wav", dir / "missing/out.wav", "no such folder"},
        {dir / "ok.wav", dir / "closed/out.wav", "permission denied", true},
    };
    const std::set<std::string> before = Names(dir.path());
    for (const Case& c : cases) {
        if (c.needsNonRoot && root) continue;
        const auto error = RenderToFile(Request(c.input, c.output));
        ASSERT_TRUE(error.has_value()) << c.input << " -> " << c.output;
        EXPECT_NE(error->find(c.expected), std::string::npos) << *error;
        EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
        EXPECT_EQ(Names(dir.path()), before) << *error;
    }
    ::chmod((dir / "closed").c_str(), 0755);

    // A folder named like the old part file is no obstacle.
    fs::create_directory(dir / "out.wav.part");
    EXPECT_EQ(RenderToFile(Request(dir / "ok.wav", dir / "out.wav")), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(dir / "out.wav"));
}

// A disk that fills up during the render: one line naming the cause and no
// output at all (it used to succeed with a truncated file).
TEST(VentrelRender, FullDiskFailsAndLeavesNoOutput) {
    const std::string demo = std::string(DEMO_DATA_DIR) + "demo.wav";
    testing_disk::SmallDisk disk(64 * 1024);
    if (disk.Mounted()) {
        const auto error = RenderToFile(Request(demo, disk.Path() / "out.wav"));
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("no space left on device"), std::string::npos) << *error;
        EXPECT_TRUE(Names(disk.Path()).empty());
    }
    // The same with a file-size limit in place of the small disk.
    TempDir dir;
    const int code = testing_disk::RunWithFileSizeLimit(64 * 1024, [&] {
        const auto error = RenderToFile(Request(demo, dir / "out.wav"));
        return error && error->find("file too large") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Names(dir.path()).empty());
}

// A render killed half-way leaves nothing in the output's folder: the sound
// so far is in a file without a name until the render completes.
TEST(VentrelRender, KilledRenderLeavesNothingBehind) {
    TempDir dir;
    const std::string in = dir / "in.wav";
    WriteFile(in, MakeWav({.channels = 2}, Pcm16(Noise(2 * 44100 * 120, 5))));
    const std::string out = dir / "out.wav";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(VENTREL_PROGRAM, VENTREL_PROGRAM, "--render", in.c_str(), "--out", out.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    // Killed once it writes into the folder.
    const std::string fds = "/proc/" + std::to_string(child) + "/fd";
    bool writing = false;
    for (int i = 0; i < 20000 && !writing; ++i) {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator(fds, error)) {
            const std::string target = fs::read_symlink(fd.path(), error).string();
            if (target.rfind(dir.path() + "/", 0) == 0 && target != in) writing = true;
        }
        if (!writing) ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(writing) << "the render was not seen writing";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the render ended before it was killed";
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"in.wav"});
}

// An input whose data chunk ends early (a copy cut short) renders what is
// there, with one warning that says how much; a whole one gets none.
TEST(VentrelRender, InputCutShortIsRenderedWithAWarning) {
    TempDir dir;
    const std::size_t frames = 6000;
    Bytes cut = MakeWav({.channels = 1, .dataSize = 2 * 10000}, Pcm16(Noise(frames, 9)));
    WriteFile(dir / "cut.wav", cut);
    WriteFile(dir / "whole.wav", MakeWav({.channels = 1}, Pcm16(Noise(frames, 9))));
    for (const char* name : {"cut.wav", "whole.wav"}) {
        std::vector<std::string> warnings;
        RenderRequest r = Request(dir / name, dir / "out.wav");
        r.warn = [&](const std::string& text) { warnings.push_back(text); };
        ASSERT_EQ(RenderToFile(r), std::nullopt) << name;
        const Bytes wav = ReadFile(dir / "out.wav");
        EXPECT_EQ(wav.size(), 44 + frames * 4) << name;
        if (std::string(name) == "whole.wav") {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("ends before its data does (6000 of 10000 frames are there)"),
                  std::string::npos)
            << warnings[0];
    }
}

// The program itself: exit code 1 and exactly one line on standard error,
// where a symlink loop used to abort it (exit 134) and a full disk to pass.
TEST(VentrelRender, ProgramFailsWithOneLineAndExitCodeOne) {
    TempDir dir;
    fs::create_symlink(dir / "b.wav", dir / "a.wav");
    fs::create_symlink(dir / "a.wav", dir / "b.wav");
    testing_disk::SmallDisk disk(64 * 1024);
    std::vector<std::pair<std::string, std::string>> runs = {{dir / "a.wav", dir / "out.wav"}};
    if (disk.Mounted())
        runs.push_back({std::string(DEMO_DATA_DIR) + "demo.wav", disk.Path() / "out.wav"});
    for (const auto& [in, out] : runs) {
        const std::string err = dir / "stderr.txt";
        // Leak checking off in a sanitizer build: the program's exit code and
        // its one line are what is checked here (the render's own leaks are
        // checked in this process).
        const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + VENTREL_PROGRAM +
                                    "' --render '" + in + "' --out '" + out + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << command;
        std::ifstream text(err);
        std::string line, rest;
        std::getline(text, line);
        EXPECT_EQ(line.rfind("ventrel: ", 0), 0u) << line;
        EXPECT_FALSE(std::getline(text, rest)) << "a second line: " << rest;
        EXPECT_FALSE(fs::exists(out));
    }
    if (disk.Mounted()) {
        EXPECT_TRUE(Names(disk.Path()).empty());
    }
}

// --sofa: the listener's head from a SOFA file the test makes (the default
// set with its ears swapped), converted once and then found in the cache;
// files that are no usable head fail with one line and leave no output.
TEST(VentrelRender, SofaHeadFromTheCommandLine) {
    TempDir dir;
    const std::string swapped = dir / "swapped.sofa";
    ASSERT_TRUE(WriteSofa(swapped, SwapEars(LoadSofaSet("/usr/share/libmysofa/default.sofa"))));
    WriteFile(dir / "text.sofa", Bytes{'n', 'o', 't', ' ', 'S', 'O', 'F', 'A'});
    const std::string demo = std::string(DEMO_DATA_DIR) + "demo.wav";
    const auto run = [&](const std::string& sofa, const std::string& out) {
        const std::string command =
            "XDG_CACHE_HOME='" + dir / "cache" + "' ASAN_OPTIONS=detect_leaks=0 '" +
            VENTREL_PROGRAM + "' --render '" + demo + "' --out '" + out + "' --position 1,0,0" +
            (sofa.empty() ? "" : " --sofa '" + sofa + "'") + " 2>'" + dir / "stderr.txt" + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << command;
        return WEXITSTATUS(status);
    };
    const auto balance = [](const std::string& path) {
        const Bytes wav = ReadFile(path);
        const Bytes data(wav.begin() + 44, wav.end());
        const auto [l, r] = Levels(data, 0, data.size() / 4);
        return 20 * std::log10((r + 1) / (l + 1));
    };
    ASSERT_EQ(run("", dir / "default.wav"), 0);
    EXPECT_GT(balance(dir / "default.wav"), 6.0) << "the default head hears the right at the right";
    ASSERT_EQ(run(swapped, dir / "swapped.wav"), 0);
    EXPECT_LT(balance(dir / "swapped.wav"), -6.0) << "the swapped head hears it at the left";
    ASSERT_EQ(run(swapped, dir / "again.wav"), 0) << "from the cache";
    EXPECT_EQ(ReadFile(dir / "again.wav"), ReadFile(dir / "swapped.wav"));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(fs::path(dir / "cache") / "audio-bundle" / "hrtf"),
                      fs::directory_iterator()),
        2); // the head's two ears

    for (const std::string bad : {dir / "text.sofa", dir / "missing.sofa", dir.path()}) {
        const std::string out = dir / "bad.wav";
        EXPECT_EQ(run(bad, out), 1) << bad;
        std::ifstream text(dir / "stderr.txt");
        std::string line, rest;
        std::getline(text, line);
        EXPECT_EQ(line.rfind("ventrel: ", 0), 0u) << line;
        EXPECT_NE(line.find(bad), std::string::npos) << line;
        EXPECT_FALSE(std::getline(text, rest)) << "a second line: " << rest;
        EXPECT_FALSE(fs::exists(out));
    }
}

/*
 * Checks the min/max pick table CWavePcmFormat builds on a full load and the cache file written
 * beside the WAV file. A first load scans the samples, writes the ~pk cache and keeps the table in
 * memory. A later load of an unchanged file reads that cache instead, which shows here as an
 * unchanged write time and no progress messages. A new modification time sends the next table to a
 * numbered file, and a damaged cache leaves the object loaded but without a table.
 */
#include "caskel/WavePcmFormat.h"
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

// Random values over the whole signed 16-bit range; the fixed seed gives the same file on every
// run.
std::vector<std::int16_t> Noise(int samples, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-32768, 32767);
    std::vector<std::int16_t> s(std::size_t(samples), 0);
    for (auto& v : s)
        v = std::int16_t(d(rng));
    return s;
}

// Receives the messages a load sends to m_hProgressWnd, requires each to be the pick-data progress
// message with an lParam of 0, and keeps wParam as a percent.
struct ProgressLog : platform::Window {
    std::vector<int> percents;
    platform::LRESULT WindowProc(platform::UINT msg, platform::WPARAM w,
                                 platform::LPARAM l) override {
        EXPECT_EQ(msg, WM_PICKDATA_PROGRESS);
        EXPECT_EQ(l, 0);
        percents.push_back(int(w));
        return 0;
    }
};

} // namespace

TEST(PickCache, StereoTableMatchesTheSamplesAndIsCached) {
    TempDir dir;
    const std::string path = dir / "n.wav";
    WriteFile(path, MakeWav({}, Pcm16(Noise(2 * 1000, 1))));
    CWavePcmFormat built;
    ASSERT_EQ(built.Load(path.c_str(), eFileLoadFull), 1);
    ASSERT_TRUE(built.HasPickData());
    // 1000 stereo frames are three full 256-frame blocks and 232 over; 4 + 3 × 16 = 52 means the
    // cache holds only complete blocks, 16 bytes for each stereo block.
    EXPECT_EQ(fs::file_size(dir / "n.~pk"), 52u) << "key and 3 complete blocks";

    // Every entry, the partial fourth block's slot included, is the min/max
    // of its frames.
    for (int block = 0; block < 4; ++block) {
        const int frames = block < 3 ? 256 : 1000 - 768;
        for (int ch = 0; ch < 2; ++ch) {
            int mn, mx;
            ASSERT_EQ(built.GetMinMaxData(ch, block * 256, frames, mn, mx), 1);
            // Entries run block by block with the channels interleaved, so block 3 channel 1 is
            // entry 7; the second argument chooses the minimum (0) or the maximum (1).
            EXPECT_EQ(built.GetPickSample(block * 2 + ch, 0), mn) << block << "/" << ch;
            EXPECT_EQ(built.GetPickSample(block * 2 + ch, 1), mx) << block << "/" << ch;
        }
    }

    // The second load reads the cache and ends with the same table.
    fs::path cache = dir / "n.~pk";
    // Kept to show that the second load leaves the cache file unwritten.
    auto written = fs::last_write_time(cache);
    CWavePcmFormat cached;
    ASSERT_EQ(cached.Load(path.c_str(), eFileLoadFull), 1);
    EXPECT_EQ(cached.m_pPickData, built.m_pPickData);
    EXPECT_EQ(fs::last_write_time(cache), written);
    // A matching cache is reused, so no numbered file appears.
    EXPECT_FALSE(fs::exists(dir / "n.1pk"));
}

TEST(PickCache, TableShapes) {
    struct Case {
        const char* name;
        WavSpec spec;
        Bytes pcm;
        // A 4-byte key plus 8 bytes per complete mono block or 16 per complete stereo block: 255
        // mono frames make none, and 600 stereo frames make two.
        std::uintmax_t cacheBytes;
        int firstMin, firstMax;
    } cases[] = {
        {"mono, 255 frames: empty table", {.channels = 1}, Pcm16(Noise(255, 2)), 4, 0, 0},
        {"silent 8-bit stereo", {.bits = 8}, Bytes(2 * 600, 128), 4 + 2 * 16, 0, 0},
        {"8-bit mono is inverted",
         {.channels = 1, .bits = 8},
         [] {
             // 128 is silence in unsigned 8-bit; each pick is expected to be 128 minus the byte,
             // so byte 3 at 0 gives the maximum 128 and byte 9 at 255 gives the minimum -127.
             Bytes b(256, 128);
             b[3] = 0;
             b[9] = 255;
             return b;
         }(),
         4 + 8,
         -127,
         128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "t.wav";
        WriteFile(path, MakeWav(c.spec, c.pcm));
        for (int pass = 0; pass < 2; ++pass) { // build, then from the cache
            CWavePcmFormat wav;
            ASSERT_EQ(wav.Load(path.c_str(), eFileLoadFull), 1);
            EXPECT_EQ(fs::file_size(dir / "t.~pk"), c.cacheBytes);
            ASSERT_TRUE(wav.HasPickData());
            if (c.cacheBytes > 4) {
                EXPECT_EQ(wav.GetPickSample(0, 0), c.firstMin);
                EXPECT_EQ(wav.GetPickSample(0, 1), c.firstMax);
            }
        }
    }
}

TEST(PickCache, NewModificationTimeAddsANumberedFile) {
    TempDir dir;
    const std::string path = dir / "song.wav";
    WriteFile(path, MakeWav({}, Pcm16(Noise(2 * 700, 3))));
    CWavePcmFormat first;
    ASSERT_EQ(first.Load(path.c_str(), eFileLoadFull), 1);
    const Bytes original = ReadFile(dir / "song.~pk");

    WriteFile(path, MakeWav({}, Pcm16(Noise(2 * 700, 4))));
    // Five seconds ahead makes the time surely differ from the first write's, whatever the file
    // system's time resolution.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    CWavePcmFormat second;
    ASSERT_EQ(second.Load(path.c_str(), eFileLoadFull), 1);
    EXPECT_EQ(ReadFile(dir / "song.~pk"), original) << "old cache untouched";
    ASSERT_TRUE(fs::exists(dir / "song.1pk"));
    EXPECT_NE(second.m_pPickData, first.m_pPickData);

    // Only the time changes now; with ~pk and 1pk both taken, the table is expected in 2pk.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    CWavePcmFormat third;
    ASSERT_EQ(third.Load(path.c_str(), eFileLoadFull), 1);
    EXPECT_TRUE(fs::exists(dir / "song.2pk"));
}

TEST(PickCache, DamagedCacheLeavesNoTableButLoads) {
    TempDir dir;
    const std::string path = dir / "d.wav";
    WriteFile(path, MakeWav({}, Pcm16(Noise(2 * 600, 5))));
    {
        CWavePcmFormat wav;
        ASSERT_EQ(wav.Load(path.c_str(), eFileLoadFull), 1);
    }
    Bytes cache = ReadFile(dir / "d.~pk");
    // Three bytes short, the cache no longer holds a whole table.
    cache.resize(cache.size() - 3);
    WriteFile(dir / "d.~pk", cache);
    CWavePcmFormat wav;
    EXPECT_EQ(wav.Load(path.c_str(), eFileLoadFull), 1);
    EXPECT_FALSE(wav.HasPickData());
    EXPECT_EQ(wav.GetStreamPick(0, 0, 4096), 0);
    EXPECT_EQ(ReadFile(dir / "d.~pk"), cache) << "the damaged file is left alone";
}

TEST(PickCache, CacheNamesStayBesideTheirFile) {
    // Only the text after the last dot of the file name is replaced; a dot in a folder name is
    // ignored, and a name without one gets the extension appended.
    EXPECT_EQ(PickDataFileName("/a/song.wav", "~pk"), "/a/song.~pk");
    EXPECT_EQ(PickDataFileName("/a/song.x.wav", "12pk"), "/a/song.x.12pk");
    EXPECT_EQ(PickDataFileName("/a.d/noext", "~pk"), "/a.d/noext.~pk");
    EXPECT_EQ(PickDataFileName("noext", "1pk"), "noext.1pk");
}

TEST(PickCache, ProgressRisesToOneHundred) {
    TempDir dir;
    const std::string path = dir / "p.wav";
    // 25610 samples are 12805 stereo frames, 50 full blocks and 5 over, hence 50 block messages
    // and a final 100.
    WriteFile(path, MakeWav({}, Pcm16(Noise(2 * 256 * 50 + 10, 6))));
    ProgressLog log;
    CWavePcmFormat wav;
    wav.m_hProgressWnd = &log;
    ASSERT_EQ(wav.Load(path.c_str(), eFileLoadFull), 1);
    ASSERT_EQ(log.percents.size(), 51u) << "one per block, then 100";
    EXPECT_EQ(log.percents.front(), 0);
    // These match the frames done before a block × 100 / 12805, rounded down: 25 × 256 × 100 /
    // 12805 = 49.98 gives 49, and 49 blocks give 97.
    EXPECT_EQ(log.percents[25], 49);
    EXPECT_EQ(log.percents[49], 97);
    EXPECT_EQ(log.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(log.percents.begin(), log.percents.end()));

    log.percents.clear();
    CWavePcmFormat again;
    again.m_hProgressWnd = &log;
    ASSERT_EQ(again.Load(path.c_str(), eFileLoadFull), 1);
    EXPECT_TRUE(log.percents.empty()) << "no build, no progress";
}

TEST(PickCache, StreamPickReadsTheFlatTable) {
    TempDir dir;
    const std::string path = dir / "m.wav";
    // Stereo blocks whose entries are easy to tell apart.
    std::vector<std::int16_t> s;
    for (int block = 0; block < 4; ++block)
        for (int i = 0; i < 256; ++i) {
            // Only frame 0 of each block is non-zero, so block b's entries are 0, 1000(b+1),
            // -100(b+1) and 0.
            s.push_back(std::int16_t(i == 0 ? 1000 * (block + 1) : 0));
            s.push_back(std::int16_t(i == 0 ? -100 * (block + 1) : 0));
        }
    WriteFile(path, MakeWav({}, Pcm16(s)));
    CWavePcmFormat wav;
    EXPECT_EQ(wav.GetStreamPick(0, 0, 1024), 0) << "no table yet";
    ASSERT_EQ(wav.Load(path.c_str(), eFileLoadFull), 1);
    // Flat values: [0 1000 -100 0 | 0 2000 -200 0 | 0 3000 -300 0 | 0 4000 -400 0]
    EXPECT_EQ(wav.GetStreamPick(0, 0, 100), 1000) << "length below 256 still looks at one value";
    EXPECT_EQ(wav.GetStreamPick(2, 0, 100), 1000);
    EXPECT_EQ(wav.GetStreamPick(0, 256, 0), 0) << "a lone negative value counts as 0";
    EXPECT_EQ(wav.GetStreamPick(2, 256, 256 * 5), 2000);
    EXPECT_EQ(wav.GetStreamPick(0, 1024, 2048), 3000);
    EXPECT_EQ(wav.GetStreamPick(0, 1 << 30, 4096), 0) << "beyond the table";
}

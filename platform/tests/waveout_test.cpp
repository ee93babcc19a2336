/*
 * Tests the waveout device on its file and null sinks, which are chosen through the WAVEOUT_SINK
 * environment variable before each open. The FileSink fixture points the sink at a WAV file in a
 * per-process temporary folder and reads back its data chunk with the RIFF reader. DoneLog records
 * each header that comes back with MM_WOM_DONE while the thread's message queue is pumped, so
 * tests can check both the count and the order of returns. Buffers fills each buffer with its own
 * byte pattern, so a file with buffers out of order or repeated does not compare equal.
 */
#include "full_disk.h"
#include "platform/riff.h"
#include "platform/waveout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Window that receives MM_WOM_DONE and keeps the returned header pointers in arrival order.
struct DoneLog : Window {
    std::vector<WAVEHDR*> done;
    LRESULT WindowProc(UINT message, WPARAM, LPARAM l) override {
        if (message == MM_WOM_DONE) {
            auto* h = reinterpret_cast<WAVEHDR*>(l);
            // The done flag must already be set by the time the message is delivered.
            EXPECT_TRUE(HeaderFlags(*h) & WHDR_DONE);
            done.push_back(h);
        }
        return 0;
    }
};

// 16-bit stereo at 44100 Hz: a block is 2 × 2 = 4 bytes, and 44100 × 4 = 176400 bytes per second.
constexpr WAVEFORMATEX kStereo16{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

struct Buffers {
    std::vector<std::vector<char>> data;
    std::vector<WAVEHDR> headers;
    explicit Buffers(int count, std::uint32_t bytes)
        : data(std::size_t(count)), headers(std::size_t(count)) {
        for (int i = 0; i < count; ++i) {
            data[std::size_t(i)].resize(bytes);
            for (std::uint32_t k = 0; k < bytes; ++k)
                data[std::size_t(i)][k] = char(i * 37 + k);
            headers[std::size_t(i)] =
                WAVEHDR{data[std::size_t(i)].data(), bytes, 0, 0, 0, 0, nullptr, 0};
        }
    }
};

class FileSink : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid in the name keeps test processes that run at the same time from sharing one
        // file.
        dir = std::filesystem::temp_directory_path() / ("waveout-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "out.wav").string();
        ::setenv("WAVEOUT_SINK", ("file:" + path).c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("WAVEOUT_SINK");
        std::filesystem::remove_all(dir);
    }
    // Descends into the RIFF WAVE form, then into its data chunk, and returns exactly cksize bytes
    // of that chunk.
    std::vector<char> DataChunk() {
        auto f = RiffFile::Open(path, false);
        RiffChunk riff{.fccType = FourCC('W', 'A', 'V', 'E')},
            data{.ckid = FourCC('d', 'a', 't', 'a')};
        EXPECT_TRUE(f->Descend(riff, nullptr, RiffFile::Find::Riff));
        EXPECT_TRUE(f->Descend(data, &riff, RiffFile::Find::Chunk));
        // A RIFF size leaves out its own 8-byte id and size fields, so size + 8 equals the file's
        // length only when the header is up to date with the bytes on disk.
        EXPECT_EQ(std::int64_t(riff.cksize) + 8, f->Size());
        std::vector<char> out(data.cksize);
        EXPECT_EQ(f->Read(out.data(), data.cksize), data.cksize);
        return out;
    }
    std::filesystem::path dir;
    std::string path;
};

} // namespace

TEST_F(FileSink, WritesExactlyWhatWasQueuedAndReturnsEachBufferInOrder) {
    DoneLog log;
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &kStereo16, &log), MMSYSERR_NOERROR);
    Buffers b(5, 16384);
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    // The header has not been prepared yet, so the write is refused before anything is queued.
    EXPECT_EQ(waveOutWrite(out, &b.headers[0]), WAVERR_UNPREPARED);
    for (auto& h : b.headers) {
        ASSERT_EQ(waveOutPrepareHeader(out, &h), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(out, &h), MMSYSERR_NOERROR);
    }
    MessageQueue::Current().Pump();
    EXPECT_TRUE(log.done.empty()) << "paused: nothing plays";
    // While paused with five buffers queued, close is refused.
    EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
    ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
    MessageQueue::Current().Pump();
    ASSERT_EQ(log.done.size(), 5u);
    // Buffers come back in the order they were written.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(log.done[std::size_t(i)], &b.headers[std::size_t(i)]);
    std::vector<char> expected;
    for (auto& d : b.data)
        expected.insert(expected.end(), d.begin(), d.end());
    // Still open, as when the program is killed: the header already counts every byte.
    EXPECT_EQ(DataChunk(), expected);

    for (auto& h : b.headers)
        ASSERT_EQ(waveOutUnprepareHeader(out, &h), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    MessageQueue::Current().Pump();
    // Closing leaves the data exactly as it was while the file was still open.
    EXPECT_EQ(DataChunk(), expected);
}

TEST_F(FileSink, ResetReturnsQueuedBuffersUnplayedAndLaterOpensAppend) {
    DoneLog log;
    Buffers b(3, 400);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &kStereo16, &log), MMSYSERR_NOERROR);
    for (auto& h : b.headers)
        waveOutPrepareHeader(out, &h);
    waveOutWrite(out, &b.headers[0]);
    waveOutPause(out);
    waveOutWrite(out, &b.headers[1]);
    waveOutWrite(out, &b.headers[2]);
    // Header 0 was written before the pause and is in the file; headers 1 and 2 come back from
    // Reset without being written, so the expected data below holds buffer 0 only.
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    MessageQueue::Current().Pump();
    EXPECT_EQ(log.done.size(), 3u);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

    // A second open with the same format continues the file.
    ASSERT_EQ(waveOutOpen(&out, 0, &kStereo16, &log), MMSYSERR_NOERROR);
    waveOutWrite(out, &b.headers[2]);
    MessageQueue::Current().Pump();
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    std::vector<char> expected(b.data[0]);
    expected.insert(expected.end(), b.data[2].begin(), b.data[2].end());
    // The file holds buffer 0 from the first open followed by buffer 2 from the second open.
    EXPECT_EQ(DataChunk(), expected);
}

// Plays 8 buffers of 16 KiB into the sink at path; 0 when closing reports the
// failure and every buffer still came back done, otherwise a code saying what
// went wrong.
static int PlayIntoFullDisk(const std::string& path) {
    ::setenv("WAVEOUT_SINK", ("file:" + path).c_str(), 1);
    DoneLog log;
    HWAVEOUT out = nullptr;
    // 8 × 16 KiB = 128 KiB, twice the 64 KiB room the test gives, so the writes must fail partway.
    if (waveOutOpen(&out, 0, &kStereo16, &log) != MMSYSERR_NOERROR) return 2;
    Buffers b(8, 16384);
    for (auto& h : b.headers) {
        waveOutPrepareHeader(out, &h);
        waveOutWrite(out, &h);
    }
    MessageQueue::Current().Pump();
    for (auto& h : b.headers)
        waveOutUnprepareHeader(out, &h);
    const MMRESULT closed = waveOutClose(out);
    MessageQueue::Current().Pump();
    ::unsetenv("WAVEOUT_SINK");
    // Even when the writes fail, every buffer must still come back done.
    if (log.done.size() != 8) return 3;
    return closed == MMSYSERR_ERROR ? 0 : 4;
}

// A sink whose disk fills up says so and its close reports the failure
// (formerly both were silent and the render exited 0 with a truncated file).
TEST_F(FileSink, FullDiskIsReportedAtClose) {
    testing_disk::SmallDisk disk(64 * 1024);
    // The tmpfs part runs only where the small disk could be mounted.
    if (disk.Mounted()) {
        EXPECT_EQ(PlayIntoFullDisk((disk.Path() / "out.wav").string()), 0) << "64 KiB tmpfs";
    }
    // Without a small disk (or as well): a file-size limit makes the writes fail.
    EXPECT_EQ(testing_disk::RunWithFileSizeLimit(64 * 1024, [&] { return PlayIntoFullDisk(path); }),
              0)
        << "file-size limit";
}

// The fallback file is the user's own: in the runtime folder, else a new file
// in the shared temporary folder that no other user or run can hold.
TEST(WaveOut, FallbackFileIsPrivateToTheUser) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("fallback-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "runtime");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // getenv's pointer may not stay valid once setenv changes the variable, so the old value is
    // copied first.
    const std::string keep = runtime ? runtime : "";
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    // With a runtime folder the path is fixed: runtime/prog-output.wav.
    EXPECT_EQ(FallbackWavPath("prog"), (dir / "runtime" / "prog-output.wav").string());

    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir.c_str(), 1);
    // Without a runtime folder, two calls must give two different new files under TMPDIR.
    const std::string first = FallbackWavPath("prog"), second = FallbackWavPath("prog");
    ::unsetenv("TMPDIR");
    if (runtime) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        EXPECT_EQ(std::filesystem::path(path).parent_path(), dir) << path;
        EXPECT_TRUE(path.ends_with(".wav")) << path;
        // Only the owner may read and write, and no other permission bit is set.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << path;
    }
    std::filesystem::remove_all(dir);
}

TEST(WaveOut, RejectsFormatsItCannotPlay) {
    HWAVEOUT out = nullptr;
    WAVEFORMATEX f = kStereo16;
    f.wBitsPerSample = 24;
    f.nBlockAlign = 6;
    EXPECT_EQ(waveOutOpen(&out, 0, &f, nullptr), WAVERR_BADFORMAT);
    f = kStereo16;
    // Six channels at 16 bits need a 12-byte block, but the block is still 4.
    f.nChannels = 6; // the block must hold six samples
    EXPECT_EQ(waveOutOpen(&out, 0, &f, nullptr), WAVERR_BADFORMAT);
    // Nine channels with a consistent block of 18 and a matching byte rate are still refused.
    f.nChannels = 9;
    f.nBlockAlign = 18;
    f.nAvgBytesPerSec = 44100 * 18;
    EXPECT_EQ(waveOutOpen(&out, 0, &f, nullptr), WAVERR_BADFORMAT);
    // Device id 3 is refused; the other tests open id 0 and WAVE_MAPPER.
    EXPECT_EQ(waveOutOpen(&out, 3, &kStereo16, nullptr), MMSYSERR_BADDEVICEID);
    // None of the refused opens set the handle.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(waveOutWrite(nullptr, nullptr), MMSYSERR_INVALHANDLE);
}

TEST(WaveOut, NullSinkTakesAsLongAsPlaying) {
    ::setenv("WAVEOUT_SINK", "null", 1);
    DoneLog log;
    HWAVEOUT out = nullptr;
    ASSERT_EQ(waveOutOpen(&out, 0, &kStereo16, &log), MMSYSERR_NOERROR);
    // 176400 / 20 = 8820 bytes, which is 50 ms, so two buffers take 100 ms to play.
    Buffers b(2, 176400 / 20); // 50 ms each
    const auto start = std::chrono::steady_clock::now();
    for (auto& h : b.headers) {
        waveOutPrepareHeader(out, &h);
        waveOutWrite(out, &h);
    }
    ASSERT_TRUE(MessageQueue::Current().PumpUntil([&] { return log.done.size() == 2; }, 5000ms));
    // Completion is never early (a lower bound only: a slow machine may be late).
    EXPECT_GE(std::chrono::steady_clock::now() - start, 95ms);
    EXPECT_EQ(log.done[0], &b.headers[0]);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    ::unsetenv("WAVEOUT_SINK");
}

#pragma once
// Records the instrument's stereo output to a WAV file: "fmt ", a "fact"
// chunk and "data". The audio callback only converts its block into a
// lock-free ring; a writer thread of the recorder takes it to disk and
// rewrites the header's sizes at least twice a second, so a recording cut
// short (the program killed, the machine stopped) still reads as the sound
// up to then. When a write fails the recording stops there, the file is cut
// back to its last whole frame with a true header, and Failed() says so.
// 16-bit recordings scale 1.0 to 30000 (limited to the 16-bit range);
// 32-bit recordings are IEEE floats with 1.0 as full scale.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/spsc_ring.h"

namespace pellam {

class WavRecorder {
public:
    WavRecorder();
    ~WavRecorder();
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    // 0 on success; non-zero when the arguments are not (path, 16 or 32 bits,
    // 2 channels) or the file cannot be created.
    int Open(const std::string& path, int rate, int bits, int channels);
    // One block of the two output channels (n frames each), from the audio
    // callback: no allocation, no lock, no system call.
    void Write(const float* left, const float* right, int n);
    // Writes what is still pending, fixes the header and closes the file;
    // false when the recording failed or the file could not be completed.
    // Call once Write is no longer called.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }
    // For a render that is not real time: Write waits for room in the ring
    // instead of ending the recording when the disk falls behind.
    void WaitWhenFull(bool wait) { m_bWaitWhenFull = wait; }
    // The recording stopped at a failed write (or could not keep up); the
    // file holds the take up to there. Error() says why.
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    std::string Error() const;
    // Why, in a few words ("No space left on device").
    std::string Reason() const { return Failed() ? m_strReason : std::string(); }
    // Sound frames on disk so far.
    std::uint64_t FramesWritten() const {
        return m_written.load(std::memory_order_acquire) / FrameBytes();
    }

private:
    static constexpr std::size_t kChunkBytes = 16384;
    static constexpr std::size_t kChunks = 128; // 2 MiB: over 5 s of 32-bit stereo at 48 kHz
    struct Chunk {
        std::uint32_t bytes = 0;
        std::uint8_t data[kChunkBytes];
    };
    using Ring = platform::SpscRing<Chunk, kChunks>;

    std::size_t FrameBytes() const { return m_nBits == 32 ? 8 : 4; }
    void PushStage();
    void WriterLoop();
    bool WriteData(const std::uint8_t* data, std::size_t n);
    bool UpdateSizes(bool final);
    void Fail(const std::string& why);

    int m_fd = -1;
    std::string m_strPath;
    int m_nBits = 16;
    std::uint32_t m_nHeaderBytes = 0; // the data start
    std::uint32_t m_nFactValue = 0;   // file offset of the "fact" value
    std::uint32_t m_nDataSize = 0;    // file offset of the "data" size

    std::unique_ptr<Ring> m_ring;
    std::unique_ptr<Chunk> m_stage; // the callback's chunk being filled
    std::unique_ptr<Chunk> m_out;   // the writer's chunk being written
    std::thread m_writer;
    bool m_bWaitWhenFull = false;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_overrun{false};      // the callback found the ring full
    std::atomic<std::uint64_t> m_written{0}; // data bytes on disk
    std::string m_strError;                  // set before m_failed
    std::string m_strReason;
};

} // namespace pellam

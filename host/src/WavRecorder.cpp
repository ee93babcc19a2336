#include "WavRecorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/bytes.h"
#include "platform/wav.h"

namespace pellam {

namespace {

// The sizes on disk are rewritten this often while sound arrives.
constexpr auto kHeaderInterval = std::chrono::milliseconds(500);
constexpr auto kWriterPoll = std::chrono::milliseconds(10);
// A RIFF file's sizes are 32-bit: the recording stops before they overflow.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 256;

bool WriteAll(int fd, const std::uint8_t* data, std::size_t n, std::size_t& done) {
    done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        done += std::size_t(w);
    }
    return true;
}

bool PutAt(int fd, std::uint32_t offset, std::uint32_t value) {
    std::uint8_t b[4];
    platform::PutLE32(b, value);
    return ::pwrite(fd, b, 4, off_t(offset)) == 4;
}

} // namespace

WavRecorder::WavRecorder() = default;

WavRecorder::~WavRecorder() {
    Close();
}

std::string WavRecorder::Error() const {
    return Failed() ? m_strError : std::string();
}

int WavRecorder::Open(const std::string& path, int rate, int bits, int channels) {
    Close();
    if (path.empty() || (bits != 16 && bits != 32) || channels != 2 || rate <= 0) return 1;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 2;
    // 32-bit recordings hold floats and say so: tag 3 with the extended
    // 18-byte format record.
    const bool isFloat = bits == 32;
    using platform::WavWriteFormat;
    const platform::WavHeaderBytes header = platform::MakeWavHeader(
        {.tag = isFloat ? platform::kWaveFormatFloat : platform::kWaveFormatPcm,
         .channels = 2,
         .rate = std::uint32_t(rate),
         .bits = std::uint16_t(bits),
         .fmt = isFloat ? WavWriteFormat::Fmt::WithCbSize : WavWriteFormat::Fmt::Plain,
         .fact = true,
         .factValue = 0xFFFFFFFFu},
        0);
    // Until the first update the sizes cover the header alone.
    const std::vector<std::uint8_t>& h = header.bytes;
    m_nFactValue = header.factAt;
    m_nDataSize = header.dataSizeAt;
    std::size_t done = 0;
    if (!WriteAll(fd, h.data(), h.size(), done)) {
        ::close(fd);
        ::unlink(path.c_str());
        return 3;
    }
    m_fd = fd;
    m_strPath = path;
    m_nBits = bits;
    m_nHeaderBytes = std::uint32_t(h.size());
    if (!m_ring) {
        m_ring = std::make_unique<Ring>();
        m_stage = std::make_unique<Chunk>();
        m_out = std::make_unique<Chunk>();
    }
    m_stage->bytes = 0;
    m_written.store(0);
    m_failed.store(false);
    m_strError.clear();
    m_strReason.clear();
    m_closing.store(false);
    m_writer = std::thread([this] { WriterLoop(); });
    return 0;
}

void WavRecorder::Write(const float* left, const float* right, int n) {
    if (m_fd < 0 || m_failed.load(std::memory_order_relaxed) ||
        m_overrun.load(std::memory_order_relaxed))
        return;
    const std::size_t frameBytes = FrameBytes();
    for (int i = 0; i < n; ++i) {
        if (m_stage->bytes + frameBytes > kChunkBytes) PushStage();
        std::uint8_t* p = m_stage->data + m_stage->bytes;
        if (m_nBits == 32) {
            std::memcpy(p, &left[i], 4);
            std::memcpy(p + 4, &right[i], 4);
        } else {
            auto to16 = [](float v) {
                return std::uint32_t(
                    std::int32_t(std::clamp(double(v) * 30000.0, -32768.0, 32767.0)));
            };
            platform::PutLE16(p, to16(left[i]));
            platform::PutLE16(p + 2, to16(right[i]));
        }
        m_stage->bytes += std::uint32_t(frameBytes);
    }
}

void WavRecorder::PushStage() {
    if (m_stage->bytes == 0) return;
    // A full ring means the disk fell behind by seconds: rather than leave a
    // gap in the take, the recording ends before it (the writer reports it).
    bool pushed = m_ring->Push(*m_stage);
    while (!pushed && m_bWaitWhenFull && !Failed()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pushed = m_ring->Push(*m_stage);
    }
    if (!pushed) m_overrun.store(true, std::memory_order_release);
    m_stage->bytes = 0;
}

void WavRecorder::WriterLoop() {
    auto lastUpdate = std::chrono::steady_clock::now();
    std::uint64_t updated = 0; // data bytes the header last claimed
    for (;;) {
        // Read before draining: once closing is seen, everything pushed before
        // it is in the ring.
        const bool closing = m_closing.load(std::memory_order_acquire);
        bool wrote = false;
        while (!Failed() && m_ring->Pop(*m_out)) {
            WriteData(m_out->data, m_out->bytes);
            wrote = true;
        }
        if (!Failed() && m_overrun.load(std::memory_order_acquire))
            Fail("the disk did not keep up with the sound");
        if (closing || Failed()) return;
        const auto now = std::chrono::steady_clock::now();
        if (m_written.load() != updated && now - lastUpdate >= kHeaderInterval) {
            updated = m_written.load();
            UpdateSizes(false);
            lastUpdate = now;
        }
        if (!wrote) std::this_thread::sleep_for(kWriterPoll);
    }
}

bool WavRecorder::WriteData(const std::uint8_t* data, std::size_t n) {
    const std::uint64_t before = m_written.load();
    if (before + n > kMaxDataBytes) {
        Fail("it reached the largest size a WAV file can hold");
        return false;
    }
    std::size_t done = 0;
    const bool ok = WriteAll(m_fd, data, n, done);
    if (!ok) {
        const int error = errno;
        // Keep whole frames only: the file ends at the last complete one.
        const std::uint64_t kept = before + done / FrameBytes() * FrameBytes();
        m_written.store(kept, std::memory_order_release);
        (void)::ftruncate(m_fd, off_t(m_nHeaderBytes + kept));
        Fail(std::strerror(error));
        return false;
    }
    m_written.store(before + n, std::memory_order_release);
    return true;
}

bool WavRecorder::UpdateSizes(bool final) {
    const std::uint32_t data = std::uint32_t(m_written.load());
    // The sizes are written after the sound they count, so the header never
    // claims more than the file holds.
    bool ok = PutAt(m_fd, m_nDataSize, data) && PutAt(m_fd, 4, m_nHeaderBytes - 8 + data);
    if (final) ok = PutAt(m_fd, m_nFactValue, 0) && ok;
    return ok;
}

void WavRecorder::Fail(const std::string& why) {
    m_strReason = why;
    m_strError = "Recording to " + m_strPath + " stopped: " + why + ".\nThe sound up to there (" +
                 std::to_string(m_written.load() / FrameBytes()) + " frames) is kept.";
    UpdateSizes(false);
    m_failed.store(true, std::memory_order_release);
}

bool WavRecorder::Close() {
    if (m_fd < 0) return true;
    // The callback no longer writes: its last part-filled chunk goes too.
    if (!Failed() && !m_overrun.load()) PushStage();
    m_closing.store(true, std::memory_order_release);
    if (m_writer.joinable()) m_writer.join();
    // The first failure of the final steps (a disk that fills as the last
    // blocks reach it) is the reason Reason() gives.
    bool ok = !Failed();
    auto step = [&](bool done) {
        if (!done && ok) Fail(std::strerror(errno));
        ok = done && ok;
    };
    step(UpdateSizes(true));
    step(::fsync(m_fd) == 0);
    const int fd = m_fd;
    m_fd = -1;
    step(::close(fd) == 0);
    m_overrun.store(false);
    return ok;
}

} // namespace pellam

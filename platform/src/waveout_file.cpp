// WAV-file sink: every byte queued is written, in order, as fast as it comes.
// The first open in a process creates the file; later opens with the same
// format append to it, so a program that opens the device once per sound
// leaves all its sounds in one file. A write that fails (a full disk) is said
// once on standard error, nothing more is written, and closing the device
// reports the failure. The header's sizes are brought up to date after every
// write, so a program killed while playing leaves a file that reads to its
// last buffer.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/bytes.h"
#include "platform/riff.h"
#include "platform/wav.h"
#include "waveout_device.h"

namespace platform {
namespace {

constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kData = FourCC('d', 'a', 't', 'a');

// Files this process has written, with the format they hold.
std::mutex g_filesMutex;
std::map<std::string, WAVEFORMATEX> g_files;

bool SameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.wBitsPerSample == b.wBitsPerSample;
}

class FileDevice : public WaveOutDevice {
public:
    FileDevice(const WAVEFORMATEX& format, HWND window, std::string path)
        : WaveOutDevice(format, window), m_path(std::move(path)) {}

    bool Start() override {
        std::lock_guard lock(g_filesMutex);
        auto known = g_files.find(m_path);
        if (known != g_files.end() && SameFormat(known->second, m_format) && Reopen()) return true;
        if (!Create()) {
            Fail("cannot create");
            m_file.reset();
            return false;
        }
        g_files[m_path] = m_format;
        return true;
    }

    void Write(WAVEHDR* header) override {
        if (m_paused) {
            m_pending.push_back(header);
            return;
        }
        Consume(header);
    }

    void Pause() override { m_paused = true; }

    void Restart() override {
        m_paused = false;
        while (!m_pending.empty()) {
            WAVEHDR* h = m_pending.front();
            m_pending.pop_front();
            Consume(h);
        }
    }

    void Reset() override {
        while (!m_pending.empty()) {
            WAVEHDR* h = m_pending.front();
            m_pending.pop_front();
            Finish(h);
        }
    }

    void Stop() override {
        if (!m_file) return;
        m_file->Seek(0, RiffFile::Whence::End);
        const bool ok = m_file->Ascend(m_data) && m_file->Ascend(m_riff);
        if (!ok) Fail("cannot finish");
        if (!m_file->Close() && !m_failed) Fail("cannot close");
        m_file.reset();
    }

    bool Failed() const override { return m_failed; }

private:
    bool Create() {
        m_file = RiffFile::Open(m_path, true);
        if (!m_file) return false;
        // More than two channels take the extensible form, which names the
        // speaker of each channel. The sizes grow with every write.
        const bool extensible = m_format.nChannels > 2;
        WavHeaderBytes header = MakeWavHeader(
            {.tag = m_format.wFormatTag,
             .channels = m_format.nChannels,
             .rate = m_format.nSamplesPerSec,
             .avgBytes = m_format.nAvgBytesPerSec,
             .blockAlign = m_format.nBlockAlign,
             .bits = m_format.wBitsPerSample,
             .fmt = extensible ? WavWriteFormat::Fmt::Extensible : WavWriteFormat::Fmt::Plain,
             .channelMask = extensible ? DefaultChannelMask(m_format.nChannels) : 0},
            0);
        PutLE32(header.bytes.data() + header.riffSizeAt, 0);
        const std::int64_t size = std::int64_t(header.bytes.size());
        m_riff =
            RiffChunk{.ckid = kRiff, .fccType = kWave, .dwDataOffset = 8, .dwFlags = kChunkDirty};
        m_data =
            RiffChunk{.ckid = kData, .dwDataOffset = header.DataOffset(), .dwFlags = kChunkDirty};
        return m_file->Write(header.bytes.data(), size) == size;
    }

    // Continues a file written earlier by this process.
    bool Reopen() {
        m_file.reset();
        auto f = RiffFile::Open(m_path, false);
        if (!f) return false;
        RiffChunk riff{.fccType = kWave}, data{.ckid = kData};
        if (!f->Descend(riff, nullptr, RiffFile::Find::Riff) ||
            !f->Descend(data, &riff, RiffFile::Find::Chunk))
            return false;
        f.reset();
        m_file = RiffFile::OpenForUpdate(m_path);
        if (!m_file) return false;
        riff.ckid = kRiff;
        riff.dwFlags = kChunkDirty;
        data.dwFlags = kChunkDirty;
        m_riff = riff;
        m_data = data;
        return true;
    }

    void Consume(WAVEHDR* header) {
        if (m_file && !m_failed) {
            m_file->Seek(0, RiffFile::Whence::End);
            errno = 0;
            if (m_file->Write(header->lpData, header->dwBufferLength) != header->dwBufferLength) {
                if (errno == 0) errno = ENOSPC; // a short write without an error
                Fail("cannot write");
            } else if (!m_file->Ascend(m_data) || !m_file->Ascend(m_riff)) {
                Fail("cannot update the header of");
            }
        }
        Finish(header);
    }

    // Says once what went wrong, from errno.
    void Fail(const char* what) {
        const int error = errno;
        if (!m_failed)
            std::fprintf(stderr, "WAV file sink: %s %s: %s\n", what, m_path.c_str(),
                         std::strerror(error));
        m_failed = true;
    }

    std::string m_path;
    std::unique_ptr<RiffFile> m_file;
    RiffChunk m_riff, m_data;
    std::deque<WAVEHDR*> m_pending;
    bool m_paused = false;
    bool m_failed = false;
};

} // namespace

std::unique_ptr<WaveOutDevice> MakeFileDevice(const WAVEFORMATEX& format, HWND window,
                                              const std::string& path) {
    return std::make_unique<FileDevice>(format, window, path);
}

} // namespace platform

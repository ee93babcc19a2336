#include "Render.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AudioAgent.h"
#include "Trajectory.h"
#include "WavePlayer.h"
#include "brennor/head_data.h"
#include "platform/bytes.h"
#include "platform/riff.h"
#include "platform/wav.h"

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& s) {
    return "'" + s + "'";
}

// The system's text for an error, starting in lower case to follow a colon.
std::string Reason(int error, bool folder = false) {
    if (error == ENOENT) return folder ? "no such folder" : "no such file";
    if (error == EINVAL) return "not a regular file";
    std::string text = std::strerror(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] <= 'Z'))
        text[0] = char(text[0] - 'A' + 'a');
    return text;
}

// Why path is not a regular file this process can read (checked without
// waiting on a FIFO or device), or nothing when it is one.
std::optional<std::string> Unreadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Reason(errno);
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (regular) return std::nullopt;
    return S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file";
}

// The channel count a WAV file's format chunk states, or 0 when there is none.
int StatedChannels(const std::string& path) {
    auto file = platform::RiffFile::Open(path, false);
    platform::WavHeader header;
    if (!file) return 0;
    const platform::WavStatus status = platform::ReadWavHeader(*file, header);
    return status == platform::WavStatus::Ok || status == platform::WavStatus::NoData
               ? header.format.channels
               : 0;
}

// Frames the input's data chunk states beyond what the file holds (a copy or
// download cut short), and the frames it states; 0 when it is whole.
std::pair<std::int64_t, std::int64_t> MissingFrames(const std::string& path) {
    auto file = platform::RiffFile::Open(path, false);
    platform::WavHeader header;
    if (!file || platform::ReadWavHeader(*file, header) != platform::WavStatus::Ok ||
        header.format.blockAlign == 0)
        return {0, 0};
    const std::int64_t stated = header.dataSizeField / header.format.blockAlign;
    const std::int64_t there = header.dataBytes / header.format.blockAlign;
    return {stated - there, stated};
}

// The sound-image filter for one channel of the sound, at the request's place
// or on its path.
std::shared_ptr<CAudioFilterImage> MakeFilter(const RenderRequest& request,
                                              const std::vector<POS3D>& points) {
    auto filter = std::make_shared<CAudioFilterImage>();
    filter->m_strPath = request.strDataPath;
    if (request.strTrajectory) {
        filter->m_nMethod = 1;
        filter->SetTrajectory(points);
    } else {
        filter->m_nMethod = 0;
        filter->m_posSource = request.position.value_or(CAudioFilterImage::kFirstSource);
    }
    return filter;
}

// A new file in the output's folder that becomes the output only when all of
// it has been written. It has no name until then (O_TMPFILE), so a render
// that is killed leaves nothing behind; on a file system without unnamed
// files it is a hidden named one, removed unless committed, and those that
// killed renders of ours left there are swept first.
class PartFile {
public:
    ~PartFile() {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }

    std::optional<std::string> Create(const fs::path& folder) {
        m_folder = folder;
        m_fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (m_fd >= 0) return std::nullopt;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return "cannot write in the folder " + Quoted(folder.string()) + ": " +
                   Reason(errno, true);
        SweepStale(folder);
        std::string pattern = (folder / (kPrefix + std::string("XXXXXX"))).string();
        m_fd = ::mkstemp(pattern.data());
        if (m_fd < 0)
            return "cannot write in the folder " + Quoted(folder.string()) + ": " +
                   Reason(errno, true);
        m_path = pattern;
        return std::nullopt;
    }

    bool Write(const void* data, std::size_t size) {
        const auto* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(m_fd, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n == 0) errno = ENOSPC;
                return false;
            }
            p += n;
            size -= std::size_t(n);
        }
        return true;
    }

    // Flushes the file and puts it in place as target: an unnamed file gets
    // a hidden name first (a link cannot replace a file) and is renamed over
    // target at once.
    bool Commit(const std::string& target) {
        ::fchmod(m_fd, 0644);
        if (::fsync(m_fd) != 0) return CloseFailed();
        if (m_path.empty()) {
            const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd);
            for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
                const std::string name = (m_folder / (kPrefix + std::to_string(::getpid()) + "-" +
                                                      std::to_string(attempt)))
                                             .string();
                if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(),
                             AT_SYMLINK_FOLLOW) == 0)
                    m_path = name;
                else if (errno != EEXIST)
                    return CloseFailed();
            }
            if (m_path.empty()) return CloseFailed();
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) return false;
        if (std::rename(m_path.c_str(), target.c_str()) != 0) return false;
        m_path.clear();
        return true;
    }

private:
    static constexpr const char* kPrefix = ".ventrel-render-";

    bool CloseFailed() {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        errno = error;
        return false;
    }

    // Part files of renders that were killed: ours (same owner), not written
    // to for an hour, so a render still running beside this one keeps its own.
    static void SweepStale(const fs::path& folder) {
        std::error_code error;
        const auto now = fs::file_time_type::clock::now();
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(kPrefix, 0) != 0) continue;
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                st.st_uid != ::geteuid())
                continue;
            const auto written = entry.last_write_time(error);
            if (error || now - written < std::chrono::hours(1)) continue;
            fs::remove(entry.path(), error);
        }
    }

    fs::path m_folder;
    int m_fd = -1;
    std::string m_path; // the file's name, once it has one
};

// The 44-byte header of a 16-bit stereo 44100 Hz PCM WAV file of dataBytes.
std::vector<std::uint8_t> WavHeader(std::uint32_t dataBytes) {
    return platform::MakeWavHeader(
               {.tag = platform::kWaveFormatPcm, .channels = 2, .rate = 44100, .bits = 16},
               dataBytes)
        .bytes;
}

std::optional<std::string> Render(const RenderRequest& request) {
    if (auto why = Unreadable(request.strInput))
        return "cannot open " + Quoted(request.strInput) + ": " + *why;
    CWavePcmFormat format;
    const auto channelsRefused = [&](int channels) {
        return Quoted(request.strInput) + " has " + std::to_string(channels) +
               " channels; only mono and stereo sounds can be played";
    };
    if (!format.Load(request.strInput.c_str(), eFileLoadNoPick)) {
        // A file of more channels in a layout the reader refuses (such as
        // the extensible format) gets the reason a user can act on.
        if (const int stated = StatedChannels(request.strInput); stated > 2)
            return channelsRefused(stated);
        return Quoted(request.strInput) + " is not a PCM WAV file of 8 or 16 bits";
    }
    format.Close();
    if (format.GetSamplingRate() != 44100)
        return Quoted(request.strInput) + " is sampled at " +
               std::to_string(format.GetSamplingRate()) + " Hz; only 44100 Hz is supported";
    const int channels = format.GetAudioChannels();
    if (channels != 1 && channels != 2) return channelsRefused(channels);
    const std::int64_t frames = format.GetSampleCount();
    if (frames <= 0) return Quoted(request.strInput) + " holds no sound";
    if (const auto [missing, stated] = MissingFrames(request.strInput); missing > 0 && request.warn)
        request.warn(Quoted(request.strInput) + " ends before its data does (" +
                     std::to_string(stated - missing) + " of " + std::to_string(stated) +
                     " frames are there); rendering what is there");
    if (frames * 4 > std::int64_t(UINT32_MAX) - 36)
        return Quoted(request.strInput) + " is too long for a WAV file once rendered";

    if (request.strSofa) {
        // Converted (or found in the cache) before any output exists; a set
        // that cannot be used leaves the head in use as it was.
        try {
            brennor::UseHeadData(*request.strSofa);
        } catch (const brennor::HeadDataError& e) {
            return e.what();
        }
    } else if (brennor::HeadDataInUse().empty()) {
        const std::string database = request.strDataPath + "sefora.dat";
        if (auto why = Unreadable(database))
            return "the HRTF database " + Quoted(database) +
                   (*why == Reason(ENOENT) ? " is missing" : " cannot be read: " + *why);
    }

    std::vector<POS3D> points;
    if (request.strTrajectory) {
        if (auto why = Unreadable(*request.strTrajectory))
            return "cannot read the trajectory " + Quoted(*request.strTrajectory) + ": " + *why;
        const auto read = ReadTrajectory(*request.strTrajectory);
        if (!read) return "cannot read the trajectory " + Quoted(*request.strTrajectory);
        if (read->empty())
            return "the trajectory " + Quoted(*request.strTrajectory) + " holds no x y z points";
        points = *read;
    }

    // The output: its name is checked before the work, and a part file in its
    // folder takes the sound until all of it is there.
    const fs::path out(request.strOutput);
    const std::string name = out.filename().string();
    const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
    if (name.empty() || name == "." || name == "..")
        return "cannot create " + Quoted(request.strOutput) + ": not a file name";
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name.size() > std::size_t(nameMax > 0 ? nameMax : NAME_MAX))
        return "cannot create " + Quoted(request.strOutput) + ": " + Reason(ENAMETOOLONG);
    struct stat st {};
    if (::stat(request.strOutput.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "cannot create " + Quoted(request.strOutput) + ": it is a folder";
    PartFile part;
    if (auto error = part.Create(folder)) return error;

    // One agent per channel, each with its own filter, as the window makes
    // them: the left channel (or the mono sound) and the right channel.
    std::vector<std::unique_ptr<CAudioAgent>> agents;
    for (int c = 0; c < channels; ++c) {
        auto agent = std::make_unique<CAudioAgent>();
        agent->Init(&format, channels == 2 ? c : 2, c);
        agent->AttachFilter(MakeFilter(request, points));
        agent->SetFilter(0, 0, 0);
        CAudioFilter* filter = agent->GetFilter();
        filter->m_strPath = request.strDataPath;
        filter->m_nResolution = 2; // the stream readers deliver 16-bit samples
        agents.push_back(std::move(agent));
    }

    const std::uint32_t totalBytes = std::uint32_t(frames * 4);
    const std::vector<std::uint8_t> header = WavHeader(totalBytes);
    const auto writeFailed = [&] {
        return "cannot write " + Quoted(request.strOutput) + ": " + Reason(errno);
    };
    if (!part.Write(header.data(), header.size())) return writeFailed();

    // Blocks of the player's buffer size, so the filter sees what it sees in
    // the window; the last block is only as long as the sound that is left.
    const int blockBytes = CWavePlayer::kBufferFrames * 4;
    std::vector<char> mix(static_cast<std::size_t>(blockBytes));
    std::vector<char> one(static_cast<std::size_t>(blockBytes));
    for (std::uint32_t pos = 0; pos < totalBytes; pos += std::uint32_t(blockBytes)) {
        const int bytes = int(std::min<std::uint32_t>(std::uint32_t(blockBytes), totalBytes - pos));
        for (std::size_t a = 0; a < agents.size(); ++a) {
            CAudioAgent& agent = *agents[a];
            char* data = a == 0 ? mix.data() : one.data();
            std::memset(data, 0, std::size_t(bytes));
            agent.GetFormat()->LoadStreamData(data, int(pos), bytes, agent.m_nChannelMode == 0,
                                              agent.m_nChannelMode == 1);
            agent.ApplyFilter(data, bytes, int(pos));
        }
        if (agents.size() == 2) {
            // The two placed channels, each at half level, so a stereo sound
            // whose channels are equal renders as its mono twin.
            for (int i = 0; i + 1 < bytes; i += 2) {
                const int l = std::int16_t(
                    std::uint16_t(std::uint8_t(mix[i]) | std::uint8_t(mix[i + 1]) << 8));
                const int r = std::int16_t(
                    std::uint16_t(std::uint8_t(one[i]) | std::uint8_t(one[i + 1]) << 8));
                platform::PutLE16(reinterpret_cast<std::uint8_t*>(&mix[i]),
                                  std::uint32_t((l + r) / 2));
            }
        }
        if (!part.Write(mix.data(), std::size_t(bytes))) return writeFailed();
    }
    if (!part.Commit(request.strOutput))
        return "cannot create " + Quoted(request.strOutput) + ": " + Reason(errno);
    return std::nullopt;
}

} // namespace

std::optional<std::string> RenderToFile(const RenderRequest& request) {
    // Nothing may end the program with an exception's abort: any left over
    // becomes the one line.
    try {
        return Render(request);
    } catch (const std::exception& e) {
        return std::string("cannot render: ") + e.what();
    } catch (...) {
        return std::string("cannot render: unexpected failure");
    }
}

#pragma once
// Serialises read-modify-write of a settings file across processes: an
// exclusive flock on the folder that holds the file. The file itself is
// replaced by rename on every write, so a lock on it would guard a file that
// is gone; the folder stays.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

class FolderLock {
public:
    explicit FolderLock(const std::string& file) {
        std::filesystem::path folder = std::filesystem::path(file).parent_path();
        if (folder.empty()) folder = ".";
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0)
            if (errno != EINTR) break;
    }
    ~FolderLock() {
        if (m_fd >= 0) ::close(m_fd); // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace platform

#pragma once
// Fixtures for write failures: a small tmpfs (a real full disk, where the
// process may mount) and a child process with a file-size limit (an injected
// failure that needs no privilege: writes past the limit fail with EFBIG).
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_disk {

// A tmpfs of `bytes` mounted on a new folder; Mounted() is false where
// mounting is not permitted (callers skip).
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes, bool readOnly = false) {
        char pattern[] = "/tmp/small-disk-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        m_path = pattern;
        const std::string options = "size=" + std::to_string(bytes);
        m_bMounted = ::geteuid() == 0 && ::mount("tmpfs", m_path.c_str(), "tmpfs",
                                                 readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_bMounted) ::umount2(m_path.c_str(), MNT_DETACH);
        if (!m_path.empty()) ::rmdir(m_path.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_bMounted; }
    // Makes the mounted disk read-only, keeping what is on it.
    bool MakeReadOnly() {
        return m_bMounted &&
               ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    std::filesystem::path Path() const { return m_path; }

private:
    std::string m_path;
    bool m_bMounted = false;
};

// Runs body in a child process whose files may not grow past limitBytes
// (SIGXFSZ ignored, so writes fail with EFBIG); returns the child's exit code
// (body's result), or -1 when it did not exit normally.
inline int RunWithFileSizeLimit(std::size_t limitBytes, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::_Exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testing_disk

#pragma once
// Races between processes: several children doing the same work on one file at
// once, as two programs (or a program and the instrument) do.
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_race {

// Runs body(0) … body(count - 1) in as many child processes at once and waits
// for all of them; returns how many failed (body returned false, the child did
// not exit normally, or it could not be started).
inline int RunInParallelProcesses(int count, const std::function<bool(int)>& body) {
    int failed = 0;
    std::vector<pid_t> children;
    for (int p = 0; p < count; ++p) {
        const pid_t child = ::fork();
        if (child == 0) std::_Exit(body(p) ? 0 : 1);
        if (child < 0)
            ++failed;
        else
            children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed;
}

} // namespace testing_race

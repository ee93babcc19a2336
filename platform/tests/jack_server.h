#pragma once
// For tests run under scripts/with-jack: stops the JACK server and starts it
// again as the same server, as a user who restarts it would.
#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace jack_server {

// Whether a client can reach the server now.
inline bool Running() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("probe", JackNoStartServer, &status);
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

// Stops the server with SIGTERM, as a user or a session manager does, and
// waits until it is gone (at most `wait`).
inline bool Stop(pid_t pid, std::chrono::seconds wait = std::chrono::seconds(10)) {
    if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return false;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        // Our own child is reaped here; the script's server is not ours.
        ::waitpid(pid, nullptr, WNOHANG);
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The server of WITH_JACK_PID when none was started here yet.
inline pid_t ScriptServer() {
    const char* pid = std::getenv("WITH_JACK_PID");
    return pid ? pid_t(std::atoi(pid)) : 0;
}

// Starts the server again with the script's command line; its process id,
// or 0 when it did not come up within `wait`. The script stops it at the end
// should the test not get to it.
inline pid_t Start(std::chrono::seconds wait = std::chrono::seconds(15)) {
    const char* command = std::getenv("WITH_JACK_COMMAND");
    if (!command) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string line = std::string("exec ") + command + " >/dev/null 2>&1";
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) return 0;
    if (const char* list = std::getenv("WITH_JACK_PIDS"))
        if (std::FILE* f = std::fopen(list, "a")) {
            std::fprintf(f, "%d\n", int(pid));
            std::fclose(f);
        }
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        if (Running()) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

} // namespace jack_server

// Routes the messages of ALSA and JACK through one switch. Both libraries
// print to standard error by default: ALSA every failed probe of a device
// ("ALSA lib pcm.c: ... Unknown PCM"), JACK every failed attempt to reach a
// server. The handlers are installed when the library loads, before any
// device is opened.
#include "platform/verbose.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::atomic<bool> g_verbose{false};

void AlsaMessage(const char* file, int line, const char* function, int error, const char* format,
                 ...) {
    if (!g_verbose.load()) return;
    std::fprintf(stderr, "ALSA lib %s:%d:(%s) ", file, line, function);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    if (error) std::fprintf(stderr, ": %s", snd_strerror(error));
    std::fputc('\n', stderr);
}

void JackMessage(const char* text) {
    if (g_verbose.load()) std::fprintf(stderr, "%s\n", text);
}

struct Install {
    Install() {
        const char* env = std::getenv("AUDIO_BUNDLE_VERBOSE");
        g_verbose.store(env && *env && std::strcmp(env, "0") != 0);
        snd_lib_error_set_handler(&AlsaMessage);
        jack_set_error_function(&JackMessage);
        jack_set_info_function(&JackMessage);
    }
} g_install;

} // namespace

void SetVerbose(bool on) {
    g_verbose.store(on);
}

bool Verbose() {
    return g_verbose.load();
}

} // namespace platform

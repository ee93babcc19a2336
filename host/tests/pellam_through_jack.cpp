// The real Pellam on a JACK server (run by scripts/with-jack), its window on
// Qt's offscreen platform:
// with nothing stored it takes the JACK driver, which shows one client,
// "Pellam", with out_left, out_right and midi_in. Two clients of this
// program play the keyboard (a MIDI output into Pellam:midi_in) and listen
// (audio inputs fed by out_left and out_right), in the same server cycle:
//  - a note sent at frame 100 of a cycle sounds from that very frame on, in
//    tune at the server's rate, on both outputs;
//  - after the server's block size changes to 512, Pellam plays on at that
//    size with its connections kept;
//  - when the server goes away, Pellam keeps running and ends cleanly on
//    SIGTERM.
//
//   pellam_through_jack PELLAM
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kNoteOffset = 100;             // frame of the cycle the note is sent at
constexpr std::size_t kCapture = 48000 * 90; // room for slow starts under load

jack_client_t* g_keys = nullptr;
jack_client_t* g_ears = nullptr;
jack_port_t* g_midiOut = nullptr;
jack_port_t* g_in[2] = {};

// Keys: one message at kNoteOffset of the next cycle; the frame it went at.
std::atomic<std::uint32_t> g_message{0}; // status | data1 << 8 | data2 << 16; 0: none
std::atomic<std::int64_t> g_sentFrame{-1};

// Ears: both inputs at their frame time since the capture began.
std::vector<float> g_heard[2];
std::atomic<bool> g_capturing{false};
std::atomic<std::int64_t> g_base{-1};

int KeysProcess(jack_nframes_t frames, void*) {
    void* buffer = jack_port_get_buffer(g_midiOut, frames);
    jack_midi_clear_buffer(buffer);
    const std::uint32_t m = g_message.load();
    if (m != 0 && frames > kNoteOffset) {
        const jack_midi_data_t bytes[3] = {jack_midi_data_t(m), jack_midi_data_t(m >> 8),
                                           jack_midi_data_t(m >> 16)};
        if (jack_midi_event_write(buffer, kNoteOffset, bytes, 3) == 0) {
            g_sentFrame.store(std::int64_t(jack_last_frame_time(g_keys)) + kNoteOffset);
            g_message.store(0);
        }
    }
    return 0;
}

// Cycles the server reported lost (a client, or the server, late).
std::atomic<int> g_xruns{0};
int OnXrun(void*) {
    g_xruns.fetch_add(1);
    return 0;
}

int EarsProcess(jack_nframes_t frames, void*) {
    if (!g_capturing.load()) return 0;
    const auto now = std::int64_t(jack_last_frame_time(g_ears));
    if (g_base.load() < 0) g_base.store(now);
    const std::int64_t at = now - g_base.load();
    if (at < 0 || at + frames > std::int64_t(kCapture)) return 0;
    for (int c = 0; c < 2; ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(g_in[c], frames));
        std::copy_n(in, frames, g_heard[c].begin() + at);
    }
    return 0;
}

int g_failures = 0;
void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++g_failures;
    }
}

template <typename F> bool WaitFor(F condition, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> Ports(const char* pattern) {
    std::vector<std::string> names;
    if (const char** ports = jack_get_ports(g_ears, pattern, nullptr, 0)) {
        for (const char** p = ports; *p; ++p)
            names.emplace_back(*p);
        jack_free(ports);
    }
    return names;
}

// Sends a message at kNoteOffset of the next cycle; the absolute frame.
std::int64_t Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    g_sentFrame.store(-1);
    g_message.store(status | data1 << 8 | data2 << 16);
    WaitFor([] { return g_sentFrame.load() >= 0; }, 10);
    return g_sentFrame.load();
}

// Index in the capture of an absolute frame.
std::int64_t Index(std::int64_t frame) {
    return frame - g_base.load();
}

// Waits until the capture holds everything before `index`: the test's
// timing follows the server's frames, not the wall clock, which a loaded
// machine stretches.
bool WaitForIndex(std::int64_t index) {
    return WaitFor([&] { return Index(std::int64_t(jack_frame_time(g_ears))) > index + 2048; }, 60);
}

double Peak(int c, std::int64_t from, std::int64_t to) {
    double peak = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0);
         i < std::min<std::int64_t>(to, std::int64_t(kCapture)); ++i)
        peak = std::max(peak, double(std::fabs(g_heard[c][std::size_t(i)])));
    return peak;
}

// Magnitude of the Hann-windowed DFT of n samples at `hz`.
double Magnitude(const float* x, int n, double hz, double rate) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
        const double phase = 2 * M_PI * hz * i / rate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
    }
    return std::hypot(re, im);
}

// The strongest component between 50 and 1000 Hz, to a twentieth of a Hz.
double PeakFrequency(int c, std::int64_t from, int n, double rate) {
    const float* x = g_heard[c].data() + from;
    double best = 0, bestHz = 0;
    for (double hz = 50; hz <= 1000; hz += 1)
        if (const double m = Magnitude(x, n, hz, rate); m > best) best = m, bestHz = hz;
    const double coarse = bestHz;
    for (double hz = coarse - 1; hz <= coarse + 1; hz += 0.05)
        if (const double m = Magnitude(x, n, hz, rate); m > best) best = m, bestHz = hz;
    return bestHz;
}

// Distance in cents from the nearest A (55, 110, 220, 440 ... Hz): the
// instrument's program may play the note in another octave, but an A all the
// same when it is told the rate it runs at (told 48 kHz while running at
// 44.1 kHz it would be 147 cents flat).
double CentsFromA(double hz) {
    const double octaves = std::log2(hz / 440.0);
    return 1200 * std::fabs(octaves - std::round(octaves));
}

// Waits until the last quarter second captured is silent (a note's tail
// has died away).
bool WaitUntilQuiet(double rate, std::int64_t after) {
    const auto quarter = std::int64_t(0.25 * rate);
    return WaitFor(
        [&] {
            const std::int64_t end = Index(std::int64_t(jack_frame_time(g_ears))) - 2048;
            return end > after + quarter &&
                   std::max(Peak(0, end - quarter, end), Peak(1, end - quarter, end)) < 1e-4;
        },
        30);
}

// Short notes until one is heard, then until its tail has died away: a
// loaded machine may take seconds to start Pellam's instrument, or its
// driver again at a new block size, after its ports are connected.
bool WaitUntilPlaying(double rate) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    const auto quarter = std::int64_t(0.25 * rate);
    while (Clock::now() < until) {
        const std::int64_t on = Send(0x99, 69, 100);
        if (on < 0) return false;
        WaitForIndex(Index(on) + quarter);
        Send(0x89, 69, 0);
        if (std::max(Peak(0, Index(on), Index(on) + quarter),
                     Peak(1, Index(on), Index(on) + quarter)) < 0.05)
            continue;
        return WaitUntilQuiet(rate, Index(on));
    }
    return false;
}

// A note at A4 on channel 10 (the host plays every channel as channel 1):
// where it starts, its pitch and level on both outputs. A note during which
// the server lost cycles (a loaded machine) is cut and repeated in what was
// captured, so it is played again, up to ten times, until one is whole;
// without one its pitch cannot be judged.
void PlayNote(double rate, bool checkOnset, const char* when) {
    std::int64_t on = -1, at = 0;
    bool whole = false;
    for (int attempt = 1; attempt <= 10 && !whole; ++attempt) {
        const int xruns = g_xruns.load();
        on = Send(0x99, 69, 100);
        Check(on >= 0, std::string("the note was not sent ") + when);
        at = Index(on);
        WaitForIndex(at + std::int64_t(0.7 * rate));
        Send(0x89, 69, 0);
        whole = g_xruns.load() == xruns;
        if (whole) break;
        std::printf("%s: the server lost cycles during the note (attempt %d)\n", when, attempt);
        WaitUntilQuiet(rate, at);
    }
    for (int c = 0; c < 2; ++c) {
        const double level = Peak(c, at, at + std::int64_t(0.5 * rate));
        const double pitch = PeakFrequency(c, at + std::int64_t(0.05 * rate), 8192, rate);
        std::printf("%s: channel %d peak %.3f, strongest component %.2f Hz (%.1f cents from A)\n",
                    when, c, level, pitch, CentsFromA(pitch));
        Check(level > 0.05, std::string("the note is not heard ") + when);
        // Level and onset hold through lost cycles; the pitch of a note cut
        // and repeated by them does not, and is checked on a whole one.
        if (whole)
            Check(CentsFromA(pitch) < 25, std::string("the note is out of tune ") + when);
        else
            std::printf("%s: pitch not checked, the server lost cycles in every attempt\n", when);
    }
    if (!checkOnset) return;
    // Silence before; the first sound no earlier than the note's frame and
    // within a millisecond after it.
    std::int64_t first = at + 4096; // none
    for (std::int64_t i = at - 4096; i < at + 4096 && first == at + 4096; ++i)
        if (std::fabs(g_heard[0][std::size_t(i)]) > 1e-4f ||
            std::fabs(g_heard[1][std::size_t(i)]) > 1e-4f)
            first = i;
    const int onset = int(first - at);
    std::printf("%s: the sound starts %d frames after the note's frame\n", when, onset);
    Check(onset >= 0 && onset < int(rate / 1000),
          "the note does not start at its frame (" + std::to_string(onset) + ")");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pellam_through_jack PELLAM\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // what was measured, even when stopped
    const char* serverPid = std::getenv("WITH_JACK_PID");
    if (!serverPid) {
        std::fprintf(stderr, "run under scripts/with-jack\n");
        return 2;
    }
    char pattern[] = "/tmp/pellam_jack-XXXXXX";
    const std::string home = ::mkdtemp(pattern);
    ::setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        ::setenv(v, (home + "/" + v).c_str(), 1);
    for (const char* v : {"REGISTRY_FILE", "WINPATH_ROOT", "WAVEOUT_SINK"})
        ::unsetenv(v);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    g_keys = jack_client_open("keys", JackNoStartServer, nullptr);
    g_ears = jack_client_open("ears", JackNoStartServer, nullptr);
    if (!g_keys || !g_ears) {
        std::fprintf(stderr, "no JACK server\n");
        return 1;
    }
    const double rate = jack_get_sample_rate(g_ears);
    for (auto& h : g_heard)
        h.assign(kCapture, 0.0f);
    g_midiOut = jack_port_register(g_keys, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    g_in[0] = jack_port_register(g_ears, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    g_in[1] = jack_port_register(g_ears, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(g_keys, KeysProcess, nullptr);
    jack_set_process_callback(g_ears, EarsProcess, nullptr);
    jack_set_xrun_callback(g_ears, OnXrun, nullptr);
    jack_activate(g_keys);
    jack_activate(g_ears);

    pid_t pellam = 0;
    char* args[] = {argv[1], nullptr};
    if (posix_spawn(&pellam, argv[1], nullptr, nullptr, args, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 1;
    }
    auto alive = [&] { return ::waitpid(pellam, nullptr, WNOHANG) == 0; };

    // One client, three ports.
    const bool up = WaitFor([] { return !Ports("^Pellam:midi_in$").empty(); }, 20);
    Check(up, "Pellam:midi_in did not appear");
    std::set<std::string> clients, ports;
    for (const std::string& p : Ports(nullptr)) {
        const std::string client = p.substr(0, p.find(':'));
        std::string lower = client;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (lower.find("pellam") != std::string::npos) {
            clients.insert(client);
            ports.insert(p);
        }
    }
    std::printf("Pellam's ports:");
    for (const std::string& p : ports)
        std::printf(" %s", p.c_str());
    std::printf("\n");
    Check(clients == std::set<std::string>{"Pellam"}, "not exactly one client \"Pellam\"");
    Check(ports == std::set<std::string>{"Pellam:midi_in", "Pellam:out_left", "Pellam:out_right"},
          "Pellam's ports are not out_left, out_right and midi_in");

    // The ports exist before the client is activated, and the server
    // connects only active clients: retried until the connections hold.
    const bool connected =
        up && WaitFor(
                  [] {
                      jack_connect(g_keys, "keys:out", "Pellam:midi_in");
                      jack_connect(g_ears, "Pellam:out_left", "ears:in_1");
                      jack_connect(g_ears, "Pellam:out_right", "ears:in_2");
                      return jack_port_connected_to(g_in[0], "Pellam:out_left") &&
                             jack_port_connected_to(g_in[1], "Pellam:out_right") &&
                             jack_port_connected_to(g_midiOut, "Pellam:midi_in");
                  },
                  10);
    Check(!up || connected, "Pellam's ports could not be connected");
    if (connected) {
        g_capturing.store(true);
        WaitFor([] { return g_base.load() >= 0; }, 10);
        Check(WaitUntilPlaying(rate), "Pellam does not play at 256 frames");
        PlayNote(rate, true, "at 256 frames");

        // The server's block size changes: Pellam starts its driver again at
        // the new size, with its ports connected as they were.
        Check(jack_set_buffer_size(g_ears, 512) == 0, "the server did not take blocks of 512");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const bool reconnected = WaitFor(
            [] {
                jack_port_t* port = jack_port_by_name(g_ears, "Pellam:out_left");
                return port && jack_port_connected_to(port, "ears:in_1") &&
                       jack_port_connected_to(jack_port_by_name(g_ears, "Pellam:midi_in"),
                                              "keys:out");
            },
            10);
        Check(reconnected, "Pellam's connections were lost with the new block size");
        Check(WaitUntilPlaying(rate), "Pellam does not play at 512 frames");
        PlayNote(rate, true, "at 512 frames");
    }

    // The server goes away under Pellam.
    g_capturing.store(false);
    ::kill(pid_t(std::atoi(serverPid)), SIGTERM);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Check(alive(), "Pellam ended when the server went away");
    ::kill(pellam, SIGTERM);
    int status = 0;
    ::waitpid(pellam, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "Pellam did not end cleanly on SIGTERM");
    jack_client_close(g_keys);
    jack_client_close(g_ears);
    fs::remove_all(home);
    return g_failures ? 1 : 0;
}

// Motion-to-sound latency of head tracking: records what a JACK server plays
// (its monitor ports) while sending OSC head turns to a program, and reports
// for each turn how long after the message the ears' level difference got
// halfway from its old value to its new one. Also counts gaps in the sound
// (64 or more frames of exact silence in both channels, where the source is
// noise) and the server's xruns.
//
//   head_turn_latency OSC-PORT [TURNS] [PERIOD-MS] [LEFT-PORT RIGHT-PORT]
//
// Turns alternate between yaw 90 and yaw 0, PERIOD-MS apart (default 10 turns,
// 1000 ms). The monitor ports default to system:monitor_1 and system:monitor_2.
// The figures are at the server's output ports: the device's own playback
// latency (one period with the dummy backend) comes on top.
#include <jack/jack.h>
#include <lo/lo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Capture {
    jack_client_t* client = nullptr;
    jack_port_t* in[2] = {};
    // Preallocated, filled by the process callback at the server's frame
    // time; frames of cycles the server skipped stay NaN.
    std::vector<float> left, right;
    std::atomic<std::size_t> frames{0}; // end of the last cycle captured
    jack_nframes_t firstFrame = 0;      // server frame time of frames[0]
    std::atomic<bool> started{false};
    std::atomic<int> xruns{0};
};

int Process(jack_nframes_t n, void* arg) {
    auto* c = static_cast<Capture*>(arg);
    const auto* l = static_cast<const float*>(jack_port_get_buffer(c->in[0], n));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(c->in[1], n));
    const jack_nframes_t now = jack_last_frame_time(c->client);
    if (!c->started.load(std::memory_order_relaxed)) {
        c->firstFrame = now;
        c->started.store(true, std::memory_order_release);
    }
    const std::size_t at =
        std::min<std::size_t>(jack_nframes_t(now - c->firstFrame), c->left.size());
    const std::size_t take = std::min<std::size_t>(n, c->left.size() - at);
    std::copy(l, l + take, c->left.begin() + at);
    std::copy(r, r + take, c->right.begin() + at);
    c->frames.store(at + take, std::memory_order_release);
    return 0;
}

int Xrun(void* arg) {
    ++static_cast<Capture*>(arg)->xruns;
    return 0;
}

// Right over left in dB over frames [from, from + count).
double Balance(const Capture& c, std::size_t from, std::size_t count) {
    double el = 1e-12, er = 1e-12;
    for (std::size_t i = from; i < from + count; ++i) {
        if (std::isnan(c.left[i])) continue;
        el += double(c.left[i]) * c.left[i];
        er += double(c.right[i]) * c.right[i];
    }
    return 10.0 * std::log10(er / el);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: head_turn_latency OSC-PORT [TURNS] [PERIOD-MS] [LEFT RIGHT]\n");
        return 2;
    }
    const std::string oscPort = argv[1];
    const int turns = argc > 2 ? std::atoi(argv[2]) : 10;
    const int periodMs = argc > 3 ? std::atoi(argv[3]) : 1000;
    const std::string leftName = argc > 5 ? argv[4] : "system:monitor_1";
    const std::string rightName = argc > 5 ? argv[5] : "system:monitor_2";

    Capture c;
    c.client = jack_client_open("head_turn_latency", JackNoStartServer, nullptr);
    if (!c.client) {
        std::fprintf(stderr, "head_turn_latency: no JACK server\n");
        return 1;
    }
    const double rate = jack_get_sample_rate(c.client);
    const std::size_t capacity = std::size_t(rate * (turns * periodMs / 1000.0 + 3.0));
    c.left.assign(capacity, NAN);
    c.right.assign(capacity, NAN);
    c.in[0] = jack_port_register(c.client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    c.in[1] = jack_port_register(c.client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(c.client, Process, &c);
    jack_set_xrun_callback(c.client, Xrun, &c);
    if (jack_activate(c.client) != 0 ||
        jack_connect(c.client, leftName.c_str(), jack_port_name(c.in[0])) != 0 ||
        jack_connect(c.client, rightName.c_str(), jack_port_name(c.in[1])) != 0) {
        std::fprintf(stderr, "head_turn_latency: cannot connect %s and %s\n", leftName.c_str(),
                     rightName.c_str());
        return 1;
    }
    lo_address target = lo_address_new("127.0.0.1", oscPort.c_str());
    while (!c.started.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lo_send(target, "/ypr", "fff", 0.0f, 0.0f, 0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));

    std::vector<std::size_t> sentAt; // capture frame index of each message
    for (int i = 0; i < turns; ++i) {
        const float yaw = i % 2 == 0 ? 90.0f : 0.0f;
        const jack_nframes_t now = jack_frame_time(c.client);
        lo_send(target, "/ypr", "fff", yaw, 0.0f, 0.0f);
        sentAt.push_back(std::size_t(jack_nframes_t(now - c.firstFrame)));
        std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    jack_deactivate(c.client);
    lo_address_free(target);
    const std::size_t frames = c.frames.load();

    // Balance in 2 ms windows; the level difference before and after each turn
    // is the median of 200 ms just before it and of 200 ms ending just before the next.
    const std::size_t window = std::size_t(rate * 0.002);
    const std::size_t steady = std::size_t(rate * 0.2);
    const std::size_t period = std::size_t(rate * periodMs / 1000.0);
    auto median = [&](std::size_t from, std::size_t to) {
        std::vector<double> v;
        for (std::size_t f = from; f + window <= to; f += window)
            v.push_back(Balance(c, f, window));
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    std::vector<double> latencies;
    std::printf("turn  before dB  after dB  latency ms\n");
    for (std::size_t i = 0; i < sentAt.size(); ++i) {
        const std::size_t s = sentAt[i];
        if (s < steady || s + period > frames) continue;
        const double before = median(s - steady, s);
        const double after = median(s + period - steady, s + period);
        const double half = 0.5 * (before + after);
        double latency = -1;
        if (std::fabs(after - before) > 3.0) {
            for (std::size_t f = s; f + window <= s + period; f += window) {
                const double b = Balance(c, f, window);
                if ((after > before && b >= half) || (after < before && b <= half)) {
                    latency = (double(f) + window / 2.0 - double(s)) / rate * 1000.0;
                    break;
                }
            }
        }
        std::printf("%4zu  %+8.1f  %+8.1f  %10.1f\n", i + 1, before, after, latency);
        if (latency >= 0) latencies.push_back(latency);
    }
    // Gaps: 64 or more frames of exact silence in both channels (cycles the
    // server skipped are its xruns, not gaps in what the program played).
    int gaps = 0;
    std::size_t run = 0;
    const std::size_t from = sentAt.empty() ? 0 : sentAt.front() - std::min(sentAt.front(), steady);
    for (std::size_t f = from; f < frames; ++f) {
        if (std::isnan(c.left[f])) {
            run = 0;
        } else if (c.left[f] == 0.0f && c.right[f] == 0.0f) {
            if (++run == 64) ++gaps;
        } else {
            run = 0;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        std::printf("latency ms: min %.1f  median %.1f  max %.1f  (%zu turns)\n", latencies.front(),
                    latencies[latencies.size() / 2], latencies.back(), latencies.size());
    std::printf("gaps in the sound: %d   server xruns: %d\n", gaps, c.xruns.load());
    jack_client_close(c.client);
    return latencies.empty() ? 1 : 0;
}

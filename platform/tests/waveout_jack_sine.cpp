// The sound-card sink on a real audio server at another rate than the
// sound's: a 10 kHz sine at 44.1 kHz goes through the sink into a JACK server
// running at 48 kHz, is captured by a JACK client of this program and
// analysed. Every component other than the sine (images of the rate
// conversion, distortion) must be at least 90 dB below it. Also checks the
// names the sink shows on the server: client "Ventrel", ports "out_left" and
// "out_right".
//
// Run under scripts/with-jack (jackd -d dummy -r 48000).
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/waveout.h"
#include "platform/winpath.h"
#include "queued_tone.h"

using namespace platform;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kSourceRate = 44100;
constexpr double kTone = 10000.0;
constexpr std::size_t kAnalysed = 1 << 15;

std::vector<float> g_captured[2];
std::atomic<std::size_t> g_frames{0};
std::atomic<bool> g_capturing{false};
std::atomic<std::size_t> g_skip{0};
jack_port_t* g_inputs[2];

int Process(jack_nframes_t frames, void*) {
    if (!g_capturing.load()) return 0;
    if (const std::size_t skip = g_skip.load(); skip > 0) {
        g_skip.store(skip > frames ? skip - frames : 0);
        return 0;
    }
    const std::size_t at = g_frames.load();
    const std::size_t n = std::min<std::size_t>(frames, g_captured[0].size() - at);
    for (int c = 0; c < 2; ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(g_inputs[c], frames));
        std::memcpy(g_captured[c].data() + at, in, n * sizeof(float));
    }
    g_frames.store(at + n);
    return 0;
}

void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * kPi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> t = 1;
            for (std::size_t k = 0; k < len / 2; ++k, t *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

double BesselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// Level of the strongest component away from the tone, in dB below the tone,
// and the tone's frequency. Kaiser window (beta 20: side lobes far below
// -150 dB), so leakage does not count as distortion.
double SpuriousFreeRange(const std::vector<float>& x, double rate, double* toneHz, double* spurHz) {
    std::vector<std::complex<double>> a(kAnalysed);
    const double beta = 20, norm = BesselI0(beta);
    for (std::size_t i = 0; i < kAnalysed; ++i) {
        const double r = 2.0 * double(i) / double(kAnalysed - 1) - 1.0;
        a[i] = x[i] * BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
    }
    Fft(a);
    std::vector<double> power(kAnalysed / 2);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(a[k]);
    std::size_t peak = 1;
    for (std::size_t k = 1; k < power.size(); ++k)
        if (power[k] > power[peak]) peak = k;
    constexpr std::size_t kLobe = 12; // bins of the window's main lobe and then some
    double spur = 1e-300;
    std::size_t spurBin = 0;
    for (std::size_t k = kLobe; k < power.size(); ++k) {
        if (k + kLobe > peak && k < peak + kLobe) continue;
        if (power[k] > spur) {
            spur = power[k];
            spurBin = k;
        }
    }
    *toneHz = double(peak) * rate / double(kAnalysed);
    *spurHz = double(spurBin) * rate / double(kAnalysed);
    return 10 * std::log10(power[peak] / spur);
}

} // namespace

int main() {
    SetProgramName("ventrel");
    jack_client_t* probe = jack_client_open("sine-probe", JackNoStartServer, nullptr);
    if (!probe) {
        std::fprintf(stderr, "no JACK server\n");
        return 1;
    }
    const double rate = jack_get_sample_rate(probe);
    for (int c = 0; c < 2; ++c) {
        g_captured[c].assign(std::size_t(rate * 2), 0.0f);
        g_inputs[c] = jack_port_register(probe, c ? "in_2" : "in_1", JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsInput, 0);
    }
    jack_set_process_callback(probe, Process, nullptr);
    jack_activate(probe);

    // Eight seconds of the tone at half scale, both channels, in 48 buffers.
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kSourceRate, kSourceRate * 4, 4, 16, 0};
    HWAVEOUT out = nullptr;
    if (waveOutOpen(&out, WAVE_MAPPER, &format, nullptr) != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "the sink did not open on the JACK server\n");
        return 1;
    }
    QueuedTone tone;
    QueueTone(out, tone, kSourceRate, kTone, 8, 48);

    // The names the sink shows, then its ports into the probe.
    int failures = 0;
    const char* expected[] = {"Ventrel:out_left", "Ventrel:out_right"};
    for (int c = 0; c < 2; ++c) {
        jack_port_t* port = jack_port_by_name(probe, expected[c]);
        if (!port) {
            std::fprintf(stderr, "FAIL: no port %s; the server has:\n", expected[c]);
            if (const char** ports = jack_get_ports(probe, nullptr, nullptr, 0)) {
                for (const char** p = ports; *p; ++p)
                    std::fprintf(stderr, "  %s\n", *p);
                jack_free(ports);
            }
            ++failures;
            continue;
        }
        jack_connect(probe, jack_port_name(port), jack_port_name(g_inputs[c]));
    }
    if (failures) return 1;
    // The capture runs with the server freewheeling: cycles follow each other
    // as fast as the clients allow, so a busy machine cannot make the server
    // miss a cycle and cut a gap into the sound. The converter settles over
    // the first 8192 frames, then the analysed frames are taken.
    g_skip.store(8192);
    g_capturing.store(true);
    jack_set_freewheel(probe, 1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_frames.load() < kAnalysed && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_capturing.store(false);
    jack_set_freewheel(probe, 0);
    waveOutReset(out);
    for (auto& h : tone.headers)
        waveOutUnprepareHeader(out, &h);
    waveOutClose(out);
    jack_client_close(probe);
    if (g_frames.load() < kAnalysed) {
        std::fprintf(stderr, "FAIL: captured only %zu frames\n", g_frames.load());
        return 1;
    }
    for (int c = 0; c < 2; ++c) {
        double tone = 0, spur = 0;
        const double range = SpuriousFreeRange(g_captured[c], rate, &tone, &spur);
        std::printf("channel %d: tone %.1f Hz at %.0f Hz; strongest other component %.1f dB "
                    "below it, at %.0f Hz\n",
                    c, tone, rate, range, spur);
        if (std::fabs(tone - kTone) > 3 * rate / kAnalysed) {
            std::fprintf(stderr, "FAIL: the tone came out at %.1f Hz\n", tone);
            ++failures;
        }
        if (range < 90) {
            std::fprintf(stderr, "FAIL: channel %d: other components only %.1f dB down\n", c,
                         range);
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

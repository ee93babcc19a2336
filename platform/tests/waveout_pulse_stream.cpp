// The sound-card sink on a PulseAudio server (PipeWire's, in the private
// session of scripts/with-pipewire): a 1 kHz sine at half scale goes through
// the sink into the session's null sink and is recorded from its monitor; it
// must arrive whole (the tone's frequency and level). The stream must carry
// the program's name and what it plays, as the server lists it, and take a
// new name while it plays.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/stream_name.h"
#include "platform/waveout.h"
#include "platform/winpath.h"
#include "queued_tone.h"

using namespace platform;

namespace {

constexpr unsigned kRate = 44100;
constexpr double kTone = 1000.0;

std::string SinkInputs() {
    std::string text;
    if (std::FILE* p = ::popen("pactl list sink-inputs 2>/dev/null", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p))
            text += line;
        ::pclose(p);
    }
    return text;
}

// Waits up to two seconds for the server to list `property`.
bool Lists(const std::string& property) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        if (SinkInputs().find(property) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

} // namespace

int main() {
    SetProgramName("ventrel");
    SetSoundActivity("demo.wav");
    // Eight seconds of the tone, both channels, in 32 buffers.
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    HWAVEOUT out = nullptr;
    if (waveOutOpen(&out, WAVE_MAPPER, &format, nullptr) != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "FAIL: the sink did not open on the PulseAudio server\n");
        return 1;
    }
    QueuedTone tone;
    QueueTone(out, tone, kRate, kTone, 8, 32);

    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "FAIL: %s; the server lists:\n%s\n", what, SinkInputs().c_str());
            ++failures;
        }
    };
    check(Lists("media.name = \"Ventrel: demo.wav\""), "the stream is not named after its sound");
    check(Lists("application.name = \"Ventrel\""), "the stream's program is not Ventrel");
    SetSoundActivity("second take.wav");
    check(Lists("media.name = \"Ventrel: second take.wav\""), "the playing stream kept its name");

    // One second from the null sink's monitor, after the first half second.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    int error = 0;
    pa_simple* rec = pa_simple_new(nullptr, "probe", PA_STREAM_RECORD, "bundle_null.monitor",
                                   "probe", &spec, nullptr, nullptr, &error);
    if (!rec) {
        std::fprintf(stderr, "FAIL: no monitor to record: %s\n", pa_strerror(error));
        return 1;
    }
    std::vector<float> got(48000 * 2);
    pa_simple_read(rec, got.data(), 24000 * 2 * sizeof(float), &error);
    const bool read = pa_simple_read(rec, got.data(), got.size() * sizeof(float), &error) == 0;
    pa_simple_free(rec);
    waveOutReset(out);
    for (auto& h : tone.headers)
        waveOutUnprepareHeader(out, &h);
    waveOutClose(out);
    check(read, "the monitor could not be read");

    // Level and frequency of the left channel: RMS of a half-scale sine is
    // 0.354; upward zero crossings count the cycles.
    double sum = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < 48000; ++i) {
        const float x = got[2 * i];
        sum += double(x) * x;
        if (i > 0 && got[2 * (i - 1)] < 0 && x >= 0) ++crossings;
    }
    const double rms = std::sqrt(sum / 48000);
    std::printf("recorded: RMS %.3f (%.1f dBFS), %d cycles in 1 s\n", rms, 20 * std::log10(rms),
                crossings);
    check(std::abs(rms - 0.354) < 0.035, "the tone's level is not the sine's");
    check(std::abs(crossings - 1000) <= 2, "the tone is not 1 kHz, or it has gaps");
    return failures ? 1 : 0;
}

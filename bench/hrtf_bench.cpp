// Binaural rendering speed: 16-bit mono input rendered to two channels in
// 16384-byte buffers, through the sound-image filter (a static and a moving
// source) and through the same overlap-save scheme built on FFTW.
//
//   hrtf_bench INPUT.raw [DATA-FOLDER/]
//
// INPUT is raw mono 16-bit little-endian at 44100 Hz; DATA-FOLDER holds
// sefora.dat (default: the folder of this program). Times are process CPU
// time, the best of five runs.
#include "brennor/audio_filter_image.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Each buffer holds interleaved 16-bit stereo, 4 bytes a frame, so 16384 bytes carry 4096 frames.
constexpr int kBufferBytes = 16384;
constexpr int kFramesPerBuffer = kBufferBytes / 4;

// Process CPU time rather than wall time, so time spent by other processes on the machine does not
// count against a run.
double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Renders the whole stereo buffer block by block; returns the best CPU time.
double Time(std::vector<std::int16_t>& out, const std::vector<std::int16_t>& stereo,
            const std::function<void()>& reset,
            const std::function<void(std::int16_t*, int, int)>& apply) {
    // Each of the five runs starts again from the untouched stereo input, so one renderer's output
    // never feeds the next run. The last buffer may be short: 10000 frames go as 4096, 4096 and
    // 1808 frames at byte offsets 0, 16384 and 32768.
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        out = stereo;
        reset();
        const int frames = int(out.size() / 2);
        double t0 = CpuSeconds();
        for (int f = 0; f < frames; f += kFramesPerBuffer) {
            int n = std::min(kFramesPerBuffer, frames - f);
            apply(out.data() + 2 * f, n * 4, f * 4);
        }
        best = std::min(best, CpuSeconds() - t0);
    }
    return best;
}

// The same overlap-save (1024-point transforms, 768 new frames, 256 of
// history, fixed pair) with FFTW: one real forward and two real inverse transforms.
class FftwRenderer {
public:
    // FFTW's inverse transform is unscaled and multiplies by the transform size, so the 1024 is
    // divided into the filter spectra once here. Only bins 0..512 are kept, the non-redundant half
    // of a real 1024-point transform, so a and b need at least 513 entries.
    FftwRenderer(const std::vector<COMPLEX>& a, const std::vector<COMPLEX>& b, float gain)
        : m_gain(gain) {
        m_in = fftwf_alloc_real(1024);
        m_out = fftwf_alloc_real(1024);
        m_x = fftwf_alloc_complex(513);
        m_y = fftwf_alloc_complex(513);
        m_forward = fftwf_plan_dft_r2c_1d(1024, m_in, m_x, FFTW_MEASURE);
        m_inverse = fftwf_plan_dft_c2r_1d(1024, m_y, m_out, FFTW_MEASURE);
        // FFTW_MEASURE may overwrite the arrays while planning, so the spectra and the history are
        // set only after both plans exist.
        for (int k = 0; k <= 512; ++k) {
            m_a[k][0] = a[k].re / 1024;
            m_a[k][1] = a[k].im / 1024;
            m_b[k][0] = b[k].re / 1024;
            m_b[k][1] = b[k].im / 1024;
        }
        Reset();
    }
    ~FftwRenderer() {
        fftwf_destroy_plan(m_forward);
        fftwf_destroy_plan(m_inverse);
        fftwf_free(m_in);
        fftwf_free(m_out);
        fftwf_free(m_x);
        fftwf_free(m_y);
    }
    void Reset() { std::fill(m_history, m_history + 256, 0.0f); }

    // Only the left channel is read, which matches the duplicated mono input. The whole run is
    // copied into m_in before either channel is written back, so overwriting the left samples does
    // not disturb the input.
    void Apply(std::int16_t* data, int frames) {
        for (int first = 0; first < frames; first += 768) {
            const int run = std::min(768, frames - first);
            std::copy(m_history, m_history + 256, m_in);
            for (int i = 0; i < run; ++i)
                m_in[256 + i] = data[2 * (first + i)];
            std::fill(m_in + 256 + run, m_in + 1024, 0.0f);
            // The new history is the last 256 samples of the window. With run 768 these are all
            // new samples. With run 100 they are the last 156 old samples followed by the 100 new
            // ones.
            std::copy(m_in + run, m_in + run + 256, m_history);
            fftwf_execute(m_forward);
            for (int ch = 0; ch < 2; ++ch) {
                const fftwf_complex* h = ch == 0 ? m_a : m_b;
                for (int k = 0; k <= 512; ++k) {
                    // Complex product of the input spectrum with the channel's filter spectrum.
                    m_y[k][0] = m_x[k][0] * h[k][0] - m_x[k][1] * h[k][1];
                    m_y[k][1] = m_x[k][0] * h[k][1] + m_x[k][1] * h[k][0];
                }
                fftwf_execute(m_inverse);
                // Outputs 0..255 carry the circular wrap-around and are dropped, so the valid
                // output starts at 256, as in overlap-save.
                for (int i = 0; i < run; ++i) {
                    // The clamp keeps the cast within int16; the cast then truncates toward zero.
                    float v = std::clamp(m_gain * m_out[256 + i], -32767.0f, 32767.0f);
                    data[2 * (first + i) + ch] = static_cast<std::int16_t>(v);
                }
            }
        }
    }

private:
    float m_gain;
    float* m_in;
    float* m_out;
    fftwf_complex* m_x;
    fftwf_complex* m_y;
    fftwf_complex m_a[513];
    fftwf_complex m_b[513];
    fftwf_plan m_forward;
    fftwf_plan m_inverse;
    float m_history[256];
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hrtf_bench INPUT.raw [DATA-FOLDER/]\n");
        return 2;
    }
    std::string data;
    if (argc > 2) {
        data = argv[2];
    } else {
        // Without a slash in argv[0], find_last_of gives npos and the +1 makes 0, so the path is
        // empty and the data is looked up relative to the current folder.
        data = argv[0];
        data = data.substr(0, data.find_last_of('/') + 1);
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "hrtf_bench: input '%s': cannot open\n", argv[1]);
        return 1;
    }
    std::vector<std::int16_t> mono;
    std::int16_t block[4096];
    std::size_t got;
    // fread counts whole 2-byte samples, so an odd trailing byte is dropped.
    while ((got = std::fread(block, 2, 4096, f)) > 0)
        mono.insert(mono.end(), block, block + got);
    std::fclose(f);
    // The mono input is duplicated into both channels because every renderer works in place on
    // interleaved stereo buffers.
    std::vector<std::int16_t> stereo(2 * mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    const int frames = int(mono.size());
    const double seconds = frames / 44100.0;

    // 0.7071 is cos 45° = sin 45°.
    const POS3D source = {0.7071f, 0.7071f, 0.0f}; // azimuth 45, distance 1
    std::vector<std::int16_t> out;

    CAudioFilterImage fixed;
    fixed.m_strPath = data;
    fixed.m_nSampleCount = frames;
    auto resetFixed = [&] {
        fixed.m_posSource = source;
        // Offset 0 restarts the filter; the database is read once, before timing.
        std::int16_t silence[4] = {};
        fixed.ApplyFilter(silence, 8, 0);
    };
    double tFixed = Time(out, stereo, resetFixed, [&](std::int16_t* p, int bytes, int offset) {
        fixed.ApplyFilter(p, bytes, offset);
    });

    CAudioFilterImage moving;
    moving.m_strPath = data;
    moving.m_nSampleCount = frames;
    moving.m_nMethod = 1;
    std::vector<POS3D> circle;
    // 37 points from 0 to 360 degrees, so the first and last points coincide. x = sin and y = cos
    // put a = 0 at (0, 1) and a = 90 at (1, 0).
    for (int a = 0; a <= 360; a += 10) // once around the listener, 1 unit away
        circle.push_back({float(std::sin(a * std::numbers::pi / 180)),
                          float(std::cos(a * std::numbers::pi / 180)), 0.0f});
    moving.SetTrajectory(circle);
    auto resetMoving = [&] {
        std::int16_t silence[4] = {};
        moving.ApplyFilter(silence, 8, 0);
    };
    double tMoving = Time(out, stereo, resetMoving, [&](std::int16_t* p, int bytes, int offset) {
        moving.ApplyFilter(p, bytes, offset);
    });

    // The FFTW renderer gets the same pair of spectra and the same gain that HRTFIndex, LoadHRTF
    // and CalcGain give for the static source, so both static renderers do comparable work. a
    // feeds channel 0 and b feeds channel 1.
    int a, b;
    float az, el;
    CAudioFilterImage::HRTFIndex(source, a, b, az, el);
    std::vector<COMPLEX> sa(1024), sb(1024);
    fixed.LoadHRTF(sa.data(), a);
    fixed.LoadHRTF(sb.data(), b);
    FftwRenderer fftw(sa, sb, CAudioFilterImage::CalcGain(source));
    // The byte offset is ignored, since the FFTW renderer keeps its own history between calls.
    double tFftw = Time(
        out, stereo, [&] { fftw.Reset(); },
        [&](std::int16_t* p, int bytes, int) { fftw.Apply(p, bytes / 4); });

    std::printf("input: %.1f s, %d frames, %d-byte buffers\n", seconds, frames, kBufferBytes);
    std::printf("brennor static : %8.2f ms CPU  (%6.0fx real time)\n", 1e3 * tFixed,
                seconds / tFixed);
    std::printf("brennor moving : %8.2f ms CPU  (%6.0fx real time)\n", 1e3 * tMoving,
                seconds / tMoving);
    std::printf("fftw static    : %8.2f ms CPU  (%6.0fx real time)\n", 1e3 * tFftw,
                seconds / tFftw);
    // A ratio above 1 means the static sound-image filter takes more CPU than the FFTW version.
    std::printf("brennor/fftw   : %8.2f\n", tFixed / tFftw);
    return 0;
}

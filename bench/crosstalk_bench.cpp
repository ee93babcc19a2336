// Channel separation of the crosstalk filter against plain stereo, in a
// simulation: two speakers with the responses of a head for their directions
// as the head sees them, travel time and 1/r, and the filter's real
// processing in between. Separation is the in-band (700..6000 Hz) energy at
// the ear an input is meant for over that at the other ear, the worse of the
// two inputs. Two heads hear it: KEMAR (the measured responses of a SOFA
// file) and a rigid sphere (radius 8.75 cm, ears at +-100 degrees), at the
// design seat and at the seats a listener drifts to. Then the filter's
// largest gain and the samples it clips of loud noise per distance, the time
// of a design, sweeps over the geometries the wizard accepts, and the time
// of a redesign for a moved head.
//
//   crosstalk_bench [DATA-FOLDER/ [SOFA-FILE [front [FIRST]]]]
//
// With "front": only the trade between the separation at the design seat and
// beside it, for design weights and bounds (crosstalk::DesignOptions), and
// the headroom each leaves (from the option numbered FIRST on).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "crosstalk_sim.h"
#include <cmath>

namespace {

double Ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Per design: the separation at the seat, the worse of 2.5 cm to either
// side and of 5 cm, each beside plain stereo's, on both heads; and the
// filter's level (headroom factor, dB).
void Front(const std::string& data, const ctsim::Head& kemar, const ctsim::Head& sphere,
           const ctsim::Geometry (&main)[3], std::size_t first) {
    struct Option {
        const char* name;
        crosstalk::DesignOptions options;
    };
    std::vector<Option> options;
    for (double margin : {0.0, 0.5, 1.0, 3.0})
        options.push_back({margin == 0     ? "held at 2.5 cm, +0 dB"
                           : margin == 0.5 ? "held at 2.5 cm, +0.5 dB"
                           : margin == 1   ? "held at 2.5 cm, +1 dB"
                                           : "held at 2.5 cm, +3 dB",
                           {0.0, 0.025, margin, 0.0, {}}});
    options.push_back({"held at 5 cm, +0 dB", {0.0, 0.05, 0.0, 0.0, {}}});
    for (double w : {0.04, 0.13})
        options.push_back({"held at 2.5 cm, +0 dB", {w, 0.025, 0.0, 0.0, {}}});
    options.push_back({"held 2.5 cm, seat >= 15.3", {0.13, 0.025, 0.0, 15.3, {}}});
    for (double w : {0.0, 0.04, 0.13, 0.3, 1.0})
        options.push_back({"", {w, 0.0, 0.0, 0.0, {}}});
    for (double w : {0.0, 0.04, 0.13}) {
        options.push_back({"plain at 2.5 cm", {w, 0.0, 0.0, 0.0, {0.025}}});
        options.push_back({"plain at 2.5, 5 cm", {w, 0.0, 0.0, 0.0, {0.025, 0.05}}});
    }
    options.push_back({"plain at 1.5, 2.5 cm", {0.0, 0.0, 0.0, 0.0, {0.015, 0.025}}});
    options.push_back({"plain at 2.5, 3.5, 5 cm", {0.0, 0.0, 0.0, 0.0, {0.025, 0.035, 0.05}}});
    auto pose = [](float x) {
        HeadPose p;
        p.x = x;
        return p;
    };
    std::printf("dB: filter (plain); seat / worse of +-2.5 cm / worse of +-5 cm; level dB, room "
                "above the tones' peak dB\n");
    for (std::size_t n = first; n < options.size(); ++n) {
        const Option& o = options[n];
        for (int g = 0; g < 3; ++g) {
            CTransFilter filter;
            filter.m_strPath = data;
            filter.SetDesignOptions(o.options);
            filter.Set(1.0f, 700, 6000, main[g].d1, main[g].d2, main[g].left, main[g].right, 1);
            const ctsim::Feeds feeds = ctsim::MeasureFeeds(filter);
            std::printf("w %.2f %-24s %-17s", o.options.drift, o.name, main[g].name);
            for (const ctsim::Head* head : {&kemar, &sphere}) {
                for (float x : {0.0f, 0.025f, 0.05f}) {
                    ctsim::Separation s = ctsim::HearFeeds(*head, main[g], feeds, pose(x));
                    if (x > 0) {
                        const ctsim::Separation l =
                            ctsim::HearFeeds(*head, main[g], feeds, pose(-x));
                        if (l.filtered - l.plain < s.filtered - s.plain) s = l;
                    }
                    std::printf(" %5.1f(%4.1f)%c", s.filtered, s.plain,
                                s.filtered < s.plain ? '*' : ' ');
                }
                std::printf(" |");
            }
            // The largest gain to an output of in-phase tones, |S0| + |S1| (or
            // |S2| + |S3|): what no filter of these spectra can go below;
            // the sum of |taps| (the guarantee) lies above it.
            double peak = 0;
            for (int out = 0; out < 2; ++out)
                for (int k = 0; k < CTransFilter::kFftSize; ++k) {
                    const COMPLEX a = filter.Spectrum(2 * out)[std::size_t(k)];
                    const COMPLEX b = filter.Spectrum(2 * out + 1)[std::size_t(k)];
                    peak = std::max(peak, double(std::hypot(a.re, a.im) + std::hypot(b.re, b.im)));
                }
            std::printf(" %5.1f %5.1f\n", 20 * std::log10(filter.Headroom()),
                        -20 * std::log10(peak));
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string data = argc > 1 ? argv[1] : argv[0];
    if (argc <= 1) data = data.substr(0, data.find_last_of('/') + 1);
    const std::string sofa = argc > 2 ? argv[2] : "/usr/share/libmysofa/default.sofa";
    const ctsim::KemarHead kemar(sofa);
    const ctsim::SphereHead sphere;
    CTransFilter filter;
    filter.m_strPath = data;
    const ctsim::Geometry main[] = {
        {"+-19 deg, 0.68 m", 0.68f, 0.68f, -19, 19},
        {"+-28 deg, 0.74 m", 0.74f, 0.74f, -28, 28},
        {"+-30 deg, 1.5 m", 1.5f, 1.5f, -30, 30},
    };
    if (argc > 3 && std::string(argv[3]) == "front") {
        Front(data, kemar, sphere, main, argc > 4 ? std::size_t(std::atoi(argv[4])) : 0);
        return 0;
    }

    // Seats x heads for the geometries of page 4 and the grid's.
    const struct {
        const char* name;
        const ctsim::Head* head;
    } heads[] = {{"KEMAR", &kemar}, {"sphere", &sphere}};
    const std::vector<ctsim::Seat> seats = ctsim::DriftSeats();
    ctsim::Feeds feeds[3];
    for (int g = 0; g < 3; ++g) {
        filter.Set(1.0f, 700, 6000, main[g].d1, main[g].d2, main[g].left, main[g].right, 1);
        feeds[g] = ctsim::MeasureFeeds(filter);
    }
    std::printf("Separation in dB, filter (plain stereo); * worse than plain\n");
    std::printf("%-30s", "head, seat");
    for (const auto& g : main)
        std::printf(" %18s", g.name);
    std::printf("\n");
    for (const auto& h : heads)
        for (const auto& seat : seats) {
            std::printf("%-30s", (std::string(h.name) + ", " + seat.name).c_str());
            for (int g = 0; g < 3; ++g) {
                const ctsim::Separation s = ctsim::HearFeeds(*h.head, main[g], feeds[g], seat.pose);
                std::printf("  %6.1f (%4.1f) %c  ", s.filtered, s.plain,
                            s.filtered < s.plain ? '*' : ' ');
            }
            std::printf("\n");
        }

    // The same seats with the filter told where the head is (a head
    // tracker): redesigned for each seat while it plays.
    std::printf("\nFollowing the head: separation in dB, filter told the pose (plain stereo)\n");
    for (const auto& h : heads)
        for (const auto& seat : seats) {
            std::printf("%-30s", (std::string(h.name) + ", " + seat.name).c_str());
            for (int g = 0; g < 3; ++g) {
                CTransFilter tracked;
                tracked.m_strPath = data;
                tracked.Set(1.0f, 700, 6000, main[g].d1, main[g].d2, main[g].left, main[g].right,
                            1);
                tracked.SetListenerPose(seat.pose);
                tracked.WaitForRedesign(10000);
                const ctsim::Separation s =
                    ctsim::HearFeeds(*h.head, main[g], ctsim::MeasureFeeds(tracked), seat.pose);
                std::printf("  %6.1f (%4.1f) %c  ", s.filtered, s.plain,
                            s.filtered < s.plain ? '*' : ' ');
            }
            std::printf("\n");
        }

    // Headroom: the filter's largest gain (input to speaker, thirds of an
    // octave) and the samples it clips of 3 s of loud noise on both inputs.
    std::printf("\nLoud noise (-13 dBFS RMS) on both inputs, 3 s, +-30 deg\n");
    std::printf("%8s %14s %10s %10s %8s\n", "distance", "largest gain", "clipped", "plain",
                "Set ms");
    for (float d : {0.3f, 0.68f, 1.5f, 3.0f, 5.0f, 10.0f, 15.0f}) {
        const auto start = std::chrono::steady_clock::now();
        filter.Set(1.0f, 700, 6000, d, d, -30, 30, 1);
        const double ms = Ms(start);
        const ctsim::Clipping c = ctsim::LoudNoiseClipping(filter);
        std::string gain = "clips";
        try {
            gain = std::to_string(ctsim::MeasureFeeds(filter).effort).substr(0, 5) + "dB";
        } catch (const std::exception&) {
            // Even the quieter noise of the separation measure clips.
        }
        std::printf("%7.2fm %14s %10d %10d %8.1f\n", d, gain.c_str(), c.filtered, c.plain, ms);
    }

    // Sweeps over what pages 4 and 6 accept, at the design seat on KEMAR.
    auto sweep = [&](const char* what, const std::vector<ctsim::Geometry>& geometries) {
        double worst = 1e9, effort = -1e9;
        const ctsim::Geometry* weakest = nullptr;
        int clipped = 0;
        for (const auto& g : geometries) {
            try {
                const ctsim::Separation s = ctsim::Measure(kemar, filter, g);
                if (s.filtered < worst) worst = s.filtered, weakest = &g;
                effort = std::max(effort, s.effort);
            } catch (const std::exception&) {
                ++clipped;
            }
        }
        std::printf("%s (%zu geometries): weakest %.1f dB", what, geometries.size(), worst);
        if (weakest)
            std::printf(" at %d/%d deg, %.2f/%.2f m", weakest->left, weakest->right, weakest->d1,
                        weakest->d2);
        std::printf(", largest filter gain %.1f dB, %d clipped\n", effort, clipped);
    };
    std::printf("\n");
    std::vector<ctsim::Geometry> symmetric, asymmetric, distances, sides;
    for (int a = 3; a <= 90; a += 3)
        symmetric.push_back({"", 1.0f, 1.0f, -a, a});
    for (int l = -90; l < 0; l += 10)
        for (int r = 10; r <= 90; r += 10)
            asymmetric.push_back({"", 1.0f, 1.0f, l, r});
    for (float d1 = 0.1f; d1 <= 5.01f; d1 += 0.2f)
        distances.push_back({"", d1, 1.0f, -30, 30});
    for (int l = -90; l <= 70; l += 20)
        sides.push_back({"", 1.0f, 1.0f, l, l + 20});
    sweep("symmetric +-3..90 deg at 1 m, steps of 3", symmetric);
    sweep("left -90..-10, right 10..90 deg, steps of 10, 1 m", asymmetric);
    sweep("+-30 deg, left 0.1..4.9 m, right 1.0 m", distances);
    sweep("pairs 20 deg apart, -90/-70 .. 70/90 deg, 1 m", sides);

    // Following the head: the time of one redesign for a moved pose (the
    // design and the spectra, as the worker makes them; wall clock and the
    // thread's CPU time, the machine being shared), and from the request to
    // the player's first block with the new filters, the player processing
    // 64 frames at a time meanwhile.
    std::printf("\nRedesign for a moved head (+-19 deg, 0.68 m), 40 poses:\n");
    filter.Set(1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 1);
    TransDesignJob job;
    job.head = filter.HeadResponses();
    job.speakers.angle[0] = -19, job.speakers.angle[1] = 19;
    job.speakers.distance[0] = job.speakers.distance[1] = 0.68;
    TransSpectra spectra;
    std::vector<double> design, cpu, handover;
    std::vector<std::int16_t> block(2 * 64, 0);
    auto threadCpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    for (int i = 0; i < 40; ++i) {
        const crosstalk::Pose pose{0.002 * (i - 20), 0.001 * (i % 7), double(i % 11) - 5};
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        if (!DesignTransSpectra(job, pose, spectra)) {
            std::printf("no head responses in the database\n");
            return 1;
        }
        cpu.push_back(threadCpuMs() - cpuStart);
        design.push_back(Ms(start));
        start = std::chrono::steady_clock::now();
        filter.SetListenerPose({float(pose.yaw), 0, 0, float(pose.x), float(pose.y), 0});
        while (!filter.WaitForRedesign(0))
            filter.Process(reinterpret_cast<char*>(block.data()), int(block.size() * 2));
        filter.Process(reinterpret_cast<char*>(block.data()), int(block.size() * 2));
        handover.push_back(Ms(start));
    }
    for (auto* v : {&design, &cpu, &handover})
        std::sort(v->begin(), v->end());
    std::printf("design: median %.2f ms (CPU %.2f ms), largest %.2f ms (CPU %.2f ms)\n", design[20],
                cpu[20], design.back(), cpu.back());
    std::printf("request to the player's next block: median %.2f ms, largest %.2f ms\n",
                handover[20], handover.back());
    return 0;
}

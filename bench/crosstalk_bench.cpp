// Channel separation of the crosstalk filter for the listening geometries the
// wizard offers, against plain stereo, in a KEMAR simulation: two speakers
// with the measured head responses of their directions, travel time and 1/r,
// and the filter's real processing in between. Separation is the in-band
// (700..6000 Hz) energy at the ear an input is meant for over that at the
// other ear, the worse of the two inputs. The last column turns the head 3
// degrees to the right, away from the geometry the filter was set for. Sweeps
// over the angles and distances the wizard accepts follow, with their weakest
// case.
//
//   crosstalk_bench [DATA-FOLDER/ [SOFA-FILE]]
#include <chrono>
#include <cstdio>
#include <string>

#include "crosstalk_sim.h"

int main(int argc, char** argv) {
    std::string data = argc > 1 ? argv[1] : argv[0];
    if (argc <= 1) data = data.substr(0, data.find_last_of('/') + 1);
    const std::string sofa = argc > 2 ? argv[2] : "/usr/share/libmysofa/default.sofa";
    const ctsim::Room room(sofa);
    CTransFilter filter;
    filter.m_strPath = data;

    const ctsim::Geometry table[] = {
        {"grid, +-30 deg, 1.5 m", 1.5f, 1.5f, -30, 30},
        {"page 4 separate speakers, +-19 deg, 0.68 m", 0.68f, 0.68f, -19, 19},
        {"page 4 monitor speakers, +-28 deg, 0.74 m", 0.74f, 0.74f, -28, 28},
        {"symmetric +-25 deg, 1.0 m", 1.0f, 1.0f, -25, 25},
        {"symmetric +-10 deg, 0.6 m", 0.6f, 0.6f, -10, 10},
        {"symmetric +-45 deg, 2.0 m", 2.0f, 2.0f, -45, 45},
        {"symmetric +-60 deg, 1.0 m", 1.0f, 1.0f, -60, 60},
        {"asymmetric -19/+25 deg, 0.68 m", 0.68f, 0.68f, -19, 25},
        {"asymmetric -30/+20 deg, 1.0 m", 1.0f, 1.0f, -30, 20},
        {"asymmetric -45/+15 deg, 1.2 m", 1.2f, 1.2f, -45, 15},
        {"unequal +-30 deg, 1.2/1.5 m", 1.2f, 1.5f, -30, 30},
        {"unequal +-19 deg, 0.60/0.80 m", 0.60f, 0.80f, -19, 19},
        {"unequal +-28 deg, 0.90/0.74 m", 0.90f, 0.74f, -28, 28},
        {"both -25/+35 deg, 0.9/1.3 m", 0.9f, 1.3f, -25, 35},
        {"both -40/+22 deg, 1.6/1.1 m", 1.6f, 1.1f, -40, 22},
    };
    std::printf("%-44s %8s %8s %10s %8s\n", "geometry", "plain", "filter", "head +3deg", "Set ms");
    for (const auto& g : table) {
        const auto start = std::chrono::steady_clock::now();
        filter.Set(1.0f, 700, 6000, g.d1, g.d2, g.left, g.right, 1);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        try {
            const ctsim::Separation s = ctsim::Measure(room, filter, g);
            const ctsim::Separation turned = ctsim::Measure(room, filter, g, 3.0);
            std::printf("%-44s %8.1f %8.1f %10.1f %8.1f %8.1f\n", g.name, s.plain, s.filtered,
                        turned.filtered, s.effort, ms);
        } catch (const std::exception& e) {
            std::printf("%-44s %s\n", g.name, e.what());
        }
    }
    // Sweeps over what pages 4 and 6 accept: the weakest separation of each.
    auto sweep = [&](const char* what, const std::vector<ctsim::Geometry>& geometries) {
        double worst = 1e9, effort = -1e9;
        const ctsim::Geometry* weakest = nullptr;
        int clipped = 0;
        for (const auto& g : geometries) {
            try {
                const ctsim::Separation s = ctsim::Measure(room, filter, g);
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
    std::vector<ctsim::Geometry> symmetric, asymmetric, distances, sides;
    for (int a = 3; a <= 90; ++a)
        symmetric.push_back({"", 1.0f, 1.0f, -a, a});
    for (int l = -90; l < 0; l += 5)
        for (int r = 5; r <= 90; r += 5)
            asymmetric.push_back({"", 1.0f, 1.0f, l, r});
    for (float d1 = 0.1f; d1 <= 5.01f; d1 += 0.1f)
        distances.push_back({"", d1, 1.0f, -30, 30});
    for (int l = -90; l <= 70; l += 10)
        sides.push_back({"", 1.0f, 1.0f, l, l + 20});
    sweep("symmetric +-3..90 deg at 1 m, every degree", symmetric);
    sweep("left -90..-5, right 5..90 deg, steps of 5, 1 m", asymmetric);
    sweep("+-30 deg, left 0.1..5.0 m, right 1.0 m", distances);
    sweep("pairs 20 deg apart, -90/-70 .. 70/90 deg, 1 m", sides);
    return 0;
}

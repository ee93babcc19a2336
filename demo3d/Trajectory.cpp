#include "Trajectory.h"

#include <fstream>

std::optional<std::vector<POS3D>> ReadTrajectory(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::vector<POS3D> points;
    POS3D p;
    while (in >> p.x >> p.y >> p.z)
        points.push_back(p);
    return points;
}

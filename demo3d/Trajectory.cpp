#include "Trajectory.h"

#include <sstream>

#include "platform/archive.h"

std::optional<std::vector<POS3D>> ReadTrajectory(const std::string& path) {
    // Read whole and only as a regular file: a FIFO must not hang the reader.
    std::vector<std::uint8_t> bytes;
    if (!platform::ReadFileBytes(path, bytes)) return std::nullopt;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::vector<POS3D> points;
    POS3D p;
    while (in >> p.x >> p.y >> p.z)
        points.push_back(p);
    return points;
}

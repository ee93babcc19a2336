#pragma once
// Trajectory files (".trj"): whitespace-separated floats read as x y z
// triples, in any line layout.
#include <optional>
#include <string>
#include <vector>

#include "brennor/audio_filter_image.h" // POS3D

// The points of a trajectory file; nullopt when it cannot be read. A
// trailing incomplete triple is ignored, as is everything after the first
// word that is not a number.
std::optional<std::vector<POS3D>> ReadTrajectory(const std::string& path);

#pragma once
// SOFA sets for tests: a set read through libmysofa, changed, and written
// back as a SimpleFreeFieldHRIR file through the netCDF library.
#include <array>
#include <string>
#include <vector>

struct SofaSet {
    double rate = 44100.0; // Hz
    int taps = 0;          // N
    // Per measurement: SOFA azimuth (degrees, 90 = left), elevation (degrees), distance (m).
    std::vector<std::array<double, 3>> positions;
    std::vector<float> ir; // measurement x ear (0 left, 1 right) x tap
};

// The set in a SOFA file, positions in spherical form; empty on failure.
SofaSet LoadSofaSet(const std::string& path);
// The same head with its ears swapped: what was heard on the left is heard on the right.
SofaSet SwapEars(SofaSet set);
// The same head with one ear (0 left, 1 right) scaled by gain: an asymmetric head.
SofaSet ScaleEar(SofaSet set, int ear, float gain);
// Writes a netCDF-4 SOFA file; false on failure.
bool WriteSofa(const std::string& path, const SofaSet& set);

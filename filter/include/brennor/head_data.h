#pragma once
// A listener's head for the sound-image filter: the HRTF database
// ("sefora.dat" layout) made from any SOFA set, cached by the set's contents,
// and the process-wide choice of which head the filters use.
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "brennor/crosstalk_design.h"

namespace brennor {

// A SOFA set that cannot be used, or a cache that cannot be written; the
// message is one line that names the file and what was wrong with it.
struct HeadDataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A database made from a SOFA set, and what the conversion measured.
struct HeadDatabaseBuild {
    std::vector<std::uint8_t> bytes; // 361 records of 8192 bytes, the layout of "sefora.dat"
    int directions = 0;              // measurements in the set
    double sampleRate = 0;           // Hz of the set; the responses are converted to 44100 Hz
    double radius = 0;               // m, the measurement distance used
    int taps = 0;                    // taps per response at 44100 Hz
    int leadTrimmed = 0;             // samples of common leading silence removed
    double frontGainDb = 0;          // broadband gain of the record straight ahead
    double peakDb = 0;               // loudest bin of any record
    double tailPercent = 0;          // energy in the faded last taps
    // The right ear in the same layout, mirrored: record i holds the right
    // ear's response for the mirrored direction of record i (azimuth 360 - a),
    // so that the filter's channel B reads it with the record number it
    // reads from "sefora.dat" for a symmetric head.
    std::vector<std::uint8_t> rightBytes;
};

// The one conversion from a SOFA set (its file's bytes) to the databases:
// for each direction of the database grid the left-ear response (and the
// right ear's, mirrored) interpolated from the nearest measurements, at
// 44100 Hz, 256 taps, both ears scaled alike so that broadband sound from
// straight ahead comes out 6 dB down at the left ear (the loudest bin held
// to +12 dB). `name` names the set in messages. Throws HeadDataError.
HeadDatabaseBuild ConvertSofa(std::span<const std::uint8_t> sofa, const std::string& name);
HeadDatabaseBuild ConvertSofaFile(const std::string& path);

// The databases of a SOFA file: taken from the cache when a file of the
// same contents was converted before, else converted and stored there
// ($XDG_CACHE_HOME/audio-bundle/hrtf/). Throws HeadDataError.
struct CachedHeadDatabase {
    std::string path;      // the database file (left ear)
    std::string rightPath; // the right ear's, mirrored
    bool built;            // converted now rather than found in the cache
};
CachedHeadDatabase HeadDatabaseForSofa(const std::string& sofaPath);

// The head every sound-image filter of the process uses from its next
// block on (switching with its usual crossfade): a SOFA file's, each ear
// from its own measurements, or, for an empty path, the default
// "sefora.dat" of each filter's data folder (one ear, mirrored). On
// failure throws HeadDataError and the head in use stays.
void UseHeadData(const std::string& sofaPath);
// The SOFA file of the head in use; empty for the default.
std::string HeadDataInUse();
// Changes with every choice of head; read without locking.
unsigned HeadDataGeneration() noexcept;
// The responses the crosstalk canceller is designed from, of the head in
// use (made when it was chosen); null for the default head, whose responses
// come with the canceller's own database.
std::shared_ptr<const crosstalk::HeadTable> CrosstalkHeadInUse();

// Responses of a SOFA set's head from two loudspeakers at elevation 0 to
// both ears, as the crosstalk canceller designs take them
// (brennor/crosstalk_design.h, [speaker][ear], 0 left, 1 right): 256 taps at
// 44100 Hz, unscaled, with the travel time of the measurement. Angles in
// degrees clockwise from ahead (negative to the left). Throws HeadDataError.
void SpeakerResponses(const std::string& sofaPath, double leftAngle, double rightAngle,
                      std::vector<double> (&responses)[2][2]);
// The same for every whole degree -90..90 (crosstalk::HeadTable): a common
// leading silence longer than 32 samples is cut, as the database
// conversion cuts it. Throws HeadDataError.
std::shared_ptr<const crosstalk::HeadTable> CrosstalkHeadTable(const std::string& sofaPath);

} // namespace brennor

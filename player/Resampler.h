#pragma once
// Rational sampling-rate conversion of whole WAV files: the rate is raised by
// an integer factor L, low-pass filtered and lowered by an integer factor M,
// with L and M taken from a fixed list of small fractions. The result goes to
// a new file "<name>_Resample.WAV" beside the source.
#include <cstdint>
#include <string>
#include <vector>

struct ResampleFactors {
    int up = 1;   // L
    int down = 1; // M
};

// The listed fraction nearest to targetRate / sourceRate.
ResampleFactors ChooseResampleFactors(double ratio);

// Frames the source is processed in: the smallest multiple of L × M that is at
// least 2048.
int ResampleBlockFrames(ResampleFactors factors);

// Modified Bessel function of order 0.
double BesselI0(double x);

// The Kaiser-windowed low-pass filter for the factors: 10 K + 1 taps with
// K = max(L, M), cut-off 0.5 / K of the raised rate, not yet scaled by L.
std::vector<double> DesignResampleFilter(ResampleFactors factors);

// The new file's name: the source name up to its extension, then
// "_Resample.WAV".
std::string ResampledFileName(const std::string& fileName);

// One channel of float samples converted by L / M with the filter above, in
// polyphase form: output frame m is L × sum over k of h[k] × u[m M − k], where
// u is the source with L − 1 zeros after every sample. The filter's delay is
// left in the output.
class CPolyphaseResampler {
public:
    explicit CPolyphaseResampler(ResampleFactors factors);

    // Output frames of a source of sourceFrames frames.
    static std::int64_t OutputFrames(std::int64_t sourceFrames, ResampleFactors factors);

    // Computes output frames [first, first + count) of source (sourceFrames
    // samples, stride floats apart) into out (one float per frame).
    void Process(const float* source, std::int64_t sourceFrames, int stride, std::int64_t first,
                 std::int64_t count, float* out) const;

    ResampleFactors Factors() const { return m_factors; }

private:
    ResampleFactors m_factors;
    int m_nPhaseTaps = 0;        // taps per phase, padded with zeros to whole groups of four
    std::vector<float> m_phases; // L rows of m_nPhaseTaps taps × L, oldest sample first
};

// Told how far a long resampling has come, and asked between blocks whether
// to go on (the user may cancel). Implemented by the program's progress
// window; a null pointer runs without one.
class IResampleProgress {
public:
    virtual ~IResampleProgress() = default;
    virtual void Begin() {}
    // Pumps the user interface; false stops the work.
    virtual bool Continue() { return true; }
    virtual void SetPercent(int percent) = 0;
    virtual void End() {}
};

// Converts the file to targetRate and targetBits (16 or 8) and writes it as
// ResampledFileName(fileName), which then becomes fileName. The output keeps
// the source's channel count (targetChannels is accepted for the caller's
// symmetry). Returns false when the source cannot be read or the new file
// cannot be written (a message box says why, and no partial file is left); a
// cancelled run writes what was produced, silence after it, and returns true.
bool Resample(std::string& fileName, int sourceRate, int sourceChannels, int targetRate,
              int targetBits, int targetChannels, IResampleProgress* progress = nullptr);

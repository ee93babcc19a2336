#pragma once
// Measurements on rendered audio for the engine tests: frequency by zero crossings or by a
// windowed DFT, RMS, finiteness, and a small renderer that plays MIDI into a buffer.
#include "quillon/engine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillon::test {

// Frequency in Hz from the upward zero crossings of x (linear interpolation between samples),
// averaged between the first and the last crossing.
double zeroCrossingFrequency(const std::vector<float>& x, double sampleRate);

// Magnitude of the Hann-windowed DFT of x at freq, scaled so a sine of amplitude a gives a.
double dftMagnitude(const std::vector<float>& x, double freq, double sampleRate);

// Magnitude spectrum of a Hann-windowed segment of `length` samples zero-padded to n (a power of
// two, at least length): bins 0..n/2, bin k at k·rate/n Hz. A radix-2 FFT, for long segments.
std::vector<double> hannSpectrum(const float* x, std::size_t length, std::size_t n);

// The frequency of the largest DFT magnitude between lo and hi, searched in steps of step Hz.
double peakFrequency(const std::vector<float>& x, double sampleRate, double lo, double hi,
                     double step = 0.02);

// Amplitude and phase (radians, as a sine) of partial h of one exact cycle.
struct PartialMeasure {
    double amplitude;
    double phase;
};
PartialMeasure cyclePartial(const float* cycle, int period, int h);

double rms(const std::vector<float>& x);
bool allFinite(const std::vector<float>& x);

// Renders n samples of the left channel in blocks of `block` samples.
std::vector<float> renderLeft(CQuillonEngine& engine, int n, int block = 512);
// Renders n samples of both channels.
void renderStereo(CQuillonEngine& engine, int n, std::vector<float>& left,
                  std::vector<float>& right, int block = 512);

// Sends a MIDI message at once.
void noteOn(CQuillonEngine& engine, int note, int velocity = 127);
void noteOff(CQuillonEngine& engine, int note);

} // namespace quillon::test

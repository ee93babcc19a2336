#pragma once
// Records the instrument's stereo output to a WAV file from the audio
// callback: "fmt ", a "fact" chunk and "data", written through a buffer that
// goes to disk each time it fills; the sizes are fixed when it closes.
// 16-bit recordings scale 1.0 to 30000 (limited to the 16-bit range);
// 32-bit recordings are IEEE floats scaled so that 1.0 is 32768.0.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pellam {

class WavRecorder {
public:
    ~WavRecorder() { Close(); }

    // 0 on success; non-zero when the arguments are not (path, 16 or 32 bits,
    // 2 channels) or the file cannot be created.
    int Open(const std::string& path, int rate, int bits, int channels);
    // One block of the two output channels (n frames each).
    void Write(const float* left, const float* right, int n);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

private:
    void Flush();

    std::FILE* m_file = nullptr;
    int m_nBits = 16;
    std::uint32_t m_nDataBytes = 0;
    long m_nFactValue = 0; // file offset of the "fact" value
    long m_nDataSize = 0;  // file offset of the "data" size
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_nFill = 0;
};

} // namespace pellam

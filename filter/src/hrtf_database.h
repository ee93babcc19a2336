#pragma once
// The HRTF database file read into memory once, so that loading a record
// during playback is a copy, not a file access.
#include <memory>
#include <string>
#include <vector>

struct COMPLEX;

namespace brennor {

class HrtfDatabase {
public:
    // The whole file at path; null when it cannot be opened. A file shorter
    // than 361 records reads the missing bytes as zeros.
    static std::shared_ptr<const HrtfDatabase> Open(const std::string& path);

    const std::string& Path() const { return m_path; }
    // Record nRecord (0..360) as 1024 bins; out-of-range records are all zero.
    void Record(int nRecord, COMPLEX* pSpectrum) const noexcept;

private:
    std::string m_path;
    std::vector<float> m_data; // 361 records of 1024 real parts then 1024 imaginary parts
};

// The databases of the head chosen for the whole process (brennor/head_data.h):
// the left ear's and the right ear's (mirrored), or both null while each
// filter reads its own default file.
struct HeadDatabases {
    std::shared_ptr<const HrtfDatabase> left;
    std::shared_ptr<const HrtfDatabase> right;
};
HeadDatabases ChosenHeadDatabases();
// Changes with every choice of head; read on every block without locking.
unsigned HeadGeneration() noexcept;

} // namespace brennor

#pragma once
// A SOFA file opened through libmysofa for the database generators: the
// responses unnormalised (each generator chooses its own scaling) and
// resampled to 44100 Hz.
#include <mysofa.h>

#include <stdexcept>
#include <string>

namespace tools {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SofaFile {
    static constexpr float kRate = 44100.0f; // Hz
    MYSOFA_EASY* easy = nullptr;
    int length = 0; // taps per response

    explicit SofaFile(const std::string& path) {
        int err = 0;
        easy = mysofa_open_no_norm(path.c_str(), kRate, &length, &err);
        if (!easy)
            throw Error("SOFA file '" + path + "': libmysofa error " + std::to_string(err) +
                        ", expected a readable SimpleFreeFieldHRIR file");
    }
    ~SofaFile() { mysofa_close(easy); }
    SofaFile(const SofaFile&) = delete;
    SofaFile& operator=(const SofaFile&) = delete;
};

} // namespace tools

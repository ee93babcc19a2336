#pragma once
// Shared pieces of the fuzz targets: a private folder, writing an input there
// as a file, and a message-box stand-in that stays quiet.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/ui.h"

namespace fuzz {

// A folder of the process's own under /tmp, made on first use and removed
// with what it holds when the process exits normally.
inline const std::string& Folder() {
    struct Owned {
        std::string path;
        bool made = false;
        Owned() {
            char pattern[] = "/tmp/fuzz-XXXXXX";
            made = ::mkdtemp(pattern) != nullptr;
            path = made ? pattern : "/tmp";
        }
        ~Owned() {
            std::error_code ec;
            if (made) std::filesystem::remove_all(path, ec);
        }
    };
    static const Owned dir;
    return dir.path;
}

// Writes the input as Folder()/name and removes that file's peak cache, so
// each input is read afresh; returns the path.
inline std::string WriteInput(const std::uint8_t* data, std::size_t size, const std::string& name) {
    const std::string path = Folder() + "/" + name;
    // A new file rather than a truncated one: ext4 flushes a file that was
    // truncated and written again when it is closed, at a cost of
    // milliseconds per input.
    std::remove(path.c_str());
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const auto dot = name.find_last_of('.');
    std::remove((Folder() + "/" + name.substr(0, dot) + ".~pk").c_str());
    return path;
}

// Answers every message box with its first button and shows nothing: the
// failure messages are expected for most inputs.
class QuietUi : public platform::UserInterface {
public:
    int MessageBox(const std::string&, const std::string&, unsigned) override { return 1; }
};

} // namespace fuzz

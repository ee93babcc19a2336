// Builds Quillon II's "default.fxb" from a readable list of programs (quillon_default_bank.txt).
// Each program starts from the default record; the group's settings and then the program's own
// are applied through the engine, so quantised values are stored as the plug-in stores them.
//
// Usage: make_default_bank LIST OUTPUT.fxb
#include "quillon/engine.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using quillon::CQuillonEngine;

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

struct ListError : std::runtime_error {
    ListError(int line, const std::string& what)
        : std::runtime_error("line " + std::to_string(line) + ": " + what) {}
};

int parameterIndex(const std::string& name, int line) {
    for (int i = 0; i < quillon::kNumDefinedParameters; ++i)
        if (quillon::isDefinedParameter(i) && name == quillon::parameterInfo(i).m_szName &&
            !name.empty())
            return i;
    throw ListError(line, "unknown parameter \"" + name + "\"; expected a name the host shows");
}

// A setting's value: a number, on/off, or a name from the parameter's menu.
float parseValue(int index, const std::string& text, int line) {
    if (text == "on") return 1.0f;
    if (text == "off") return 0.0f;
    static const char* const waves[] = {"Saw",         "Square",      "Harmonics 2", "Harmonics 3",
                                        "Harmonics 4", "Harmonics 5", "Sine"};
    static const char* const filters[] = {"LPF24", "HPF24", "LPF12", "HPF12", "BPF12", "LPF24-hiQ"};
    if (index == quillon::kWave1 || index == quillon::kWave2)
        for (int i = 0; i < 7; ++i)
            if (text == waves[i]) return static_cast<float>(i) / 6.0f;
    if (index == quillon::kFilterType)
        for (int i = 0; i < 6; ++i)
            if (text == filters[i]) return (static_cast<float>(i) + 0.5f) / 6.99f; // code i + 1
    static const char* const modes[] = {"Fingered", "High-Note Priority", "Low-Note Priority",
                                        "Full Legato"};
    if (index == quillon::kLegatoMode)
        for (int i = 0; i < 4; ++i)
            if (text == modes[i]) return static_cast<float>(i) / 3.0f;
    if (index == quillon::kDelaySync)
        for (int i = 0; i < quillon::kNumDelaySyncs; ++i)
            if (text == quillon::delaySyncLabel(i)) return (static_cast<float>(i) + 0.5f) / 24.99f;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= 0.0f && v <= 1.0f))
        throw ListError(line, "value \"" + text + "\" of " +
                                  quillon::parameterInfo(index).m_szName +
                                  ": expected 0..1, on/off or a menu name");
    return v;
}

using Settings = std::vector<std::pair<int, float>>;

Settings parseSettings(const std::string& text, int line) {
    Settings settings;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string item = trim(text.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) throw ListError(line, "\"" + item + "\": expected Name=value");
        const int index = parameterIndex(trim(item.substr(0, eq)), line);
        settings.emplace_back(index, parseValue(index, trim(item.substr(eq + 1)), line));
    }
    return settings;
}

void putBe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIST OUTPUT.fxb\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        CQuillonEngine engine(1);
        Settings group;
        int program = 0;
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            text = trim(text);
            if (text.empty() || text[0] == '#') continue;
            if (text[0] == '[') {
                const std::size_t close = text.find(']');
                if (close == std::string::npos) throw ListError(line, "group without ']'");
                group = parseSettings(text.substr(close + 1), line);
                continue;
            }
            const std::size_t colon = text.find(':');
            if (colon == std::string::npos) throw ListError(line, "expected \"Name: settings\"");
            const std::string name = trim(text.substr(0, colon));
            if (name.empty() || name.size() > 23)
                throw ListError(line, "name \"" + name + "\": expected 1..23 characters");
            if (program >= quillon::kNumPrograms) throw ListError(line, "more than 128 programs");
            engine.setProgram(program);
            for (const auto& [index, value] : group)
                engine.setParameter(index, value);
            for (const auto& [index, value] : parseSettings(text.substr(colon + 1), line))
                engine.setParameter(index, value);
            engine.setProgramName(name);
            ++program;
        }
        if (program != quillon::kNumPrograms)
            throw std::runtime_error("the list holds " + std::to_string(program) +
                                     " programs; expected 128");

        // Bank file: 160-byte header, then the bank as one zlib stream.
        const auto& bank = engine.bank();
        std::vector<std::uint8_t> stream(compressBound(sizeof bank));
        uLongf length = static_cast<uLongf>(stream.size());
        if (compress(stream.data(), &length, reinterpret_cast<const Bytef*>(bank.data()),
                     sizeof bank) != Z_OK)
            throw std::runtime_error("compression failed");
        std::vector<std::uint8_t> file(160, 0);
        std::memcpy(file.data(), "CcnK", 4);
        std::memcpy(file.data() + 8, "FBCh", 4);
        putBe32(file, 12, 1);
        std::memcpy(file.data() + 16, "kQw2", 4);
        putBe32(file, 20, 1);
        putBe32(file, 24, quillon::kNumPrograms);
        putBe32(file, 156, static_cast<std::uint32_t>(length));
        file.insert(file.end(), stream.begin(),
                    stream.begin() + static_cast<std::ptrdiff_t>(length));

        const std::filesystem::path out = argv[2];
        if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
        std::ofstream o(out, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(file.data()),
                static_cast<std::streamsize>(file.size()));
        if (!o.flush()) throw std::runtime_error("cannot write " + out.string());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_default_bank: %s\n", e.what());
        return 1;
    }
}

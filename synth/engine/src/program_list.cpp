// Reads the list of programs the shipped bank is made from.
#include "quillon/program_list.h"

#include "quillon/engine.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace quillon {
namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Only the displayed names of defined parameters match, and an empty name never does; a miss
// throws with the line number.
int parameterIndex(const std::string& name, int line) {
    for (int i = 0; i < kNumDefinedParameters; ++i)
        if (isDefinedParameter(i) && name == parameterInfo(i).m_szName && !name.empty()) return i;
    throw ProgramListError(line,
                           "unknown parameter \"" + name + "\"; expected a name the host shows");
}

// A setting's value: a number, on/off, or a name from the parameter's menu.
float parseValue(int index, const std::string& text, int line) {
    // These are checked before the menus, so "on" and "off" work for every parameter.
    if (text == "on") return 1.0f;
    if (text == "off") return 0.0f;
    static const char* const waves[] = {"Saw",         "Square",      "Harmonics 2", "Harmonics 3",
                                        "Harmonics 4", "Harmonics 5", "Sine"};
    static const char* const filters[] = {"LPF24", "HPF24", "LPF12", "HPF12", "BPF12", "LPF24-hiQ"};
    if (index == kWave1 || index == kWave2)
        for (int i = 0; i < 7; ++i)
            if (text == waves[i]) return static_cast<float>(i) / 6.0f;
    if (index == kFilterType)
        for (int i = 0; i < 6; ++i)
            if (text == filters[i]) return (static_cast<float>(i) + 0.5f) / 6.99f; // code i + 1
    static const char* const modes[] = {"Fingered", "High-Note Priority", "Low-Note Priority",
                                        "Full Legato"};
    if (index == kLegatoMode)
        for (int i = 0; i < 4; ++i)
            if (text == modes[i]) return static_cast<float>(i) / 3.0f;
    if (index == kDelaySync)
        for (int i = 0; i < kNumDelaySyncs; ++i)
            if (text == delaySyncLabel(i)) return (static_cast<float>(i) + 0.5f) / 24.99f;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // The whole text must parse and fall within 0..1, and the negated test also rejects NaN.
    if (text.empty() || *end != '\0' || !(v >= 0.0f && v <= 1.0f))
        throw ProgramListError(line, "value \"" + text + "\" of " + parameterInfo(index).m_szName +
                                         ": expected 0..1, on/off or a menu name");
    return v;
}

using Settings = std::vector<std::pair<int, float>>;

Settings parseSettings(const std::string& text, int line) {
    Settings settings;
    std::size_t start = 0;
    // Using <= processes the item after the last ';' as well, while empty items such as those from
    // ";;" are skipped.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string item = trim(text.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos)
            throw ProgramListError(line, "\"" + item + "\": expected Name=value");
        const int index = parameterIndex(trim(item.substr(0, eq)), line);
        // A parameter named twice is kept twice, in order, so the later value wins when the
        // settings are applied.
        settings.emplace_back(index, parseValue(index, trim(item.substr(eq + 1)), line));
    }
    return settings;
}

} // namespace

// Builds the bank through a one-voice engine. Each program line selects the next slot, applies the
// current group's settings and then its own, which override them. A '[' line replaces the group
// for every program that follows.
CProgramBank readProgramList(std::istream& in) {
    CQuillonEngine engine(1);
    Settings group;
    int program = 0;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        text = trim(text);
        if (text.empty() || text[0] == '#') continue;
        if (text[0] == '[') {
            const std::size_t close = text.find(']');
            if (close == std::string::npos) throw ProgramListError(line, "group without ']'");
            // Text between '[' and ']' is ignored, and only the settings after ']' count.
            group = parseSettings(text.substr(close + 1), line);
            continue;
        }
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos) throw ProgramListError(line, "expected \"Name: settings\"");
        const std::string name = trim(text.substr(0, colon));
        if (name.empty() || name.size() > 23)
            throw ProgramListError(line, "name \"" + name + "\": expected 1..23 characters");
        // This is checked before setProgram so the slot index stays in range.
        if (program >= kNumPrograms) throw ProgramListError(line, "more than 128 programs");
        engine.setProgram(program);
        for (const auto& [index, value] : group)
            engine.setParameter(index, value);
        for (const auto& [index, value] : parseSettings(text.substr(colon + 1), line))
            engine.setParameter(index, value);
        engine.setProgramName(name);
        ++program;
    }
    // Fewer programs than kNumPrograms is an error too.
    if (program != kNumPrograms)
        throw std::runtime_error("the list holds " + std::to_string(program) +
                                 " programs; expected 128");

    return engine.bank();
}

} // namespace quillon

#pragma once
// A minimal VST 2 host for tests: copies the built plug-in into a fresh folder (so its presets and
// MIDI folders are the test's own), loads it with dlopen, finds `main` with dlsym and drives it
// through the effect's dispatcher and render functions only.
#include "vst2/abi.h"

#include <array>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quillon::test {

class CTestHost {
public:
    // prepare runs on the fresh folder before the library is loaded (to place a default bank or
    // a MIDI map). hostVersion is the answer to audioMasterVersion.
    explicit CTestHost(const std::function<void(const std::filesystem::path&)>& prepare = {},
                       std::intptr_t hostVersion = 2400);
    ~CTestHost();
    CTestHost(const CTestHost&) = delete;
    CTestHost& operator=(const CTestHost&) = delete;

    vst2::AEffect* effect() const noexcept { return m_effect; }
    const std::filesystem::path& folder() const noexcept { return m_folder; }
    std::filesystem::path presetsFolder() const { return m_folder / "Velmont Quillon II/Presets"; }
    std::filesystem::path midiFolder() const { return m_folder / "Velmont Quillon II/MIDI"; }

    std::intptr_t call(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    std::string text(std::int32_t opcode, std::int32_t index = 0);
    // Sends short MIDI messages (status, data1, data2, delta frames) with effProcessEvents.
    void sendMidi(const std::vector<std::array<int, 4>>& messages);
    // Renders n frames with processReplacing into left and right.
    void render(std::vector<float>& left, std::vector<float>& right, int n);
    // The bank chunk as a copy of its bytes.
    std::vector<std::uint8_t> bankChunk();
    // What the plug-in writes to standard error while fn runs (its default message boxes).
    static std::string captureStderr(const std::function<void()>& fn);

    // Calls the plug-in made to this host.
    std::vector<std::pair<int, float>> m_automated; // audioMasterAutomate (index, value)
    int m_nWantMidi = 0;
    int m_nGetTime = 0;
    std::intptr_t m_nGetTimeFilter = 0;
    vst2::VstTimeInfo* m_pTimeInfo = nullptr; // answer to audioMasterGetTime

    // Loads the library and calls main with a given host callback result for audioMasterVersion;
    // returns the effect (or null) and leaves the library loaded until the host is destroyed.
    static std::intptr_t callback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                                  std::intptr_t value, void* ptr, float opt);

private:
    std::filesystem::path m_folder;
    void* m_library = nullptr;
    vst2::AEffect* m_effect = nullptr;
    std::intptr_t m_nHostVersion;
};

} // namespace quillon::test

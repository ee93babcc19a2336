#pragma once
// The instrument as a VST 2 plug-in: a thin translation of the host's opcodes into calls of the
// format-free instrument (synth/instrument), plus the editor the host opens.
#include "quillon_instrument/instrument.h"
#include "vst2/abi.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quillon {

static_assert(kUniqueId == vst2::fourCharacters("kQw2"));
inline constexpr int kNumOutputs = 2;

// effVendorSpecific indices of the program menu's file actions.
inline constexpr std::int32_t kVendorLoadBank = 30000;
inline constexpr std::int32_t kVendorSaveBank = 30001;
inline constexpr std::int32_t kVendorLoadProgram = 30002;
inline constexpr std::int32_t kVendorSaveProgram = 30003;
// effVendorSpecific index "PreS": opt holds the editor's scale (pixels per panel unit).
inline constexpr std::int32_t kVendorScaleFactor = vst2::fourCharacters("PreS");

class CQuillonPlugin final : private IInstrumentHost {
public:
    // moduleFolder: the folder of the plug-in's own library; presets and MIDI maps live below it.
    // Makes the instrument and, if a factory is installed, the editor.
    CQuillonPlugin(vst2::audioMasterCallback host, std::filesystem::path moduleFolder,
                   std::uint32_t seed = CQuillonEngine::timeSeed());
    ~CQuillonPlugin() override;
    CQuillonPlugin(const CQuillonPlugin&) = delete;
    CQuillonPlugin& operator=(const CQuillonPlugin&) = delete;

    vst2::AEffect* effect() noexcept { return &m_effect; }
    static CQuillonPlugin* from(vst2::AEffect* effect) noexcept {
        return static_cast<CQuillonPlugin*>(effect->object);
    }

    std::intptr_t dispatcher(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                             void* ptr, float opt);
    void processReplacing(float** inputs, float** outputs, std::int32_t frames) noexcept;
    void process(float** inputs, float** outputs, std::int32_t frames) noexcept;

    CQuillonInstrument& instrument() noexcept { return m_instrument; }
    IQuillonEditor* editor() noexcept { return m_editor.get(); }

    // The instrument's parts, as the plug-in's users and tests reach them.
    CQuillonEngine& engine() noexcept { return m_instrument.engine(); }
    CMidiLearnMap& midiLearn() noexcept { return m_instrument.midiLearn(); }
    const std::filesystem::path& presetsFolder() const noexcept {
        return m_instrument.presetsFolder();
    }
    const std::filesystem::path& midiFolder() const noexcept { return m_instrument.midiFolder(); }
    std::int32_t getChunk(void** data, bool program) {
        return m_instrument.getChunk(data, program);
    }
    std::int32_t setChunk(const void* data, std::size_t size, bool program) {
        return m_instrument.setChunk(data, size, program);
    }
    bool saveProgramFile(const std::string& path) { return m_instrument.saveProgramFile(path); }
    bool loadProgramFile(const std::string& path) { return m_instrument.loadProgramFile(path); }
    bool saveBankFile(const std::string& path) { return m_instrument.saveBankFile(path); }
    bool loadBankFile(const std::string& path) { return m_instrument.loadBankFile(path); }
    const std::string& lastSaveError() const noexcept { return m_instrument.lastSaveError(); }
    bool applyProgramFile(std::span<const std::uint8_t> bytes) {
        return m_instrument.applyProgramFile(bytes);
    }
    bool applyBankFile(std::span<const std::uint8_t> bytes) {
        return m_instrument.applyBankFile(bytes);
    }
    std::vector<std::uint8_t> programFileBytes() const { return m_instrument.programFileBytes(); }
    std::vector<std::uint8_t> bankFileBytes() const { return m_instrument.bankFileBytes(); }
    void runProgramAction(int action) { m_instrument.runProgramAction(action); }
    std::filesystem::path lastFileFolder() const { return m_instrument.lastFileFolder(); }

private:
    void automate(int index, float value) override;
    void beginEdit(int index) override;
    void endEdit(int index) override;
    std::intptr_t callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt) const;
    // The host's tempo for the synced delay, asked for each block.
    void pullHostTempo() noexcept;

    vst2::AEffect m_effect{};
    vst2::audioMasterCallback m_host;
    CQuillonInstrument m_instrument;
    std::unique_ptr<IQuillonEditor> m_editor;
    vst2::ERect m_rect{};
    std::int32_t m_nBlockSize = 1024;
};

} // namespace quillon

#pragma once
// The instrument as a VST 2 plug-in: a thin translation of the host's opcodes into engine calls,
// plus the state chunks, program and bank files, the MIDI-learn map and the editor hooks.
#include "platform/spsc_ring.h"
#include "quillon/engine.h"
#include "quillon_plugin/midi_learn.h"
#include "vst2/abi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr const char* kEffectName = "Quillon II";
inline constexpr const char* kVendorString = "Velmont Software";
inline constexpr const char* kProductString = "Quillon II";
inline constexpr std::int32_t kVendorVersion = 1;
// Unique id and fxID "kQw2".
inline constexpr std::int32_t kUniqueId = vst2::fourCharacters("kQw2");
inline constexpr int kNumOutputs = 2;

inline constexpr std::size_t kProgramChunkSize = sizeof(CProgramRecord); // 444
inline constexpr std::size_t kBankSize = sizeof(CProgramBank);           // 56,832
inline constexpr std::size_t kChunkBufferSize = 57288;                   // compression buffer
inline constexpr std::size_t kProgramFileSize = 504;                     // 60 + 444
inline constexpr std::size_t kBankHeaderSize = 160;
inline constexpr std::size_t kBankFileReadLimit = 64512;

// effVendorSpecific indices of the program menu's file actions.
inline constexpr std::int32_t kVendorLoadBank = 30000;
inline constexpr std::int32_t kVendorSaveBank = 30001;
inline constexpr std::int32_t kVendorLoadProgram = 30002;
inline constexpr std::int32_t kVendorSaveProgram = 30003;

// Program menu actions (their positions in the editor's "Program" menu).
enum ProgramAction : int {
    kActionLoadBank = 0,
    kActionSaveBank = 1,
    kActionLoadProgram = 3,
    kActionSaveProgram = 4,
};

// What the editor offers the plug-in. The editor is created with the plug-in and owned by it; its
// window exists only between open and close. parameterChanged comes from whatever thread set the
// parameter (the audio thread for MIDI-learn changes) and must not block.
class IQuillonEditor {
public:
    virtual ~IQuillonEditor() = default;
    virtual vst2::ERect* getRect() = 0;
    virtual bool open(void* parentWindow) = 0;
    virtual void close() = 0;
    virtual void idle() = 0;
    // (index, value) of every setParameter, and (kProgramChangedIndex, program) after setProgram.
    virtual void parameterChanged(int index, float value) = 0;
    // Runs a program menu action (ProgramAction), file dialog included.
    virtual void programAction(int action) = 0;
    // A message for the user (caption over the text, and an OK button). Shown at once when the
    // editor is open, else when it next opens; the editor's thread shows it in its next idle.
    virtual void showMessage(const std::string& text, const std::string& caption) = 0;
};

class CQuillonPlugin;
// Makes the editor of a plug-in; installed by the editor library before the first `main` call.
using EditorFactory = std::unique_ptr<IQuillonEditor> (*)(CQuillonPlugin& plugin);
void setEditorFactory(EditorFactory factory) noexcept;

// Knob settings kept in the registry ("Last Knob Mode", "Knob Inertia").
struct CKnobSettings {
    bool m_bCircular = false; // only for exactly "Circular"
    bool m_bInertia = true;   // off only for exactly "OFF"
};
CKnobSettings readKnobSettings();
void writeKnobMode(bool circular);
void writeKnobInertia(bool on);

class CQuillonPlugin final : private IEditorListener, private IHostAutomation {
public:
    // moduleFolder: the folder of the plug-in's own library; presets and MIDI maps live below it.
    // Loads "default.fxb" and MIDI map 0, applies program 0 and makes the editor (if a factory is
    // installed).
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

    // --- Chunks ---
    // Hands out the current program (444 bytes) or the compressed bank; the data stays valid until
    // the next call. Returns the size, 0 if compression failed.
    std::int32_t getChunk(void** data, bool program);
    // Program: 444 bytes into the current program. Bank: decompressed and, when it is exactly
    // 56,832 bytes, the new bank; otherwise "Error Uncompressing Data" and 0. The current
    // program is applied afterwards either way (1 on success).
    std::int32_t setChunk(const void* data, std::size_t size, bool program);

    // --- Program (.fxp) and bank (.fxb) files ---
    bool saveProgramFile(const std::string& path);
    bool loadProgramFile(const std::string& path);
    bool saveBankFile(const std::string& path);
    // Why the last program or bank save failed (the system's text, such as "No space left on
    // device"); empty after a save that succeeded.
    const std::string& lastSaveError() const noexcept { return m_strSaveError; }
    bool loadBankFile(const std::string& path);
    // The readers behind the load operations, on the file's bytes (at most the first 504 or
    // 64,512 bytes are looked at).
    bool applyProgramFile(std::span<const std::uint8_t> bytes);
    bool applyBankFile(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> programFileBytes() const;
    // Empty when compression fails.
    std::vector<std::uint8_t> bankFileBytes();

    // Runs a program menu action with the file dialogs of platform/ui.
    void runProgramAction(int action);

    // --- Parts shared with the editor ---
    CQuillonEngine& engine() noexcept { return m_engine; }
    CMidiLearnMap& midiLearn() noexcept { return m_midiLearn; }
    IQuillonEditor* editor() noexcept { return m_editor.get(); }
    const std::filesystem::path& presetsFolder() const noexcept { return m_presetsFolder; }
    const std::filesystem::path& midiFolder() const noexcept { return m_midiFolder; }
    // Folder the file dialogs start in: the last one used, else the presets folder. The editor's
    // own dialogs and the host's file requests share it.
    std::filesystem::path lastFileFolder() const;
    void setLastFileFolder(std::filesystem::path folder) { m_lastFileFolder = std::move(folder); }
    // setParameter with the host told (audioMasterAutomate).
    void setParameterAutomated(int index, float value) {
        m_engine.setParameterAutomated(index, value);
    }
    // Tell the host that the user starts or ends a gesture on a parameter (a knob drag), so it
    // records the automation between the two as one edit.
    void beginEdit(int index) { callHost(vst2::audioMasterBeginEdit, index, 0, nullptr, 0.0f); }
    void endEdit(int index) { callHost(vst2::audioMasterEndEdit, index, 0, nullptr, 0.0f); }
    // A note from the editor's keyboard (status 0x90 or 0x80), played at the start of the next
    // block: the editor's thread must not touch the voice while the audio thread renders it.
    // The keyboard holds one key at a time, so a note-on is taken only while there is room for
    // it and the note-off that will end it: however many clicks arrive while no audio runs, an
    // accepted note is always ended. False when the note is not queued (the queue is full, or
    // the note-off belongs to a note-on that was refused).
    bool queueEditorNote(std::uint8_t status, std::uint8_t note, std::uint8_t velocity) noexcept;
    // Takes the oldest queued keyboard note instead of the next block: for an editor whose
    // plug-in object only mirrors the one that plays (the LV2 UI), which passes the note on.
    bool takeEditorNote(CMidiEvent& event) noexcept;

private:
    void parameterChanged(int index, float value) override;
    void automate(int index, float value) override;
    std::intptr_t callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt) const;
    bool applyBankChunk(const std::uint8_t* data, std::size_t size);
    // A message box: on standard error (the platform's prompt) and in the editor's panel.
    void tellUser(const std::string& text, const std::string& caption);
    std::size_t compressBank();
    void pullHostTempo() noexcept;
    void takeEditorNotes() noexcept;

    vst2::AEffect m_effect{};
    vst2::audioMasterCallback m_host;
    CQuillonEngine m_engine;
    CMidiLearnMap m_midiLearn;
    std::filesystem::path m_presetsFolder;
    std::filesystem::path m_midiFolder;
    std::filesystem::path m_lastFileFolder;
    std::string m_strSaveError;
    std::unique_ptr<IQuillonEditor> m_editor;
    // Messages told before the editor was made (loading the default bank), handed to it then.
    std::vector<std::pair<std::string, std::string>> m_earlyMessages;
    // Keyboard notes from the editor's thread to the audio thread, with the count of notes
    // written (editor's thread) and taken (audio thread), so the writer knows the free room.
    static constexpr std::size_t kEditorNoteQueue = 256;
    platform::SpscRing<CMidiEvent, kEditorNoteQueue> m_editorNotes;
    std::size_t m_nEditorNotesQueued = 0;
    std::atomic<std::size_t> m_nEditorNotesTaken{0};
    int m_nEditorNoteRefused = -1; // a refused note-on whose note-off is to be skipped
    std::int32_t m_nBlockSize = 1024;
    // Compressed bank handed out by getChunk, and the work buffer of setChunk.
    std::vector<std::uint8_t> m_chunkBuffer;
    std::vector<std::uint8_t> m_workBuffer;
    std::string m_outputLabel;
};

// path with ext (".fxb") appended unless it already ends in it, in any case ("BANK.FXB").
std::string withFileExtension(std::string path, std::string_view ext);

// Path of the folder that holds the library containing this code.
std::filesystem::path moduleFolder();

// The folder the plug-in keeps its presets and MIDI maps below: its own
// folder in a build or a user's writable plug-in folder; for an installed or
// read-only plug-in the user's data folder ($XDG_DATA_HOME), seeded with the
// shipped default bank.
std::filesystem::path filesFolder();

} // namespace quillon

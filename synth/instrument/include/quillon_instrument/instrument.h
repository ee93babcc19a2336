#pragma once
// The instrument with no plug-in format around it: the engine, the bank and its chunk bytes,
// program and bank files, the MIDI-learn map, the editor's note queue and the tempo input. The
// VST 2 plug-in and the LV2 plug-in are translations of their host's calls into these.
#include "platform/spsc_ring.h"
#include "quillon/engine.h"
#include "quillon_instrument/instrument_interface.h"
#include "quillon_instrument/midi_learn.h"
#include "quillon_instrument/program_files.h"
#include "quillon_instrument/settings.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillon {

// What the instrument asks of the format around it.
class IInstrumentHost {
public:
    virtual ~IInstrumentHost() = default;
    // A parameter was set with the host to be told (MIDI learn, the editor's controls).
    virtual void automate(int index, float value) = 0;
    // The user starts or ends a gesture on a parameter (a knob drag).
    virtual void beginEdit(int /*index*/) {}
    virtual void endEdit(int /*index*/) {}
};

// The readout of a knob: what the parameter's value means in the engine now (Hz, semitones,
// cents, ms, dB) where it has a unit, else the value 0.00 to 1.00.
std::string knobReadout(int index, const CQuillonEngine& engine);

class CQuillonInstrument final : public IQuillonInstrument,
                                 private IEditorListener,
                                 private IHostAutomation,
                                 private IMidiLearnHook {
public:
    // folder: presets and MIDI maps live below it. Loads "default.fxb" and MIDI map 0 and
    // applies program 0.
    CQuillonInstrument(IInstrumentHost* host, const std::filesystem::path& folder,
                       std::uint32_t seed = CQuillonEngine::timeSeed());
    ~CQuillonInstrument() override;
    CQuillonInstrument(const CQuillonInstrument&) = delete;
    CQuillonInstrument& operator=(const CQuillonInstrument&) = delete;

    // The editor told of parameter changes and messages; null for none. Messages told before
    // an editor was attached (loading the default bank) are handed to the first one.
    void setEditor(IQuillonEditor* editor);

    CQuillonEngine& engine() noexcept { return m_engine; }
    const CQuillonEngine& engine() const noexcept { return m_engine; }
    const std::filesystem::path& presetsFolder() const noexcept { return m_presetsFolder; }
    const std::filesystem::path& midiFolder() const noexcept { return m_midiFolder; }

    // --- Rendering (the host's audio thread) ---
    // A rate that is not a positive number is ignored.
    void setSampleRate(float rate);
    // The host's tempo in beats per minute for the synced delay; 0 when the host gives none.
    void setHostTempo(double bpm) noexcept { m_engine.setHostTempo(bpm); }
    // Plays the editor's keyboard notes, then renders frames into left and right (added to
    // what they hold when accumulate).
    void render(float* left, float* right, int frames, bool accumulate) noexcept;
    // Writes the MIDI-learn map when an assignment on the audio thread changed it.
    void flushMidiLearn() { m_midiLearn.flushIfChanged(); }

    // --- Chunks ---
    // Hands out the current program (444 bytes) or the compressed bank; the data stays valid
    // until the next call. Returns the size, 0 if compression failed.
    std::int32_t getChunk(void** data, bool program);
    // Program: 444 bytes into the current program. Bank: decompressed and, when it is exactly
    // 56,832 bytes, the new bank; otherwise "Error Uncompressing Data" and 0. The current
    // program is applied afterwards either way (1 on success).
    std::int32_t setChunk(const void* data, std::size_t size, bool program);

    // --- Files ---
    bool applyProgramFile(std::span<const std::uint8_t> bytes);
    bool applyBankFile(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> programFileBytes() const;
    // Empty when compression fails.
    std::vector<std::uint8_t> bankFileBytes() const;

    // --- IQuillonInstrument ---
    float getParameter(int index) const override { return m_engine.getParameter(index); }
    void setParameter(int index, float value) override { m_engine.setParameter(index, value); }
    void setParameterAutomated(int index, float value) override {
        m_engine.setParameterAutomated(index, value);
    }
    void beginEdit(int index) override;
    void endEdit(int index) override;
    std::string parameterReadout(int index) const override { return knobReadout(index, m_engine); }
    int getProgram() const override { return m_engine.getProgram(); }
    // Programs outside 0..127 are ignored.
    void setProgram(int program) override;
    std::string getProgramName() const override { return m_engine.getProgramName(); }
    std::optional<std::string> getProgramNameIndexed(int program) const override {
        return m_engine.getProgramNameIndexed(program);
    }
    void setProgramName(std::string_view name) override { m_engine.setProgramName(name); }
    bool saveProgramFile(const std::string& path) override;
    bool loadProgramFile(const std::string& path) override;
    bool saveBankFile(const std::string& path) override;
    bool loadBankFile(const std::string& path) override;
    const std::string& lastSaveError() const override { return m_strSaveError; }
    std::filesystem::path lastFileFolder() const override;
    void setLastFileFolder(std::filesystem::path folder) override {
        m_lastFileFolder = std::move(folder);
    }
    void runProgramAction(int action) override;
    CMidiLearnMap& midiLearn() override { return m_midiLearn; }
    // The keyboard holds one key at a time, so a note-on is taken only while there is room for
    // it and the note-off that will end it: however many clicks arrive while no audio runs, an
    // accepted note is always ended. False when the note is not queued (the queue is full, or
    // the note-off belongs to a note-on that was refused).
    bool queueEditorNote(std::uint8_t status, std::uint8_t note,
                         std::uint8_t velocity) noexcept override;

private:
    void parameterChanged(int index, float value) override;
    void automate(int index, float value) override;
    void sourceArrived(int source, float value, CQuillonEngine& engine) noexcept override;
    // A message box: on standard error (the platform's prompt) and in the editor's panel.
    void tellUser(const std::string& text, const std::string& caption);
    bool applyBankChunk(const std::uint8_t* data, std::size_t size);
    void takeEditorNotes() noexcept;

    IInstrumentHost* m_host;
    CQuillonEngine m_engine;
    CMidiLearnMap m_midiLearn;
    std::filesystem::path m_presetsFolder;
    std::filesystem::path m_midiFolder;
    std::filesystem::path m_lastFileFolder;
    std::string m_strSaveError;
    IQuillonEditor* m_editor = nullptr;
    // Messages told before an editor was attached (loading the default bank).
    std::vector<std::pair<std::string, std::string>> m_earlyMessages;
    // Keyboard notes from the editor's thread to the audio thread, with the count of notes
    // written (editor's thread) and taken (audio thread), so the writer knows the free room.
    static constexpr std::size_t kEditorNoteQueue = 256;
    platform::SpscRing<CMidiEvent, kEditorNoteQueue> m_editorNotes;
    std::size_t m_nEditorNotesQueued = 0;
    std::atomic<std::size_t> m_nEditorNotesTaken{0};
    int m_nEditorNoteRefused = -1; // a refused note-on whose note-off is to be skipped
    // Compressed bank handed out by getChunk.
    std::vector<std::uint8_t> m_chunkBuffer;
};

} // namespace quillon

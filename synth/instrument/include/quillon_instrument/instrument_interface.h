#pragma once
// What the editor knows of the instrument, and what the instrument's owner knows of the editor.
// The panel works through IQuillonInstrument only: in a plug-in the instrument itself answers;
// in the LV2 UI a stand-in answers from the control ports and the plug-in's messages.
#include "quillon_instrument/midi_learn.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Program menu actions (their positions in the editor's "Program" menu).
enum ProgramAction : int {
    kActionLoadBank = 0,
    kActionSaveBank = 1,
    kActionLoadProgram = 3,
    kActionSaveProgram = 4,
};

class IQuillonInstrument {
public:
    virtual ~IQuillonInstrument() = default;

    // --- Parameters (normalised 0..1) ---
    virtual float getParameter(int index) const = 0;
    // Set without the host being told (the settings menu's choices).
    virtual void setParameter(int index, float value) = 0;
    // Set with the host told, so it records the automation.
    virtual void setParameterAutomated(int index, float value) = 0;
    // A gesture on a parameter (a knob drag) starts or ends.
    virtual void beginEdit(int index) = 0;
    virtual void endEdit(int index) = 0;
    // What the parameter's value means in the instrument's own terms (a knob's readout).
    virtual std::string parameterReadout(int index) const = 0;

    // --- Programs ---
    virtual int getProgram() const = 0;
    virtual void setProgram(int program) = 0;
    virtual std::string getProgramName() const = 0;
    virtual std::optional<std::string> getProgramNameIndexed(int program) const = 0;
    virtual void setProgramName(std::string_view name) = 0;

    // --- Program (.fxp) and bank (.fxb) files ---
    virtual bool saveProgramFile(const std::string& path) = 0;
    virtual bool loadProgramFile(const std::string& path) = 0;
    virtual bool saveBankFile(const std::string& path) = 0;
    virtual bool loadBankFile(const std::string& path) = 0;
    // Why the last save failed (the system's text); empty after a save that succeeded.
    virtual const std::string& lastSaveError() const = 0;
    // Folder the file dialogs start in: the last one used, else the presets folder.
    virtual std::filesystem::path lastFileFolder() const = 0;
    virtual void setLastFileFolder(std::filesystem::path folder) = 0;
    // Runs a program menu action with the file dialogs of platform/ui (no editor window open).
    virtual void runProgramAction(int action) = 0;

    // --- MIDI learn and the keyboard ---
    virtual CMidiLearnMap& midiLearn() = 0;
    // A note from the editor's keyboard (status 0x90 or 0x80), played at the start of the next
    // block; false when it is not queued.
    virtual bool queueEditorNote(std::uint8_t status, std::uint8_t note,
                                 std::uint8_t velocity) noexcept = 0;
};

// The editor as its owner drives it. Its window exists only between open and close.
// parameterChanged comes from whatever thread set the parameter (the audio thread for
// MIDI-learn changes) and must not block.
class IQuillonEditor {
public:
    virtual ~IQuillonEditor() = default;
    // The window's size in pixels.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Pixels per panel unit, as the host knows the screen (2 for a screen of twice the usual
    // density); before the window opens.
    virtual void setScaleFactor(double scale) = 0;
    virtual bool open(void* parentWindow) = 0;
    virtual void close() = 0;
    virtual void idle() = 0;
    // (index, value) of every setParameter, and (kProgramChangedIndex, program) after setProgram.
    virtual void parameterChanged(int index, float value) = 0;
    // Runs a program menu action (ProgramAction), file dialog included.
    virtual void programAction(int action) = 0;
    // A message for the user (caption over the text, and an OK button), shown in the editor's
    // next idle while it is open, else when it next opens.
    virtual void showMessage(const std::string& text, const std::string& caption) = 0;
    // Gives the keyboard to the program box, as a click on it does, for a host whose user
    // reaches the editor by keys; false when the editor has no window.
    virtual bool takeKeyboard() { return false; }
};

// A program menu action with the file dialogs of platform/ui: the file is chosen, its extension
// added, the folder remembered and the instrument's file operation run.
void runProgramActionDialog(IQuillonInstrument& instrument, int action);

// Makes the editor of an instrument; installed by the editor library before the first plug-in
// is made.
using EditorFactory = std::unique_ptr<IQuillonEditor> (*)(IQuillonInstrument& instrument);
void setEditorFactory(EditorFactory factory) noexcept;
EditorFactory editorFactory() noexcept;

} // namespace quillon

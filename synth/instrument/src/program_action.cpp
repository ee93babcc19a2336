/*
 * Runs the file dialog for loading or saving one program (.fxp) or a whole bank (.fxb), and
 * ignores any other action. The dialog opens in the instrument's remembered folder. The chosen
 * path gets the extension if it lacks one, its folder becomes the remembered folder, and the
 * matching instrument load or save call runs.
 */
#include "quillon_instrument/instrument_interface.h"
#include "quillon_instrument/program_files.h"

#include "platform/ui.h"

namespace quillon {

void runProgramActionDialog(IQuillonInstrument& instrument, int action) {
    const bool bank = action == kActionLoadBank || action == kActionSaveBank;
    const bool load = action == kActionLoadBank || action == kActionLoadProgram;
    if (!bank && action != kActionLoadProgram && action != kActionSaveProgram) return;
    const std::string filter = bank   ? "Program Bank (*.fxb)|*.fxb||"
                               : load ? "Programs (*.fxp)|*.fxp||"
                                      : "Program (*.fxp)|*.fxp||";
    const std::string ext = bank ? "fxb" : "fxp";
    std::string initial = instrument.lastFileFolder().string();
    // An empty folder stays empty rather than becoming "/".
    if (!initial.empty() && initial.back() != '/') initial += '/';
    platform::UserInterface& ui = platform::Ui();
    const std::optional<std::string> chosen =
        load ? ui.GetOpenFileName(filter, initial, ext) : ui.GetSaveFileName(filter, initial, ext);
    // Cancelling, or an empty choice, leaves the remembered folder as it was.
    if (!chosen || chosen->empty()) return;
    const std::string path = withFileExtension(*chosen, "." + ext);
    instrument.setLastFileFolder(std::filesystem::path(path).parent_path());
    // A failed save tells the user why; a failed load changes nothing.
    if (bank)
        load ? instrument.loadBankFile(path) : instrument.saveBankFile(path);
    else
        load ? instrument.loadProgramFile(path) : instrument.saveProgramFile(path);
}

} // namespace quillon

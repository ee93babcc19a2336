// Reads arbitrary bytes as a trajectory file (".trj") with both readers, the
// placement dialog's and the demo's, and as a drawn-path preset value.
#include <cstdint>
#include <string>

#include "Trajectory.h"
#include "brennor/audio_filter_image_dlg.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = fuzz::WriteInput(data, size, "input.trj");
    CAudioFilterImageDlg::ReadTrajectory(file);
    ReadTrajectory(file);
    CAudioFilterImageDlg::ParseDrawPoints(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

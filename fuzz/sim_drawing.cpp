// The simulated Vectorworks' drawing file reader. Any text either opens as a
// drawing or is refused with a DrawingFileError; a drawing that opened, saved
// and opened again, saves to the same file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_checks.h"
#include "sim/sim_drawing_file.h"
#include "sim/sim_vectorworks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(RGSyncFuzz::AsText(data, size));
    VWSim::SimVectorworks host;
    std::string saved;
    try {
        host.OpenDrawingText(text);
        saved = host.DrawingText();
    } catch (const VWSim::DrawingFileError&) {
        return 0;
    }
    VWSim::SimVectorworks again;
    try {
        again.OpenDrawingText(saved);
    } catch (const VWSim::DrawingFileError& e) {
        RGSyncFuzz::Fail(e.what(), saved);
    }
    RGSyncFuzz::Check(again.DrawingText() == saved, "a saved drawing reopens as the same file", saved);
    return 0;
}

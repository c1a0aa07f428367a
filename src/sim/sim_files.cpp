/*
 * Works in three stages, writing, closing and renaming, and turns a failure of any of them into a
 * HostError that names the target path, which only the last stage touches.
 */
#include "sim/sim_files.h"

#include <filesystem>
#include <fstream>

#include "sdk/host_types.h"

namespace VWSim {

void ReplaceFileContents(const std::string& path, const std::string& text, const std::string& what) {
    const std::string temporary = path + ".tmp";
    std::error_code ignored;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw VWSdk::HostError(what + " " + path + " could not be written (cannot create " + temporary +
                                   ").");
        out << text << '\n';
        // Closing writes what is still buffered: only then is a full disk known.
        out.close();
        if (!out) {
            // This overload reports through an error code instead of throwing, so a failed cleanup
            // cannot replace the write error raised next.
            std::filesystem::remove(temporary, ignored);
            throw VWSdk::HostError(what + " " + path + " could not be written.");
        }
    }
    std::error_code error;
    // The temporary name only adds a suffix, so both names share a folder.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        throw VWSdk::HostError(what + " " + path + " could not be replaced: " + error.message() + ".");
    }
}

}  // namespace VWSim

#pragma once

// Files of the simulated Vectorworks: drawings and the saved settings are
// replaced whole, never rewritten in place.

#include <string>

namespace VWSim {

// Writes `text` and a final line feed to a temporary file beside `path`, then
// renames it over `path`, so that a failed write (a full disk, a missing
// folder) leaves the previous file as it was. Raises HostError naming `what`
// ("The drawing file", "The settings file") and the reason.
void ReplaceFileContents(const std::string& path, const std::string& text, const std::string& what);

}  // namespace VWSim

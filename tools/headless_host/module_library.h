#pragma once

// The system's loader, as the application uses it for a plug-in module:
// dlopen/dlsym/dlclose on Linux and macOS, LoadLibraryW/GetProcAddress/
// FreeLibrary on Windows.

#include <string>

namespace RGSyncHeadless {

// Opens the library at `path` (UTF-8) with every symbol bound now. Returns
// nullptr and sets `reason` when it cannot.
void* OpenModuleLibrary(const std::string& path, std::string& reason);

// The address of an exported function; nullptr when there is none.
void* FindModuleSymbol(void* library, const char* name);

// Closes the library (its static destructors run when it is unloaded).
void CloseModuleLibrary(void* library);

}  // namespace RGSyncHeadless

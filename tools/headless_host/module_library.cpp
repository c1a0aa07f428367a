/*
 * Wraps the platform's dynamic loader behind untyped handles, with one set of the same three
 * functions compiled per platform. A handle from OpenModuleLibrary goes to FindModuleSymbol and
 * last to CloseModuleLibrary, after which addresses found through it must not be used.
 */
#include "headless_host/module_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace RGSyncHeadless {

#if defined(_WIN32)

namespace {

std::wstring WidePath(const std::string& path) {
    // With a null buffer this call only measures: it returns the number of UTF-16 units needed, or
    // 0 for malformed UTF-8, which becomes an empty result.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        wide.data(), length);
    return wide;
}

}  // namespace

void* OpenModuleLibrary(const std::string& path, std::string& reason) {
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        reason = "the path is not valid UTF-8";
        return nullptr;
    }
    HMODULE library = LoadLibraryW(wide.c_str());
    if (library == nullptr) reason = "system error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* FindModuleSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseModuleLibrary(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

#else

void* OpenModuleLibrary(const std::string& path, std::string& reason) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears the pending error as it returns it, so it is called once and the pointer
        // kept.
        const char* text = dlerror();
        reason = text != nullptr ? text : "unknown";
    }
    return library;
}

void* FindModuleSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void CloseModuleLibrary(void* library) {
    dlclose(library);
}

#endif

}  // namespace RGSyncHeadless

/*
 * Does the library loading with the Win32 module calls, passing an HMODULE through the interface
 * as a plain pointer; both file lookups end in FileOf.
 */
#include <windows.h>

#include "board/profile/shared_library.h"

namespace board {

void* OpenSharedLibrary(const std::string& path, std::string* error) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr && error != nullptr)
        *error = path + ": cannot load (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(library);
}

void* SharedLibrarySymbol(void* library, const std::string& name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

void CloseSharedLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

namespace {
std::string FileOf(HMODULE module) {
    char path[MAX_PATH];
    // A path that is too long is cut and the buffer size returned, so that value counts as
    // failure.
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    return n == 0 || n == sizeof path ? std::string() : std::string(path, n);
}
}  // namespace

// A null module stands for the program's own executable.
std::string ProgramFile() { return FileOf(nullptr); }

std::string ModuleFileOf(const void* address) {
    HMODULE module = nullptr;
    // With these flags the second argument is an address inside the module, not a name, and no
    // reference is taken, so no FreeLibrary has to follow.
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module)) {
        return {};
    }
    return FileOf(module);
}

}  // namespace board

/*
 * Loads libraries through the dlopen family and finds the files that running code came from.
 */
#include <dlfcn.h>
#include <unistd.h>

#include "board/profile/shared_library.h"

namespace board {

void* OpenSharedLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the symbols away from libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) *error = dlerror();
    return library;
}

void* SharedLibrarySymbol(void* library, const std::string& name) {
    return dlsym(library, name.c_str());
}

void CloseSharedLibrary(void* library) { dlclose(library); }

std::string ProgramFile() {
    char self[4096];
    // readlink adds no terminator and cuts silently, so a result that fills the buffer counts as
    // unknown.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    return n > 0 && static_cast<size_t>(n) < sizeof self ? std::string(self, static_cast<size_t>(n))
                                                         : std::string();
}

std::string ModuleFileOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

}  // namespace board

#pragma once
// Loading a driver built as a shared library of the host platform, and finding the file a
// piece of code was loaded from. One form per platform (shared_library_posix.cpp,
// shared_library_windows.cpp), chosen by the build.
#include <string>

namespace board {

// The library's handle, or null with the platform's reason in `error`.
void* OpenSharedLibrary(const std::string& path, std::string* error);
void* SharedLibrarySymbol(void* library, const std::string& name);
void CloseSharedLibrary(void* library);

// The running program's file; empty when the platform cannot tell.
std::string ProgramFile();

// The file of the module that holds `address` (this library, or the program it is linked
// into); empty when the platform cannot tell.
std::string ModuleFileOf(const void* address);

}  // namespace board

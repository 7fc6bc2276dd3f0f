#pragma once
// The stand-ins as a Windows image imports them: the hwax, kernel32 and plimo functions of the
// board model under the platform's calling convention (the Microsoft x64 convention on x86-64,
// stdcall on ia32), for a PE image loaded into this process with pe::LoadedImage.
#include <string>

namespace board {

// The address of library!function for a PE image, or null when the board has no such import.
void* ResolvePeImport(const std::string& library, const std::string& function);

}  // namespace board

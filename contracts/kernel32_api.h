#pragma once
// The few kernel32 functions the deliverables import. Our own declarations of the Windows
// calls, written from what the deliverables expect of them.
#include <cstdint>

#if defined(_WIN32)
#define WINAPI_CALL __stdcall
#else
#define WINAPI_CALL
#endif

extern "C" {

using FarProc = void (*)();
using ModuleHandle = void*;

void WINAPI_CALL OutputDebugStringA(const char* text);
void WINAPI_CALL Sleep(uint32_t milliseconds);
uint32_t WINAPI_CALL GetTickCount();
ModuleHandle WINAPI_CALL LoadLibraryA(const char* name);
FarProc WINAPI_CALL GetProcAddress(ModuleHandle module, const char* name);

// GetSystemFirmwareTable is looked up at run time through GetProcAddress, never imported.
using GetSystemFirmwareTableFn = uint32_t(WINAPI_CALL*)(uint32_t provider, uint32_t tableId,
                                                        void* buffer, uint32_t bufferSize);
}

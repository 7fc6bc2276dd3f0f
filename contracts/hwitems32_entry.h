#pragma once
// What a host sees of libhwitems32.so. Exports (C linkage, undecorated):
//   DllMain  the load handler, called by the host right after loading with reason 1
//            (process attach); it creates and registers every item and always returns 1.
//            Other reasons do nothing.
//   main, mainA, mainW  four 32-bit arguments each; do nothing useful, kept for the host.
// Items are reached only through the callbacks handed to plimo's Register during the load.
#include <cstdint>

#include "contracts/kernel32_api.h"

inline constexpr char kItemsLoadHandlerName[] = "DllMain";
inline constexpr uint32_t kDllProcessAttach = 1;

using ItemsLoadHandler = int(WINAPI_CALL*)(void* module, uint32_t reason, void* reserved);

// The Windows image exports what its .def file lists; the shared object what is visible.
#if defined(_WIN32)
#define HWITEMS32_EXPORT
#else
#define HWITEMS32_EXPORT __attribute__((visibility("default")))
#endif

extern "C" HWITEMS32_EXPORT int WINAPI_CALL DllMain(void* module, uint32_t reason, void* reserved);

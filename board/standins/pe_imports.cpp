#include "board/standins/pe_imports.h"

#include <strings.h>

#include <array>
#include <cstring>
#include <utility>

#include "board/standins/plimo/plimo_host.h"
#include "contracts/hwax_api.h"
#include "contracts/kernel32_api.h"

#if defined(__x86_64__)
#define PE_CALL __attribute__((ms_abi))
#else
#define PE_CALL __attribute__((stdcall))
#endif

namespace board {

namespace {

uint32_t PE_CALL PeGetPortVal(uint32_t port, uint32_t* result, uint32_t size) {
    return GetPortVal(port, result, size);
}
uint32_t PE_CALL PeSetPortVal(uint32_t port, uint32_t value, uint32_t size) {
    return SetPortVal(port, value, size);
}
// A struct passed by value depends heavily on the convention: Microsoft x64 passes larger ones
// through a hidden pointer, while System V uses registers or a stack copy.
uint32_t PE_CALL PeSetPortValReg(uint32_t port, uint32_t value, uint32_t size,
                                 HwaxRegisterBlock registers) {
    return SetPortValReg(port, value, size, registers);
}
void* PE_CALL PeMapPhysToLin(HwaxPhysAddr physical, uint32_t length, HwaxHandle* handle) {
    return MapPhysToLin(physical, length, handle);
}
uint32_t PE_CALL PeUnmapPhysicalMemory(HwaxHandle handle, void* mapped) {
    return UnmapPhysicalMemory(handle, mapped);
}
HwaxPhysAddr PE_CALL PeAllocatePhysMemory(uint32_t length, HwaxHandle* handle) {
    return AllocatePhysMemory(length, handle);
}
void PE_CALL PeFreePhysMemory(HwaxHandle handle) { FreePhysMemory(handle); }
uint32_t PE_CALL PeSeg32Callback(uint32_t entry, HwaxSeg32Block block) {
    return SEG32_CALLBACK(entry, block);
}
uint32_t PE_CALL PeReadMsr(uint32_t index, uint64_t* value) { return HWAX_ReadMSR(index, value); }
uint32_t PE_CALL PeWriteMsr(uint32_t index, const uint64_t* value) {
    return HWAX_WriteMSR(index, value);
}

void PE_CALL PeOutputDebugStringA(const char* text) { OutputDebugStringA(text); }
void PE_CALL PeSleep(uint32_t milliseconds) { Sleep(milliseconds); }
uint32_t PE_CALL PeGetTickCount() { return GetTickCount(); }
ModuleHandle PE_CALL PeLoadLibraryA(const char* name) { return LoadLibraryA(name); }

// GetSystemFirmwareTable as the board offers it, reached through GetProcAddress.
GetSystemFirmwareTableFn g_firmwareTable = nullptr;
// Its address is given out only by PeGetProcAddress, which sets g_firmwareTable first, so the
// pointer is non-null by the time an image can call this.
uint32_t PE_CALL PeGetSystemFirmwareTable(uint32_t provider, uint32_t tableId, void* buffer,
                                          uint32_t bufferSize) {
    return g_firmwareTable(provider, tableId, buffer, bufferSize);
}

// Functions handed out at run time are the platform-convention forms too.
void* PE_CALL PeGetProcAddress(ModuleHandle module, const char* name) {
    FarProc proc = GetProcAddress(module, name);
    if (proc == nullptr || name == nullptr) return nullptr;
    if (std::strcmp(name, "GetSystemFirmwareTable") == 0) {
        g_firmwareTable = reinterpret_cast<GetSystemFirmwareTableFn>(proc);
        return reinterpret_cast<void*>(&PeGetSystemFirmwareTable);
    }
    // A function without a wrapper is reported as absent, since its raw pointer might follow the
    // other convention.
    return nullptr;
}

// Register hands over callbacks of the platform's convention; the plimo stand-in keeps and
// calls plain C callbacks. Each registration gets its own three forwarders from a fixed set.
using PeItemCallback = void(PE_CALL*)(void* record);
// Each slot costs three compiled functions, 3072 in all, so raising the limit increases build time
// and code size.
constexpr size_t kMaxPeRegistrations = 1024;
struct PeRegistration {
    PeItemCallback info, get, set;
};
PeRegistration g_peRegistrations[kMaxPeRegistrations];
// Also the index of the next free slot. It only grows, so slots are not reused.
size_t g_peRegistrationCount = 0;

// The callbacks receive just a record and no context pointer, so the slot number has to be part of
// the function itself.
template <size_t I>
struct Forwarders {
    static void PLIMO_CALL Info(void* record) { g_peRegistrations[I].info(record); }
    static void PLIMO_CALL Get(void* record) { g_peRegistrations[I].get(record); }
    static void PLIMO_CALL Set(void* record) { g_peRegistrations[I].set(record); }
};

// Expands to one entry per index, so entry i holds the forwarders that read slot i.
template <size_t... I>
constexpr std::array<plimo::Registration, sizeof...(I)> MakeForwarders(std::index_sequence<I...>) {
    return {plimo::Registration{&Forwarders<I>::Info, &Forwarders<I>::Get, &Forwarders<I>::Set}...};
}
constexpr auto kForwarders = MakeForwarders(std::make_index_sequence<kMaxPeRegistrations>());

uint32_t PE_CALL PeRegister(PeItemCallback info, PeItemCallback get, PeItemCallback set) {
    // With all 1024 slots taken, the next registration gets 0 and never reaches Register.
    if (g_peRegistrationCount == kMaxPeRegistrations) return 0;
    const size_t i = g_peRegistrationCount++;
    // Filled before Register is called, so the forwarders already have their targets should one be
    // called during registration. The slot stays used whatever Register returns.
    g_peRegistrations[i] = {info, get, set};
    const plimo::Registration& f = kForwarders[i];
    return Register(f.info, f.get, f.set);
}

struct Import {
    const char* library;
    const char* function;
    void* address;
};

// The addresses are those of the wrappers; a new import needs both a wrapper and a row here.
const Import kImports[] = {
    {"hwax.dll", "GetPortVal", reinterpret_cast<void*>(&PeGetPortVal)},
    {"hwax.dll", "SetPortVal", reinterpret_cast<void*>(&PeSetPortVal)},
    {"hwax.dll", "SetPortValReg", reinterpret_cast<void*>(&PeSetPortValReg)},
    {"hwax.dll", "MapPhysToLin", reinterpret_cast<void*>(&PeMapPhysToLin)},
    {"hwax.dll", "UnmapPhysicalMemory", reinterpret_cast<void*>(&PeUnmapPhysicalMemory)},
    {"hwax.dll", "AllocatePhysMemory", reinterpret_cast<void*>(&PeAllocatePhysMemory)},
    {"hwax.dll", "FreePhysMemory", reinterpret_cast<void*>(&PeFreePhysMemory)},
    {"hwax.dll", "SEG32_CALLBACK", reinterpret_cast<void*>(&PeSeg32Callback)},
    {"hwax.dll", "HWAX_ReadMSR", reinterpret_cast<void*>(&PeReadMsr)},
    {"hwax.dll", "HWAX_WriteMSR", reinterpret_cast<void*>(&PeWriteMsr)},
    {"kernel32.dll", "OutputDebugStringA", reinterpret_cast<void*>(&PeOutputDebugStringA)},
    {"kernel32.dll", "Sleep", reinterpret_cast<void*>(&PeSleep)},
    {"kernel32.dll", "GetTickCount", reinterpret_cast<void*>(&PeGetTickCount)},
    {"kernel32.dll", "LoadLibraryA", reinterpret_cast<void*>(&PeLoadLibraryA)},
    {"kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&PeGetProcAddress)},
    {"plimo.dll", "Register", reinterpret_cast<void*>(&PeRegister)},
};

}  // namespace

void* ResolvePeImport(const std::string& library, const std::string& function) {
    for (const Import& i : kImports) {
        // Library names match in any case, as on Windows, but function names must match exactly:
        // "HWAX.DLL" is found, "getportval" is not.
        if (strcasecmp(library.c_str(), i.library) == 0 && function == i.function) return i.address;
    }
    return nullptr;
}

}  // namespace board

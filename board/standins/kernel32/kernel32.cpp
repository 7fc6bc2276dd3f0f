// The board model's kernel32 subset: debug output into the machine's trace, time on the
// virtual clock, and the firmware-table query the board offers through GetProcAddress.
#include <strings.h>

#include <cstring>

#include "board/machine/machine.h"
#include "contracts/kernel32_api.h"

#define KERNEL32_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The one module the board knows; its handle only has to be distinct and non-null.
char g_kernel32Module;

uint32_t WINAPI_CALL BoardGetSystemFirmwareTable(uint32_t provider, uint32_t tableId, void* buffer,
                                                 uint32_t bufferSize) {
    board::Machine* m = board::Machine::Current();
    return m ? m->System().GetSystemFirmwareTable(provider, tableId, buffer, bufferSize) : 0;
}

}  // namespace

KERNEL32_EXPORT void WINAPI_CALL OutputDebugStringA(const char* text) {
    if (board::Machine* m = board::Machine::Current()) m->DebugPrint(text ? text : "");
}

KERNEL32_EXPORT void WINAPI_CALL Sleep(uint32_t milliseconds) {
    if (board::Machine* m = board::Machine::Current()) m->Clock().Advance(milliseconds);
}

KERNEL32_EXPORT uint32_t WINAPI_CALL GetTickCount() {
    board::Machine* m = board::Machine::Current();
    return m ? m->Clock().ReadTickCount() : 0;
}

KERNEL32_EXPORT ModuleHandle WINAPI_CALL LoadLibraryA(const char* name) {
    if (name && strcasecmp(name, "kernel32.dll") == 0) return &g_kernel32Module;
    return nullptr;
}

KERNEL32_EXPORT FarProc WINAPI_CALL GetProcAddress(ModuleHandle module, const char* name) {
    if (module != &g_kernel32Module || !name) return nullptr;
    board::Machine* m = board::Machine::Current();
    if (std::strcmp(name, "GetSystemFirmwareTable") == 0 && m &&
        m->System().FirmwareTableFunctionOffered()) {
        GetSystemFirmwareTableFn fn = &BoardGetSystemFirmwareTable;
        return reinterpret_cast<FarProc>(fn);
    }
    return nullptr;
}

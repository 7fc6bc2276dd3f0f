/*
 * Page memory from VirtualAlloc, with combined access flags mapped to single Windows protection
 * constants.
 */
#include <windows.h>

#include "board/pe/page_memory.h"

namespace pe {

size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

uint8_t* AllocatePages(size_t size) {
    return static_cast<uint8_t*>(
        VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

// MEM_RELEASE requires size 0 and frees the whole allocation, so base must be the address
// AllocatePages returned.
void FreePages(uint8_t* base, size_t) { VirtualFree(base, 0, MEM_RELEASE); }

bool ProtectPages(uint8_t* base, size_t size, unsigned access) {
    // Windows has no write-only or execute-write-only pages: writable implies readable.
    DWORD p = PAGE_NOACCESS;
    const bool write = access & kPageWrite;
    if (access & kPageExecute) {
        p = write ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ;
    } else if (write) {
        p = PAGE_READWRITE;
    } else if (access & kPageRead) {
        p = PAGE_READONLY;
    }
    // VirtualProtect fails without a place for the old protection, even though it is not used
    // here.
    DWORD previous = 0;
    return VirtualProtect(base, size, p, &previous) != 0;
}

}  // namespace pe

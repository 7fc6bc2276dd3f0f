/*
 * Page memory from anonymous private mappings, with the access flags translated to PROT bits.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "board/pe/page_memory.h"

namespace pe {

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

uint8_t* AllocatePages(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is converted here.
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void FreePages(uint8_t* base, size_t size) { munmap(base, size); }

bool ProtectPages(uint8_t* base, size_t size, unsigned access) {
    // Flags add up: read plus execute gives PROT_READ | PROT_EXEC, and 0 stays PROT_NONE.
    int p = PROT_NONE;
    if (access & kPageRead) p |= PROT_READ;
    if (access & kPageWrite) p |= PROT_WRITE;
    if (access & kPageExecute) p |= PROT_EXEC;
    return mprotect(base, size, p) == 0;
}

}  // namespace pe

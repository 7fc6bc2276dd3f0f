#pragma once
// Page-granular memory for images the loader maps: the page size, whole pages from the
// process, and per-page access rights. One form per platform (page_memory_posix.cpp,
// page_memory_windows.cpp), chosen by the build.
#include <cstddef>
#include <cstdint>

namespace pe {

// Access rights of a page; combinations of the flags. Zero is no access at all.
enum PageAccess : unsigned { kPageRead = 1, kPageWrite = 2, kPageExecute = 4 };

size_t PageSize();

// Fresh read-write pages, or null when the process has none to give.
uint8_t* AllocatePages(size_t size);
void FreePages(uint8_t* base, size_t size);

// Gives the pages from base (page-aligned) for size bytes the access `access`; false when the
// platform refuses.
bool ProtectPages(uint8_t* base, size_t size, unsigned access);

}  // namespace pe

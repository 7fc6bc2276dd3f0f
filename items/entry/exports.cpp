// The three host-visible exports besides the load handler. They live outside the static core
// so that a test program linking the core keeps its own main.
#include <cstdint>

#include "contracts/hwitems32_entry.h"

// Named main in the image (by a symbol label here, by the .def file in the Windows image); a
// different C++ name keeps the compiler from treating it as the program entry.
#if defined(_WIN32)
extern "C" void ItemsMain(uint32_t, uint32_t, uint32_t, uint32_t);
#else
extern "C" HWITEMS32_EXPORT void ItemsMain(uint32_t, uint32_t, uint32_t, uint32_t) __asm__("main");
#endif

extern "C" void ItemsMain(uint32_t, uint32_t, uint32_t, uint32_t) {}

extern "C" HWITEMS32_EXPORT void mainA(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    ItemsMain(a, b, c, d);
}

extern "C" HWITEMS32_EXPORT void mainW(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    ItemsMain(a, b, c, d);
}

#pragma once
// The host framework library plimo as the item provider sees it: one import, Register, which
// takes the three per-item callbacks (info, get, set). Our own declaration.
#include <cstdint>

#if defined(_WIN32)
#define PLIMO_CALL __stdcall
#else
#define PLIMO_CALL
#endif

extern "C" {

using ItemCallback = void(PLIMO_CALL*)(void* record);

uint32_t PLIMO_CALL Register(ItemCallback info, ItemCallback get, ItemCallback set);
}

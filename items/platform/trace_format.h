#pragma once
// The provider's diagnostics: its own printf-style formatter and the one way a line reaches
// the debug output. The lowest floor of the provider: platform, framework and families all
// trace through it.
#include <cstdint>
#include <type_traits>

#include "contracts/kernel32_api.h"

namespace hwitems {

// Conversions: %d %u %x %X (upper-case hex for both) with optional 0 flag and width, %c, %s,
// %%. Every argument is one 32-bit word (or a text pointer for %s). "\n" becomes "\r\n",
// "\r" is dropped. The result lives in one static 128-byte buffer that the next call
// overwrites; output beyond 127 characters is cut. A null format yields "Null".
const char* TraceFormat(const char* format, ...);

// Formats one diagnostic and writes it with OutputDebugStringA.
template <typename... Words>
void Trace(const char* format, Words... words) {
    static_assert(((std::is_pointer_v<Words> || sizeof(Words) <= sizeof(uint32_t)) && ...),
                  "every argument is one 32-bit word or a text");
    OutputDebugStringA(TraceFormat(format, words...));
}

}  // namespace hwitems

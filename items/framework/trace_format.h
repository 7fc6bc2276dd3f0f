#pragma once

namespace hwitems {

// The provider's own printf-style formatter. Every diagnostic is written as
//     OutputDebugStringA(TraceFormat("...\n", ...));
// Conversions: %d %u %x %X (upper-case hex for both) with optional 0 flag and width, %c, %s,
// %%. Every argument is one 32-bit word (or a text pointer for %s). "\n" becomes "\r\n",
// "\r" is dropped. The result lives in one static 128-byte buffer that the next call
// overwrites; output beyond 127 characters is cut. A null format yields "Null".
const char* TraceFormat(const char* format, ...);

}  // namespace hwitems

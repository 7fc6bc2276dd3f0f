#pragma once
// A virtual slot of an item class called as a plain function takes the object first: on the
// stack on Linux i386, in ECX under the 32-bit Windows member convention (thiscall).
#if defined(_WIN32) && defined(__i386__)
#define MEMBER_CALL __attribute__((thiscall))
#else
#define MEMBER_CALL
#endif

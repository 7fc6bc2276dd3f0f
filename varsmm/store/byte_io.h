#pragma once
// Little-endian field access and plain memory helpers for store images. Persistent fields
// are read and written byte by byte, never through casts of unaligned pointers.
#include "uefi/efi_types.h"

namespace varsmm {

inline UINT16 Read16(const UINT8* p) { return static_cast<UINT16>(p[0] | (p[1] << 8)); }
inline UINT32 Read24(const UINT8* p) {
    return static_cast<UINT32>(p[0]) | (static_cast<UINT32>(p[1]) << 8) |
           (static_cast<UINT32>(p[2]) << 16);
}
inline UINT32 Read32(const UINT8* p) { return Read24(p) | (static_cast<UINT32>(p[3]) << 24); }
inline UINT64 Read64(const UINT8* p) {
    return static_cast<UINT64>(Read32(p)) | (static_cast<UINT64>(Read32(p + 4)) << 32);
}
inline void Write16(UINT8* p, UINT16 v) {
    p[0] = static_cast<UINT8>(v);
    p[1] = static_cast<UINT8>(v >> 8);
}
inline void Write24(UINT8* p, UINT32 v) {
    Write16(p, static_cast<UINT16>(v));
    p[2] = static_cast<UINT8>(v >> 16);
}
inline void Write32(UINT8* p, UINT32 v) {
    Write24(p, v);
    p[3] = static_cast<UINT8>(v >> 24);
}
inline void Write64(UINT8* p, UINT64 v) {
    Write32(p, static_cast<UINT32>(v));
    Write32(p + 4, static_cast<UINT32>(v >> 32));
}

inline void CopyMem(void* dst, const void* src, UINTN n) { __builtin_memmove(dst, src, n); }
inline void SetMem(void* dst, UINTN n, UINT8 v) { __builtin_memset(dst, v, n); }
inline bool SameMem(const void* a, const void* b, UINTN n) {
    const UINT8* x = static_cast<const UINT8*>(a);
    const UINT8* y = static_cast<const UINT8*>(b);
    for (UINTN i = 0; i < n; ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}
inline bool AllErased(const UINT8* p, UINTN n) {
    for (UINTN i = 0; i < n; ++i) {
        if (p[i] != 0xFF) return false;
    }
    return true;
}

// GUIDs in the store are 16 bytes in the standard layout; EFI_GUID has the same bytes on a
// little-endian machine.
inline void GuidToBytes(const EFI_GUID& g, UINT8 out[16]) {
    Write32(out, g.Data1);
    Write16(out + 4, g.Data2);
    Write16(out + 6, g.Data3);
    for (int i = 0; i < 8; ++i) out[8 + i] = g.Data4[i];
}
inline EFI_GUID GuidFromBytes(const UINT8* p) {
    EFI_GUID g;
    g.Data1 = Read32(p);
    g.Data2 = Read16(p + 4);
    g.Data3 = Read16(p + 6);
    for (int i = 0; i < 8; ++i) g.Data4[i] = p[8 + i];
    return g;
}
inline bool GuidMatchesBytes(const EFI_GUID& g, const UINT8* p) {
    UINT8 b[16];
    GuidToBytes(g, b);
    return SameMem(b, p, 16);
}
inline bool SameGuid(const EFI_GUID& a, const EFI_GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           SameMem(a.Data4, b.Data4, 8);
}

// UTF-16 string length in units, without terminator.
inline UINTN StrLen16(const CHAR16* s) {
    UINTN n = 0;
    while (s[n] != 0) ++n;
    return n;
}

}  // namespace varsmm

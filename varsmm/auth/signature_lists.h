#pragma once
// EFI_SIGNATURE_LIST payloads of the key variables: the structure check, and the removal of
// signatures an append would only repeat.
#include "varsmm/cert/cert_pool.h"

namespace varsmm {

inline constexpr UINTN SIGNATURE_LIST_HEADER_SIZE = 28;  // type, list size, header size, size
inline constexpr UINTN SIGNATURE_OWNER_SIZE = 16;
inline constexpr UINTN SIGNATURE_LISTS_MAX_SIZE = 0x30000;

// Checks every list of the payload. On success *count is the number of lists and *used the
// bytes they cover (trailing bytes too few for another list are not part of the payload).
EFI_STATUS CheckSignatureLists(CERT_POOL& pool, const UINT8* data, UINTN size, UINTN* count,
                               UINTN* used);

// Copies the new lists to out (room for size bytes) without the signatures whose data the
// existing lists already hold; lists left without signatures are dropped. *outSize is what
// is left; EFI_ALREADY_STARTED when nothing is.
EFI_STATUS AppendFilter(const UINT8* data, UINTN size, const UINT8* existing, UINTN existingSize,
                        UINT8* out, UINTN* outSize);

// The first signature of the first list: its data after the owner GUID; false when the
// payload holds none.
bool FirstSignature(const UINT8* data, UINTN size, EFI_GUID* type, const UINT8** signature,
                    UINTN* signatureSize);

}  // namespace varsmm

namespace varsmm {

// Walks every signature of a payload, list by list, stopping at the first malformed list.
struct SIGNATURE_WALK {
    const UINT8* Data;
    UINTN Size;
    UINTN List;  // offset of the current list
    UINTN Next;  // offset of the next signature in it (0: start the list)
};

bool NextSignature(SIGNATURE_WALK& walk, EFI_GUID* type, const UINT8** signature,
                   UINTN* signatureSize);

}  // namespace varsmm

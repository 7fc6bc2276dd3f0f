#pragma once
// EFI_SIGNATURE_LIST payloads of the key variables: one walk over their lists and signatures,
// the structure check, and the removal of signatures an append would only repeat.
#include "uefi/authenticated_variable.h"
#include "varsmm/cert/cert_pool.h"

namespace varsmm {

inline constexpr UINTN SIGNATURE_LISTS_MAX_SIZE = 0x30000;

// A list header as read from the payload.
struct SIGNATURE_LIST {
    UINTN Offset;  // of the header in the payload
    EFI_GUID Type;
    UINT32 ListSize;
    UINT32 HeaderSize;
    UINT32 SignatureSize;  // owner GUID and data
};

// One signature of a list.
struct SIGNATURE_ENTRY {
    SIGNATURE_LIST List;     // the list it is in
    const UINT8* Signature;  // SignatureSize bytes: the owner GUID, then the data
    const UINT8* Data;
    UINTN DataSize;
};

// Why a walk stopped.
enum SIGNATURE_WALK_END : UINT8 {
    SIGNATURE_WALK_GOING = 0,
    SIGNATURE_WALK_DONE,       // fewer bytes left than a list header: they are no list
    SIGNATURE_WALK_CUT_SHORT,  // a list claims more bytes than the payload has left
    SIGNATURE_WALK_MALFORMED,  // a list that does not tile into signatures
};

// The cursor over a payload's lists and, list by list, their signatures. It stops at the
// first list that is cut short or does not tile into signatures (header size 0, signatures
// holding their owner and some data, the list made of whole signatures).
struct SIGNATURE_WALK {
    const UINT8* Data;
    UINTN Size;
    UINTN At;             // the next list's header
    SIGNATURE_LIST List;  // the current list
    UINTN Next;           // the current list's next signature
    SIGNATURE_WALK_END End;
};

inline SIGNATURE_WALK SignatureWalk(const UINT8* data, UINTN size) {
    return {data, size, 0, {}, 0, SIGNATURE_WALK_GOING};
}
// Steps to the next list; its signatures come next from NextSignature.
bool NextSignatureList(SIGNATURE_WALK& walk, SIGNATURE_LIST* list);
// Steps to the next signature, moving on to the next list when the current one is done.
bool NextSignature(SIGNATURE_WALK& walk, SIGNATURE_ENTRY* entry);

// Checks every list of the payload. On success *count is the number of lists and *used the
// bytes they cover (trailing bytes too few for a list header are not part of the payload; a
// list cut short by the end of the payload refuses it).
EFI_STATUS CheckSignatureLists(CERT_POOL& pool, const UINT8* data, UINTN size, UINTN* count,
                               UINTN* used);

// Copies the new lists to out (room for size bytes) without the signatures whose data the
// existing lists already hold; lists left without signatures are dropped. *outSize is what
// is left; EFI_ALREADY_STARTED when nothing is.
EFI_STATUS AppendFilter(const UINT8* data, UINTN size, const UINT8* existing, UINTN existingSize,
                        UINT8* out, UINTN* outSize);

// The first signature of the first list; false when that list holds none.
bool FirstSignature(const UINT8* data, UINTN size, SIGNATURE_ENTRY* entry);

}  // namespace varsmm

/*
 * Serves the variable requests that arrive in an SMI communication buffer. VariableSmiHandler
 * validates and aligns the buffer, and ServeSmiRequest copies its header once and dispatches on
 * the function number. The request functions take their fields from that copy and move names and
 * data into pool memory before using them, so a value that passed a check is the value used.
 * Results are written back in place, with the status over the function number.
 */
#include "varsmm/env/smm_env.h"
#include "varsmm/services/lock_list.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/startup/startup.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

// Requests with a name: the header copy is read once and every size checked before use.
constexpr UINTN kVariableHeader = SMI_VAR_VARIABLE_HEADER;  // Get/SetVariable
constexpr UINTN kNameHeader = SMI_VAR_NAME_HEADER;          // GetNextVariableName, lock request

// Owns one pool block and frees it at the end of the scope, so the early returns need no clean-up.
// It must not be copied, or both copies would free the same block.
struct SMRAM_COPY {
    const VARSMM_DRIVER* Driver = nullptr;
    UINT8* Bytes = nullptr;
    ~SMRAM_COPY() {
        if (Driver != nullptr) PoolFree(Driver->Store.Env, Bytes);
    }
};

// Copies n bytes of the buffer into SMRAM; false when no pool is left.
bool CopyIn(const VARSMM_DRIVER& d, const UINT8* from, UINTN n, SMRAM_COPY* copy) {
    copy->Driver = &d;
    copy->Bytes = nullptr;
    // An empty copy succeeds with null Bytes; a set request of size zero thus passes null data,
    // which CheckSetParameters accepts for that size.
    if (n == 0) return true;
    copy->Bytes = static_cast<UINT8*>(PoolAllocate(d.Store.Env, n));
    if (copy->Bytes == nullptr) return false;
    CopyMem(copy->Bytes, from, n);
    return true;
}

// Only the last character is tested, so a name with an earlier null also passes and simply ends
// sooner. The length test comes first to keep the subtraction from wrapping.
bool NameTerminated(const UINT8* name, UINTN bytes) {
    return bytes >= 2 && bytes % 2 == 0 && Read16(name + bytes - 2) == 0;
}

EFI_STATUS GetOrSetVariable(VARSMM_DRIVER& d, UINT8* b, UINTN length, const UINT8* header,
                            bool set) {
    if (length <= kVariableHeader) return EFI_INVALID_PARAMETER;
    EFI_GUID guid = GuidFromBytes(header + SMI_VAR_VARIABLE_GUID);
    UINT32 attributes = Read32(header + SMI_VAR_VARIABLE_ATTRIBUTES);
    UINT64 name_size = Read64(header + SMI_VAR_VARIABLE_NAME_SIZE);
    UINT64 data_size = Read64(header + SMI_VAR_VARIABLE_DATA_SIZE);
    UINTN room = length - kVariableHeader;
    // The name must fit before it is subtracted, and the data must fill exactly what is left: with
    // 20 bytes of room and a 10-byte name, only a data size of 10 passes. Subtracting avoids a sum
    // of two caller-given sizes that could overflow.
    if (name_size < 2 || name_size % 2 != 0 || name_size > room || room - name_size != data_size) {
        return EFI_INVALID_PARAMETER;
    }
    SMRAM_COPY name, data;
    if (!CopyIn(d, b + kVariableHeader, static_cast<UINTN>(name_size), &name)) {
        return EFI_OUT_OF_RESOURCES;
    }
    if (!NameTerminated(name.Bytes, static_cast<UINTN>(name_size))) return EFI_INVALID_PARAMETER;
    UINT8* area = b + kVariableHeader + name_size;
    UINTN size = static_cast<UINTN>(data_size);
    if (set) {
        if (!CopyIn(d, area, size, &data)) return EFI_OUT_OF_RESOURCES;
        return SetVariableChecked(d, reinterpret_cast<CHAR16*>(name.Bytes), &guid, attributes, size,
                                  data.Bytes);
    }
    // The service works on a copy of the caller's data area and attributes: what it leaves
    // unwritten (a hook may answer with less than the size, or keep the attributes as passed)
    // goes back as the caller sent it, never as stale SMRAM bytes.
    if (!CopyIn(d, area, size, &data)) return EFI_OUT_OF_RESOURCES;
    UINT32 out_attributes = attributes;
    UINTN out_size = size;
    EFI_STATUS s = GetVariableService(d, reinterpret_cast<CHAR16*>(name.Bytes), &guid,
                                      &out_attributes, &out_size, data.Bytes);
    // When the buffer is too small the needed size still goes back, but the data area is left
    // untouched.
    if (s == EFI_SUCCESS || s == EFI_BUFFER_TOO_SMALL) {
        Write32(b + SMI_VAR_VARIABLE_ATTRIBUTES, out_attributes);
        Write64(b + SMI_VAR_VARIABLE_DATA_SIZE, out_size);
    }
    // The copy is capped at the caller's area, even if the service reports a larger size.
    if (s == EFI_SUCCESS && out_size != 0)
        CopyMem(area, data.Bytes, out_size < size ? out_size : size);
    return s;
}

EFI_STATUS GetNextName(VARSMM_DRIVER& d, UINT8* b, UINTN length, const UINT8* header) {
    if (length <= kNameHeader) return EFI_INVALID_PARAMETER;
    UINT64 name_size = Read64(header + SMI_VAR_NAME_SIZE);
    EFI_GUID guid = GuidFromBytes(header + SMI_VAR_NAME_GUID);
    // The name area must be all that follows the header, as it serves both as input and as room
    // for the next name.
    if (name_size != length - kNameHeader || name_size < 2) return EFI_INVALID_PARAMETER;
    SMRAM_COPY name;
    if (!CopyIn(d, b + kNameHeader, static_cast<UINTN>(name_size), &name)) {
        return EFI_OUT_OF_RESOURCES;
    }
    UINTN units = static_cast<UINTN>(name_size) / 2;
    UINTN n = 0;
    while (n < units && Read16(name.Bytes + 2 * n) != 0) ++n;
    // The terminator may stand anywhere in the area, unlike in NameTerminated, because the rest is
    // spare room. An odd last byte is not searched: 7 bytes give 3 characters.
    if (n == units) return EFI_INVALID_PARAMETER;
    UINTN size = static_cast<UINTN>(name_size);
    EFI_STATUS s =
        GetNextVariableNameService(d, &size, reinterpret_cast<CHAR16*>(name.Bytes), &guid);
    if (s == EFI_SUCCESS) {
        // Name and GUID are returned together, since the caller needs both to ask for the
        // following variable.
        CopyMem(b + kNameHeader, name.Bytes,
                size < name_size ? size : static_cast<UINTN>(name_size));
        GuidToBytes(guid, b + SMI_VAR_NAME_GUID);
    }
    // Written for every status, so a caller whose area was too small learns the size the service
    // reported.
    Write64(b + SMI_VAR_NAME_SIZE, size);
    return s;
}

EFI_STATUS Query(VARSMM_DRIVER& d, UINT8* b, UINTN length, const UINT8* header) {
    if (length != SMI_VAR_QUERY_LENGTH) return EFI_INVALID_PARAMETER;
    UINT64 maximum = 0, remaining = 0, variable = 0;
    EFI_STATUS s = QueryVariableInfoService(d, Read32(header + SMI_VAR_QUERY_ATTRIBUTES), &maximum,
                                            &remaining, &variable);
    if (s == EFI_SUCCESS) {
        Write64(b + SMI_VAR_QUERY_MAXIMUM_STORAGE, maximum);
        Write64(b + SMI_VAR_QUERY_REMAINING_STORAGE, remaining);
        Write64(b + SMI_VAR_QUERY_MAXIMUM_VARIABLE, variable);
    }
    return s;
}

EFI_STATUS Lock(VARSMM_DRIVER& d, UINT8* b, UINTN length, const UINT8* header) {
    if (length <= kNameHeader) return EFI_INVALID_PARAMETER;
    UINT64 name_size = Read64(header + SMI_VAR_NAME_SIZE);
    EFI_GUID guid = GuidFromBytes(header + SMI_VAR_NAME_GUID);
    if (name_size != length - kNameHeader) return EFI_INVALID_PARAMETER;
    SMRAM_COPY name;
    if (!CopyIn(d, b + kNameHeader, static_cast<UINTN>(name_size), &name)) {
        return EFI_OUT_OF_RESOURCES;
    }
    if (!NameTerminated(name.Bytes, static_cast<UINTN>(name_size))) return EFI_INVALID_PARAMETER;
    return LockListRegister(d, reinterpret_cast<CHAR16*>(name.Bytes), &guid);
}

}  // namespace

void ServeSmiRequest(VARSMM_DRIVER& d, UINT8* b, UINTN length) {
    UINT8 header[kVariableHeader];
    // Fields beyond the end of a short request read as zero. The function number is always real,
    // as the handler passes on at least 8 bytes.
    SetMem(header, sizeof header, 0);
    CopyMem(header, b, length < sizeof header ? length : sizeof header);
    EFI_STATUS s;
    switch (Read64(header + SMI_VAR_FUNCTION)) {
        case SMI_VAR_GET_VARIABLE:
            s = GetOrSetVariable(d, b, length, header, false);
            break;
        case SMI_VAR_SET_VARIABLE:
            s = GetOrSetVariable(d, b, length, header, true);
            break;
        case SMI_VAR_GET_NEXT_VARIABLE_NAME:
            s = GetNextName(d, b, length, header);
            break;
        case SMI_VAR_QUERY_VARIABLE_INFO:
            s = Query(d, b, length, header);
            break;
        case SMI_VAR_LOCK:
            s = Lock(d, b, length, header);
            break;
        case SMI_VAR_EXIT_BOOT_SERVICES:
            s = EFI_INVALID_PARAMETER;
            // This request consists of the function number alone, so any other length is refused.
            if (length == 8) {
                ExitBootServicesRequest(d);
                s = EFI_SUCCESS;
            }
            break;
        default:
            s = EFI_INVALID_PARAMETER;
            break;
    }
    Write64(b + SMI_VAR_FUNCTION, s);
}

// Returns EFI_SUCCESS in every case; the outcome of a served request is found only in the buffer,
// and a buffer that fails the checks is left unwritten.
EFI_STATUS EFIAPI VariableSmiHandler(EFI_HANDLE, const VOID*, VOID* CommBuffer,
                                     UINTN* CommBufferSize) {
    VARSMM_DRIVER& d = Driver();
    if (CommBuffer == nullptr || CommBufferSize == nullptr) return EFI_SUCCESS;
    // Read once, so the size that is validated is also the size used below.
    UINTN size = *CommBufferSize;
    if (d.BufferValidation == nullptr || d.BufferValidation->ValidateBuffer == nullptr ||
        d.BufferValidation->ValidateBuffer(CommBuffer, size) != EFI_SUCCESS) {
        return EFI_SUCCESS;
    }
    UINTN address = reinterpret_cast<UINTN>(CommBuffer);
    // Bytes to the next multiple of 8: an address ending in 5 skips 3, and the outer mask turns
    // the 8 of an aligned address into 0.
    UINTN skip = (8 - (address & 7)) & 7;
    // The first test keeps the subtraction from wrapping; the second leaves room for the function
    // number, which the status later replaces.
    if (size < skip || size - skip < 8) return EFI_SUCCESS;
    ServeSmiRequest(d, static_cast<UINT8*>(CommBuffer) + skip, size - skip);
    return EFI_SUCCESS;
}

}  // namespace varsmm

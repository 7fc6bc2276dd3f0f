/*
 * Lets selected variables be answered, altered, refused or forwarded outside the plain store path.
 * Three static chains run in array order: one before a read, one before a write and one after a
 * write. The first answer other than EFI_UNSUPPORTED stops a chain, so the position of a hook
 * decides whether it sees a request. Hooks fetch their control variables with ReadStoredVariable,
 * which does not run the get chain again.
 */
#include "varsmm/services/hooks.h"

#include "varsmm/auth/secure_boot_hooks.h"
#include "varsmm/services/field_table.h"
#include "varsmm/services/name_rules.h"
#include "varsmm/services/variable_guids.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

// Two leading bytes plus the 31-byte replacement for the board item variable make up the 33 bytes.
constexpr UINTN kBoardFlagTableSize = 33;
constexpr UINTN kBoardItemControlSize = 31;
constexpr UINTN kPasswordFlagTableSize = 2;
constexpr UINTN kSavedSetupSize = 163;
constexpr UINTN kSetupPasswordSize = 81;

bool IsVariable(const CHAR16* name, const EFI_GUID& guid, const CHAR16* n, const EFI_GUID& g) {
    return SameGuid(guid, g) && StrEqual16(name, n);
}

// Reads a variable of known size into a zeroed buffer.
EFI_STATUS ReadFixed(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, UINT8* buffer,
                     UINTN size) {
    // Zeroing first means a stored value shorter than the buffer leaves zeros in the tail, so
    // callers can index the full size without checking the length read.
    SetMem(buffer, size, 0);
    UINTN got = size;
    return ReadStoredVariable(d, name, guid, nullptr, &got, buffer);
}

// Reads the stored variable into the caller's buffer, then lays the provider's current field
// values over it. Whenever it declines, the ordinary read follows and overwrites the buffer, which
// also gives the caller the proper error and size.
EFI_STATUS SetupFieldOverlay(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                             UINT32* attributes, UINTN* size, VOID* data) {
    bool named = false;
    for (const OC_FIELD_ENTRY& e : OC_FIELD_TABLE)
        named = named || FieldEntryMatches(e, name, guid);
    // Names outside the table leave here, before the provider lookup and the store read.
    if (!named) return EFI_UNSUPPORTED;
    const SETTINGS_PROVIDER* provider = SettingsProvider(d);
    if (provider == nullptr || provider->Get == nullptr) return EFI_UNSUPPORTED;
    UINT32 attr = 0;
    // The length goes into a local copy because *size must still hold the caller's capacity if the
    // hook declines and the ordinary read follows.
    UINTN read = *size;
    if (ReadStoredVariable(d, name, guid, &attr, &read, data) != EFI_SUCCESS)
        return EFI_UNSUPPORTED;
    bool overlaid = false;
    for (const OC_FIELD_ENTRY& e : OC_FIELD_TABLE) {
        if (!FieldEntryMatches(e, name, guid)) continue;
        VOID* value = nullptr;
        UINTN value_size = 0;
        // A field the provider cannot supply keeps its stored value, and the other fields are
        // still tried.
        if (provider->Get(&e, &value, &value_size) != EFI_SUCCESS || value == nullptr) continue;
        // Subtracting from the length avoids overflow in Offset + Size. With 0x3EA bytes read, the
        // one-byte field at 0x3E9 just fits; with 0x3E9 bytes it is skipped.
        if (value_size != e.Size || e.Offset > read || e.Size > read - e.Offset) continue;
        CopyMem(static_cast<UINT8*>(data) + e.Offset, value, value_size);
        overlaid = true;
    }
    if (!overlaid) return EFI_UNSUPPORTED;
    *size = read;
    if (attributes != nullptr) *attributes = attr;
    return EFI_SUCCESS;
}

EFI_STATUS BoardItemSubstitution(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                                 UINT32*, UINTN* size, VOID* data) {
    if (data == nullptr ||
        !IsVariable(name, guid, u"SIBoardItemControl", BOARD_ITEM_CONTROL_GUID)) {
        return EFI_UNSUPPORTED;
    }
    UINT8 table[kBoardFlagTableSize];
    EFI_STATUS s = ReadFixed(d, u"SIBoardFlagTable", BOARD_FLAG_TABLE_GUID, table, sizeof table);
    // Byte 1 of the flag table switches the substitution on. When it is zero, or the table cannot
    // be read, the stored variable is returned as usual.
    if (s != EFI_SUCCESS || table[1] == 0) return EFI_UNSUPPORTED;
    if (*size < kBoardItemControlSize) {
        *size = kBoardItemControlSize;
        return EFI_BUFFER_TOO_SMALL;
    }
    // Copies bytes 2 to 32, the whole rest of the 33-byte table.
    CopyMem(data, table + 2, kBoardItemControlSize);
    return s;
}

// Answers a read of this variable from a saved copy while the first flag byte is non-zero. If the
// flag table or the saved copy cannot be read, the hook declines and the stored variable is used.
EFI_STATUS SetupPasswordSubstitution(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                                     UINT32* attributes, UINTN* size, VOID* data) {
    if (data == nullptr || !IsVariable(name, guid, u"KVLTSESetup", SETUP_PASSWORD_VARIABLE_GUID)) {
        return EFI_UNSUPPORTED;
    }
    UINT8 flags[kPasswordFlagTableSize];
    if (ReadFixed(d, u"ORVOPSWFlagTable", PASSWORD_FLAG_TABLE_GUID, flags, sizeof flags) !=
            EFI_SUCCESS ||
        flags[0] == 0) {
        return EFI_UNSUPPORTED;
    }
    UINT8 saved[kSavedSetupSize];
    if (ReadFixed(d, u"SaveKVLTSESetup", SAVED_SETUP_PASSWORD_GUID, saved, sizeof saved) !=
        EFI_SUCCESS) {
        return EFI_UNSUPPORTED;
    }
    // The caller's capacity is kept before *size is overwritten, so a buffer of 80 bytes fails the
    // test below while the caller still learns that 81 are needed.
    UINTN given = *size;
    *size = kSetupPasswordSize;
    if (given < kSetupPasswordSize) return EFI_BUFFER_TOO_SMALL;
    // The value comes from bytes 1 to 81 of the saved image; byte 0 is skipped.
    CopyMem(data, saved + 1, kSetupPasswordSize);
    if (attributes != nullptr) {
        *attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                      EFI_VARIABLE_RUNTIME_ACCESS;
    }
    return EFI_SUCCESS;
}

constexpr GET_HOOK kGetHooks[] = {SetupFieldOverlay, BoardItemSubstitution,
                                  SetupPasswordSubstitution, nullptr};

// Does its port access for this one variable, discards the byte read and declines in every case,
// so it never changes the outcome of a write.
EFI_STATUS SecureBootSetupProbe(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, UINT32,
                                UINTN, const VOID*) {
    if (IsVariable(name, guid, u"SecureBootSetup", SECURE_BOOT_SETUP_GUID)) {
        IoWrite8(d, 0x70, 0x78);
        (void)IoRead8(d, 0x71);
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS BootFlowFilter(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, UINT32,
                          UINTN size, const VOID* data) {
    // The size test also guards the four-byte read of the data further down.
    if (data == nullptr || size < 4 || !IsVariable(name, guid, u"BootFlow", BOOT_FLOW_GUID)) {
        return EFI_UNSUPPORTED;
    }
    UINT8 control[kBoardItemControlSize];
    if (ReadFixed(d, u"SIBoardItemControl", BOARD_ITEM_CONTROL_GUID, control, sizeof control) !=
        EFI_SUCCESS) {
        return EFI_UNSUPPORTED;
    }
    // Answering EFI_SUCCESS ends the chain, so the caller sees success although this hook has
    // stored nothing. It takes a value of 6 together with control bytes 1 and 0; other values go
    // on to be written.
    if (control[0] == 1 && control[1] == 0 && Read32(static_cast<const UINT8*>(data)) == 6) {
        return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
}

// The null entry ends the walk, so new hooks go before it.
constexpr SET_PRE_HOOK kSetPreHooks[] = {SecureBootSetupProbe, SecureBootKeyHandler,
                                         SecureBootStateGuard, BootFlowFilter, nullptr};

// Passes the table fields of a successfully written variable to the provider. It reads the
// caller's data, not the store, and ignores fields the provider rejects. Its EFI_SUCCESS ends the
// post chain, so a hook placed after it would not run.
EFI_STATUS SetupFieldPush(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, UINT32,
                          UINTN size, const VOID* data, EFI_STATUS status) {
    if (status != EFI_SUCCESS || data == nullptr) return EFI_SUCCESS;
    const SETTINGS_PROVIDER* provider = SettingsProvider(d);
    if (provider == nullptr || provider->Set == nullptr) return EFI_SUCCESS;
    for (const OC_FIELD_ENTRY& e : OC_FIELD_TABLE) {
        if (!FieldEntryMatches(e, name, guid)) continue;
        // A write too short to hold a field skips that field only; rows at lower offsets may still
        // fit.
        if (e.Offset > size || e.Size > size - e.Offset) continue;
        const UINT8* field = static_cast<const UINT8*>(data) + e.Offset;
        if (provider->Set(&e, field, static_cast<UINTN>(e.Size)) == EFI_WRITE_PROTECTED &&
            provider->Get != nullptr) {
            VOID* value = nullptr;
            UINTN value_size = 0;
            (void)provider->Get(&e, &value, &value_size);
        }
    }
    return EFI_SUCCESS;
}

constexpr SET_POST_HOOK kSetPostHooks[] = {SetupFieldPush, nullptr};

}  // namespace

EFI_STATUS RunGetHooks(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                       UINT32* attributes, UINTN* size, VOID* data) {
    for (const GET_HOOK* h = kGetHooks; *h != nullptr; ++h) {
        EFI_STATUS s = (*h)(d, name, guid, attributes, size, data);
        if (s != EFI_UNSUPPORTED) return s;
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS RunSetPreHooks(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid,
                          UINT32 attributes, UINTN size, const VOID* data) {
    for (const SET_PRE_HOOK* h = kSetPreHooks; *h != nullptr; ++h) {
        EFI_STATUS s = (*h)(d, name, guid, attributes, size, data);
        if (s != EFI_UNSUPPORTED) return s;
    }
    return EFI_UNSUPPORTED;
}

// The hooks return no result to the caller, so they cannot change the status of a write that has
// already happened.
void RunSetPostHooks(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID& guid, UINT32 attributes,
                     UINTN size, const VOID* data, EFI_STATUS status) {
    for (const SET_POST_HOOK* h = kSetPostHooks; *h != nullptr; ++h) {
        if ((*h)(d, name, guid, attributes, size, data, status) != EFI_UNSUPPORTED) return;
    }
}

}  // namespace varsmm

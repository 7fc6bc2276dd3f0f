/*
 * Decides which variables are carried over when a store is compacted. Two fixed lists, one
 * matching name and GUID and one matching the GUID alone, are joined by a search of the defaults
 * stores. ReclaimAndWrite copies with KeepInReclaim and PreserveBootOptions only after a full copy
 * ran out of room, so a variable that neither of them picks is lost in that second pass.
 */
#include "varsmm/store/preserve.h"

#include "varsmm/store/guids.h"

namespace varsmm {

namespace {

constexpr EFI_GUID IMAGE_SECURITY_DATABASE_GUID = {
    0xD719B2CB, 0x3D3A, 0x4596, {0xA3, 0xBC, 0xDA, 0xD0, 0x0E, 0x67, 0x65, 0x6F}};

// The entries under the global variable GUID matter where this list is used alone, as in
// KeepPreserved; in KeepInReclaim the second list keeps that whole GUID anyway.
constexpr VARIABLE_NAME_ENTRY PRESERVED_VARIABLES[] = {
    {u"KEK", EFI_GLOBAL_VARIABLE_GUID},
    {u"PK", EFI_GLOBAL_VARIABLE_GUID},
    {u"*", IMAGE_SECURITY_DATABASE_GUID},
    {u"*", {0x77FA9ABD, 0x0359, 0x4D32, {0xBD, 0x60, 0x28, 0xF4, 0xE7, 0x8F, 0x78, 0x4B}}},
    {u"ConIn", EFI_GLOBAL_VARIABLE_GUID},
    {u"ConOut", EFI_GLOBAL_VARIABLE_GUID},
    {u"MemoryOverwriteRequestControl",
     {0xE20939BE, 0x32D4, 0x41BE, {0xA1, 0x50, 0x89, 0x7F, 0x85, 0xD4, 0x98, 0x29}}},
    {u"*", {0x2FE2CBFC, 0xB9AA, 0x4A93, {0xAB, 0x5B, 0x40, 0x17, 0x3B, 0x58, 0x1C, 0x42}}},
    {u"*", {0x86A885EE, 0xD71E, 0x2ED6, {0x0F, 0xC1, 0x9D, 0x6C, 0xCC, 0x96, 0x77, 0xEB}}},
    {u"TlsCaCertificate",
     {0xFD2340D0, 0x3DAB, 0x4349, {0xA6, 0xC7, 0x3B, 0x4F, 0x12, 0xB4, 0x8E, 0xAE}}},
    {u"DeploymentModeNv",
     {0x97E8965F, 0xC761, 0x4F48, {0xB6, 0xE4, 0x9F, 0xFA, 0x9C, 0xB2, 0xA2, 0xD6}}},
    {u"VendorKeysNv",
     {0x550E42E1, 0xB6FA, 0x4E99, {0xBB, 0xD9, 0x1A, 0x90, 0x1F, 0x00, 0x1D, 0x7A}}},
    {u"OrvoSecureVerifyKey",
     {0xE9ED4E6B, 0x279B, 0x4FBF, {0x82, 0xE6, 0xBD, 0xFC, 0xCA, 0xC5, 0x4F, 0xF9}}},
    {u"SaveKVLTSESetup",
     {0x7517573A, 0x796D, 0x4856, {0x9E, 0x1C, 0x86, 0xF0, 0x33, 0xB5, 0x06, 0xFA}}},
};

constexpr EFI_GUID KEEP_BY_GUID_LIST[] = {
    EFI_GLOBAL_VARIABLE_GUID,
    {0x01368881, 0xC4AD, 0x4B1D, {0xB6, 0x31, 0xD5, 0x7A, 0x8E, 0xC8, 0xDB, 0x6B}},
};

// The star is a whole name and not a pattern: an entry "Boot*" would match just that literal name.
bool IsAnyName(const CHAR16* name) { return name[0] == '*' && name[1] == 0; }

bool SameName(const CHAR16* a, const CHAR16* b) {
    UINTN i = 0;
    for (; a[i] != 0 && a[i] == b[i]; ++i) {
    }
    return a[i] == b[i];
}

// A GUID alone is not enough: a data-only record or one with an unterminated name fails here and
// so matches no list.
bool HeadGuid(const NVRAM_STORE& store, const UINT8* head, EFI_GUID* guid) {
    return StoredNameBytes(head) != 0 && RecordGuid(store, head, guid);
}

}  // namespace

bool InPreservedVariables(const CHAR16* name, const EFI_GUID& guid) {
    for (const VARIABLE_NAME_ENTRY& e : PRESERVED_VARIABLES) {
        if (SameGuid(e.Guid, guid) && (IsAnyName(e.Name) || SameName(e.Name, name))) return true;
    }
    return false;
}

bool InKeepByGuidList(const EFI_GUID& guid) {
    for (const EFI_GUID& g : KEEP_BY_GUID_LIST) {
        if (SameGuid(g, guid)) return true;
    }
    return false;
}

bool RecordInPreservedVariables(const NVRAM_STORE& store, const UINT8* head) {
    EFI_GUID guid;
    if (!HeadGuid(store, head, &guid)) return false;
    for (const VARIABLE_NAME_ENTRY& e : PRESERVED_VARIABLES) {
        if (SameGuid(e.Guid, guid) && (IsAnyName(e.Name) || RecordNameIs(head, e.Name)))
            return true;
    }
    return false;
}

bool RecordInKeepByGuidList(const NVRAM_STORE& store, const UINT8* head) {
    EFI_GUID guid;
    return HeadGuid(store, head, &guid) && InKeepByGuidList(guid);
}

bool RecordHasDefault(NVRAM_CONTEXT& ctx, const NVRAM_STORE& store, const UINT8* head) {
    EFI_GUID guid;
    if (!HeadGuid(store, head, &guid)) return false;
    // The containers are kept by name because the defaults stores are built from them; the search
    // below covers the variables inside those stores.
    if (SameGuid(guid, DEFAULTS_GUID) &&
        (RecordNameIs(head, STD_DEFAULTS_NAME) || RecordNameIs(head, MFG_DEFAULTS_NAME))) {
        return true;
    }
    for (UINT32 i = 0; i < ctx.StoreCount; ++i) {
        const NVRAM_STORE& s = *ctx.List[i];
        if ((s.Flags & STORE_DEFAULTS) && FindLike(s, store, head) != nullptr) return true;
    }
    return false;
}

bool KeepPreserved(NVRAM_CONTEXT&, const NVRAM_STORE& source, const UINT8* head, const VOID*) {
    return RecordInPreservedVariables(source, head);
}

bool KeepInReclaim(NVRAM_CONTEXT& ctx, const NVRAM_STORE& source, const UINT8* head, const VOID*) {
    // The search through the defaults stores comes last, so a hit in either fixed list avoids it.
    return RecordInPreservedVariables(source, head) || RecordInKeepByGuidList(source, head) ||
           RecordHasDefault(ctx, source, head);
}

EFI_STATUS PreserveBootOptions(PRESERVE_CALLBACKS* callbacks) {
    UINT8 order[100];
    UINTN size = sizeof order;
    if (EFI_ERROR(
            callbacks->Read(callbacks, u"BootOrder", EFI_GLOBAL_VARIABLE_GUID, order, &size))) {
        return EFI_SUCCESS;
    }
    EFI_STATUS status = callbacks->Copy(callbacks, u"BootOrder", EFI_GLOBAL_VARIABLE_GUID);
    // A variable that is absent or reported as already started does not end the work; another
    // error is returned to the caller.
    if (EFI_ERROR(status) && status != EFI_NOT_FOUND && status != EFI_ALREADY_STARTED)
        return status;
    static constexpr char HEX[] = "0123456789ABCDEF";
    // Entries are two bytes each and an odd last byte is ignored: size 5 gives options 0 and 1.
    for (UINTN i = 0; 2 * i + 1 < size; ++i) {
        UINT16 option = Read16(order + 2 * i);
        CHAR16 name[9] = {'B', 'o', 'o', 't', 0, 0, 0, 0, 0};
        // Digits are taken from the top four bits down, so option 0x001A becomes "Boot001A";
        // name[8] stays 0 as the terminator.
        for (int k = 0; k < 4; ++k) name[4 + k] = HEX[(option >> (12 - 4 * k)) & 0xF];
        status = callbacks->Copy(callbacks, name, EFI_GLOBAL_VARIABLE_GUID);
        if (EFI_ERROR(status) && status != EFI_NOT_FOUND && status != EFI_ALREADY_STARTED)
            return status;
    }
    return EFI_SUCCESS;
}

}  // namespace varsmm

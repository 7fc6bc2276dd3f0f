/*
 * Decides whether a set request may go on before anything is located or written. Generic checks on
 * name, attributes and data come first and hold for every GUID. A delete request then passes at
 * once, so deletions skip the name tables. What is left is matched against the table for its GUID,
 * and PlatformLang is also compared with the stored PlatformLangCodes. The stores are only read
 * here.
 */
#include "varsmm/services/set_rules.h"

#include "varsmm/services/name_rules.h"
#include "varsmm/services/variable_guids.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/store_access.h"

namespace varsmm {

namespace {

constexpr UINT32 kKnownAttributes = 0x7F;

bool PlatformLangValid(VARSMM_DRIVER& d, const UINT8* value, UINTN size) {
    VARIABLE_REF codes{};
    if (FindVariable(d.Store, u"PlatformLangCodes", EFI_GLOBAL_VARIABLE_GUID, &codes, nullptr) !=
        EFI_SUCCESS) {
        return PlatformLangAcceptable(value, size, nullptr, 0);
    }
    const UINT8* data = nullptr;
    UINTN data_size = 0;
    if (!RecordData(codes.Last, &data, &data_size)) data = nullptr;
    return PlatformLangAcceptable(value, size, data, data_size);
}

bool GlobalVariableAllowed(VARSMM_DRIVER& d, const CHAR16* name, UINT32 attributes, UINTN size,
                           const VOID* data) {
    UINT32 expected = GlobalVariableAttributes(name);
    // The table holds attributes without the append bit, so that bit is masked off and the rest
    // must match exactly: with 0x07 expected, 0x07 and 0x47 pass and 0x03 fails.
    if (expected == 0 || (attributes & ~EFI_VARIABLE_APPEND_WRITE) != expected) return false;
    if (StrEqual16(name, u"Timeout")) return size == 2;
    if (StrEqual16(name, u"PlatformLang")) {
        return PlatformLangValid(d, static_cast<const UINT8*>(data), size);
    }
    return true;
}

}  // namespace

bool PlatformLangAcceptable(const UINT8* value, UINTN size, const UINT8* codes, UINTN codes_size) {
    // The size counts the terminator, so at least two characters are needed; testing it first also
    // keeps size - 1 from wrapping at zero.
    if (size <= 2 || value == nullptr || value[size - 1] != 0) return false;
    UINTN length = 0;
    while (value[length] != 0) {
        if (value[length] == ';') return false;
        ++length;
    }
    // Refuses a null before the last byte: "en" with two terminators has length 2 and size 4, and
    // 3 is not 4.
    if (length + 1 != size) return false;
    if (codes == nullptr || codes_size == 0 || codes[0] == 0) return true;
    if (size > codes_size) return false;
    // The value must be one whole entry of the list: it starts the list or follows a ';', and
    // is followed by ';' or the list's end.
    for (UINTN start = 0; start + length <= codes_size;) {
        if (SameMem(codes + start, value, length)) {
            UINTN end = start + length;
            // A prefix does not count: "en" matches the first bytes of "en-US", but '-' follows,
            // so the search goes on after the next ';'.
            if (end == codes_size || codes[end] == ';' || codes[end] == 0) return true;
        }
        while (start < codes_size && codes[start] != ';' && codes[start] != 0) ++start;
        if (start >= codes_size || codes[start] == 0) break;
        ++start;
    }
    return false;
}

EFI_STATUS CheckSetParameters(VARSMM_DRIVER& d, const CHAR16* name, const EFI_GUID* guid,
                              UINT32 attributes, UINTN size, const VOID* data) {
    if (name == nullptr || name[0] == 0 || guid == nullptr) return EFI_INVALID_PARAMETER;
    if ((attributes & ~kKnownAttributes) != 0) return EFI_INVALID_PARAMETER;
    if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 &&
        (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
        return EFI_INVALID_PARAMETER;
    }
    if (size != 0 && data == nullptr) return EFI_INVALID_PARAMETER;
    // Requests with zero attributes are let past these rules, so they still reach the delete test
    // below after ExitBootServices.
    if (d.Store.ExitBootServicesSeen && attributes != 0) {
        if ((attributes & EFI_VARIABLE_NON_VOLATILE) == 0) return EFI_INVALID_PARAMETER;
        if (d.RuntimeRulesEnabled && (attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0) {
            return EFI_INVALID_PARAMETER;
        }
    }
    if (IsDeleteRequest(attributes, size)) return EFI_SUCCESS;

    if (SameGuid(*guid, EFI_GLOBAL_VARIABLE_GUID)) {
        if (!GlobalVariableAllowed(d, name, attributes, size, data)) return EFI_INVALID_PARAMETER;
    } else if (SameGuid(*guid, IMAGE_SECURITY_DATABASE_GUID)) {
        UINT32 expected = ImageSecurityAttributes(name);
        if (expected == 0 || (attributes & ~EFI_VARIABLE_APPEND_WRITE) != expected) {
            return EFI_INVALID_PARAMETER;
        }
    }
    // The rule runs one way: the attribute demands this GUID and name, but such a name without the
    // attribute is not refused here.
    if ((attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
        if (!SameGuid(*guid, HARDWARE_ERROR_VARIABLE_GUID) ||
            !MatchesNumberedName(name, u"HwErrRec")) {
            return EFI_INVALID_PARAMETER;
        }
    }
    return EFI_SUCCESS;
}

}  // namespace varsmm

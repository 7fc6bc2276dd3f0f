/*
 * Sorts a variable by name and vendor GUID into the kind that decides which key verifies it; the
 * tests run in order, and whatever matches none falls back to the signer.
 */
#include "varsmm/auth/variable_kind.h"

#include "varsmm/auth/auth_guids.h"
#include "varsmm/services/name_rules.h"
#include "varsmm/services/variable_guids.h"
#include "varsmm/store/byte_io.h"

namespace varsmm {

namespace {

bool UpperHexDigit(CHAR16 c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

// "OsRecovery" followed by exactly four upper-case hexadecimal digits.
bool IsOsRecoveryEntry(const CHAR16* name) {
    constexpr CHAR16 kPrefix[] = u"OsRecovery";
    UINTN i = 0;
    for (; kPrefix[i] != 0; ++i) {
        // A short name fails here at its own terminator, so nothing behind it is read.
        if (name[i] != kPrefix[i]) return false;
    }
    for (UINTN k = 0; k < 4; ++k) {
        if (!UpperHexDigit(name[i + k])) return false;
    }
    return name[i + 4] == 0;
}

}  // namespace

AUTH_VARIABLE_KIND AuthVariableKind(const CHAR16* name, const EFI_GUID& guid) {
    bool global = SameGuid(guid, EFI_GLOBAL_VARIABLE_GUID);
    if (global && StrEqual16(name, u"PK")) return AUTH_KIND_PK;
    if (global && StrEqual16(name, u"KEK")) return AUTH_KIND_KEK;
    if (SameGuid(guid, IMAGE_SECURITY_DATABASE_GUID)) return AUTH_KIND_DB;
    // The OsRecovery entries match under whatever GUID is left here: OsRecovery00AF passes,
    // OsRecovery00af does not.
    if ((global && StrEqual16(name, u"OsRecoveryOrder")) || IsOsRecoveryEntry(name)) {
        return AUTH_KIND_OS_RECOVERY;
    }
    return AUTH_KIND_SIGNER;
}

}  // namespace varsmm

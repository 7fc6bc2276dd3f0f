/*
 * Gives the attributes expected for well-known variable names, and supplies the string comparison
 * used by the other services. Global names are tried as exact matches first and then as a prefix
 * with a four-digit number. A result of 0 means the name is not known, so no table row may use 0
 * as its attributes.
 */
#include "varsmm/services/name_rules.h"

namespace varsmm {

namespace {

// The masks combine UEFI attribute bits: 0x01 non-volatile, 0x02 boot-service access, 0x04 runtime
// access and 0x20 time-based authenticated write. So 0x07 is a plain persistent variable, 0x06 a
// volatile one, and 0x27 a persistent one that needs authentication.
constexpr NAMED_ATTRIBUTES kGlobalVariables[] = {
    {u"LangCodes", 0x06},
    {u"Lang", 0x07},
    {u"Timeout", 0x07},
    {u"PlatformLangCodes", 0x06},
    {u"PlatformLang", 0x07},
    {u"ConIn", 0x07},
    {u"ConOut", 0x07},
    {u"ErrOut", 0x07},
    {u"ConInDev", 0x06},
    {u"ConOutDev", 0x06},
    {u"ErrOutDev", 0x06},
    {u"OsRecoveryOrder", 0x27},
    {u"BootOrder", 0x07},
    {u"BootNext", 0x07},
    {u"BootCurrent", 0x06},
    {u"BootOptionSupport", 0x06},
    {u"DriverOrder", 0x07},
    {u"SysPrepOrder", 0x07},
    {u"HwErrRecSupport", 0x07},
    {u"OsIndicationsSupported", 0x06},
    {u"OsIndications", 0x07},
    {u"SetupMode", 0x06},
    {u"AuditMode", 0x06},
    {u"DeployedMode", 0x06},
    {u"KEK", 0x27},
    {u"PK", 0x27},
    {u"SignatureSupport", 0x06},
    {u"SecureBoot", 0x06},
    {u"KEKDefault", 0x06},
    {u"PKDefault", 0x06},
    {u"dbDefault", 0x06},
    {u"dbxDefault", 0x06},
    {u"dbtDefault", 0x06},
    {u"VendorKeys", 0x06},
    {u"dbrDefault", 0x06},
};

// These are prefixes, not full names: "Boot" alone does not match.
constexpr NAMED_ATTRIBUTES kGlobalPatterns[] = {
    {u"Boot", 0x07},    {u"Driver", 0x07},           {u"Key", 0x07},
    {u"SysPrep", 0x07}, {u"PlatformRecovery", 0x06},
};

constexpr NAMED_ATTRIBUTES kImageSecurityVariables[] = {
    {u"db", 0x27},
    {u"dbx", 0x27},
    {u"dbt", 0x27},
    {u"dbr", 0x27},
};

bool IsHexDigit(CHAR16 c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

template <UINTN N>
UINT32 Lookup(const NAMED_ATTRIBUTES (&table)[N], const CHAR16* name) {
    for (const NAMED_ATTRIBUTES& e : table) {
        if (StrEqual16(e.Name, name)) return e.Attributes;
    }
    return 0;
}

}  // namespace

// Both strings must be non-null and terminated. Comparing before testing for the end stops at the
// shorter string's terminator.
bool StrEqual16(const CHAR16* a, const CHAR16* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == 0) return true;
    }
}

// Accepts the prefix followed by exactly four hex digits in either case. "Boot00a1" matches,
// "Boot001" fails when its terminator is met as the fourth digit, and "Boot00012" fails the final
// test.
bool MatchesNumberedName(const CHAR16* name, const CHAR16* prefix) {
    for (; *prefix != 0; ++prefix, ++name) {
        if (*name != *prefix) return false;
    }
    for (int i = 0; i < 4; ++i, ++name) {
        if (!IsHexDigit(*name)) return false;
    }
    return *name == 0;
}

UINT32 GlobalVariableAttributes(const CHAR16* name) {
    UINT32 a = Lookup(kGlobalVariables, name);
    if (a != 0) return a;
    for (const NAMED_ATTRIBUTES& p : kGlobalPatterns) {
        if (MatchesNumberedName(name, p.Name)) return p.Attributes;
    }
    return 0;
}

UINT32 ImageSecurityAttributes(const CHAR16* name) { return Lookup(kImageSecurityVariables, name); }

}  // namespace varsmm

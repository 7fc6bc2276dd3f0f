#pragma once
// The tables of names that may be written under the global and the image-security GUIDs, the
// numbered-name patterns, and the hardware-error-record naming rule.
#include "uefi/efi_types.h"

namespace varsmm {

struct NAMED_ATTRIBUTES {
    const CHAR16* Name;
    UINT32 Attributes;
};

// Attributes (without APPEND_WRITE) a global variable must carry, or 0 when the name may not
// be written under the global GUID.
UINT32 GlobalVariableAttributes(const CHAR16* name);
// Same for the image-security GUID.
UINT32 ImageSecurityAttributes(const CHAR16* name);
// prefix followed by exactly four hexadecimal digits.
bool MatchesNumberedName(const CHAR16* name, const CHAR16* prefix);
bool StrEqual16(const CHAR16* a, const CHAR16* b);

}  // namespace varsmm

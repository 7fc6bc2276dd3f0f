#pragma once
// OC_FIELD_TABLE: setup-variable fields whose values the settings provider keeps. The
// identifiers mean something only to the provider.
#include "varsmm/services/driver_state.h"

namespace varsmm {

struct OC_FIELD_ENTRY {
    UINT64 Id;
    EFI_GUID Guid;
    const CHAR16* Name;
    UINT64 Offset;
    UINT64 Size;
};
#if defined(__x86_64__)
static_assert(sizeof(OC_FIELD_ENTRY) == 48, "field table entry layout");
#endif

inline constexpr UINTN OC_FIELD_COUNT = 13;
extern const OC_FIELD_ENTRY OC_FIELD_TABLE[OC_FIELD_COUNT];

bool FieldEntryMatches(const OC_FIELD_ENTRY& e, const CHAR16* name, const EFI_GUID& guid);
// The provider, looked up at every use; null when the platform has none.
const SETTINGS_PROVIDER* SettingsProvider(const VARSMM_DRIVER& d);

}  // namespace varsmm

#pragma once
// The lists that decide which variables survive a compaction, and the boot-option preserve
// function.
#include "varsmm/store/store_copy.h"

namespace varsmm {

struct VARIABLE_NAME_ENTRY {
    const CHAR16* Name;  // u"*" matches any name
    EFI_GUID Guid;
};

bool InPreservedVariables(const CHAR16* name, const EFI_GUID& guid);
bool InKeepByGuidList(const EFI_GUID& guid);
// Record forms of the list checks.
bool RecordInPreservedVariables(const NVRAM_STORE& store, const UINT8* head);
bool RecordInKeepByGuidList(const NVRAM_STORE& store, const UINT8* head);
// A defaults container, or a variable with an instance in a defaults store of the list.
bool RecordHasDefault(NVRAM_CONTEXT& ctx, const NVRAM_STORE& store, const UINT8* head);

// Copy filters.
bool KeepPreserved(NVRAM_CONTEXT& ctx, const NVRAM_STORE& source, const UINT8* head, const VOID*);
bool KeepInReclaim(NVRAM_CONTEXT& ctx, const NVRAM_STORE& source, const UINT8* head, const VOID*);

EFI_STATUS PreserveBootOptions(PRESERVE_CALLBACKS* callbacks);

}  // namespace varsmm

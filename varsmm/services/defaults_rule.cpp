#include "varsmm/services/defaults_rule.h"

#include "varsmm/services/lock_list.h"
#include "varsmm/services/name_rules.h"
#include "varsmm/services/set_rules.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

namespace {

// A read-only headerless store over a container's data.
NVRAM_STORE ContainerStore(const UINT8* data, UINTN size) {
    NVRAM_STORE s{};
    s.Image = const_cast<UINT8*>(data);
    s.Size = size;
    s.Flags = STORE_NONVOLATILE | STORE_DEFAULTS | STORE_HIDE_SHADOWED;
    s.DataOffset = 0;
    OpenStore(s);
    return s;
}

bool VariableData(const NVRAM_STORE& store, UINT8* head, const UINT8** data, UINTN* size) {
    return RecordData(ChainLast(store, head), data, size);
}

// Checks one variable of the new image against its current default; *grown is set to the
// size change of PlatformLang, the only variable whose size may change.
bool VariableMayChange(VARSMM_DRIVER& d, const NVRAM_STORE& new_store, UINT8* head,
                       const NVRAM_STORE& old_store, UINT8* old_head, CHAR16* name,
                       UINTN name_units, INT64* grown) {
    EFI_GUID guid;
    const UINT8 *nd = nullptr, *od = nullptr;
    UINTN ns = 0, os = 0;
    if (old_head == nullptr || !RecordGuid(new_store, head, &guid) ||
        RecordNameLength(head) >= name_units || !VariableData(new_store, head, &nd, &ns) ||
        !VariableData(old_store, old_head, &od, &os)) {
        return false;
    }
    RecordNameCopy(head, name);
    UINT32 attributes = VariableAttributes(new_store, head);
    if (attributes != VariableAttributes(old_store, old_head) ||
        CheckSetParameters(d, name, &guid, attributes, ns, nd) != EFI_SUCCESS) {
        return false;
    }
    if (ns != os) {
        if (!SameGuid(guid, EFI_GLOBAL_VARIABLE_GUID) || !StrEqual16(name, u"PlatformLang")) {
            return false;
        }
        *grown = static_cast<INT64>(ns) - static_cast<INT64>(os);
    }
    return !(d.ReadyToLockSeen && LockListContains(d, name, guid) &&
             (ns != os || !SameMem(nd, od, ns)));
}

}  // namespace

// The container as a whole: the new image holds exactly the variables of the current one,
// each may change its data but not its size (PlatformLang excepted), and the container's size
// changes by PlatformLang's change and nothing else. A new image that drops variables, adds
// them, holds no records at all or grows or shrinks by itself is refused.
EFI_STATUS CheckContainerUpdate(VARSMM_DRIVER& d, const VARIABLE_REF& current, const VOID* data,
                                UINTN size) {
    const UINT8* old_data = nullptr;
    UINTN old_size = 0;
    if (!RecordData(current.Last, &old_data, &old_size)) return EFI_ACCESS_DENIED;
    NVRAM_STORE old_store = ContainerStore(old_data, old_size);
    NVRAM_STORE new_store = ContainerStore(static_cast<const UINT8*>(data), size);
    CHAR16* name = reinterpret_cast<CHAR16*>(ScratchAlloc(d.Store, d.Store.Scratch.SlotSize));
    if (name == nullptr) return EFI_ACCESS_DENIED;
    UINTN name_units = d.Store.Scratch.SlotSize / sizeof(CHAR16);
    bool allowed = true;
    INT64 grown = 0;
    UINTN count = 0;
    for (UINT8* head = LiveHeadFrom(new_store, FirstRecordAddress(new_store));
         allowed && head != nullptr; head = NextLiveHead(new_store, head), ++count) {
        allowed = VariableMayChange(d, new_store, head, old_store,
                                    FindLike(old_store, new_store, head), name, name_units, &grown);
    }
    // Every current variable is still there, and none twice.
    for (UINT8* head = LiveHeadFrom(old_store, FirstRecordAddress(old_store));
         allowed && head != nullptr; head = NextLiveHead(old_store, head), --count) {
        allowed = FindLike(new_store, old_store, head) != nullptr;
    }
    ScratchFree(d.Store, name);
    allowed =
        allowed && count == 0 && static_cast<INT64>(size) - static_cast<INT64>(old_size) == grown;
    return allowed ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

}  // namespace varsmm

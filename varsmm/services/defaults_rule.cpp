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

}  // namespace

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
    EFI_STATUS result = EFI_SUCCESS;
    for (UINT8* head = LiveHeadFrom(new_store, FirstRecordAddress(new_store)); head != nullptr;
         head = NextLiveHead(new_store, head)) {
        EFI_GUID guid;
        UINT8* old_head = FindLike(old_store, new_store, head);
        const UINT8 *nd = nullptr, *od = nullptr;
        UINTN ns = 0, os = 0;
        if (old_head == nullptr || !RecordGuid(new_store, head, &guid) ||
            RecordNameLength(head) >= name_units || !VariableData(new_store, head, &nd, &ns) ||
            !VariableData(old_store, old_head, &od, &os)) {
            result = EFI_ACCESS_DENIED;
            break;
        }
        RecordNameCopy(head, name);
        UINT32 attributes = VariableAttributes(new_store, head);
        if (attributes != VariableAttributes(old_store, old_head) ||
            CheckSetParameters(d, name, &guid, attributes, ns, nd) != EFI_SUCCESS) {
            result = EFI_ACCESS_DENIED;
            break;
        }
        if (ns != os) {
            bool lang =
                SameGuid(guid, EFI_GLOBAL_VARIABLE_GUID) && StrEqual16(name, u"PlatformLang");
            if (!lang || ns - os != size - old_size) {
                result = EFI_ACCESS_DENIED;
                break;
            }
        }
        if (d.ReadyToLockSeen && LockListContains(d, name, guid) &&
            (ns != os || !SameMem(nd, od, ns))) {
            result = EFI_ACCESS_DENIED;
            break;
        }
    }
    ScratchFree(d.Store, name);
    return result;
}

}  // namespace varsmm

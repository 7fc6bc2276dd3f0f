/*
 * Brings the driver up: it collects the firmware's service tables, builds the stores, fills them
 * from the boot-time copies, then registers the SMI handler and publishes the interfaces.
 * DriverEntry runs these steps in order on the one object behind Driver() and returns the status
 * of the first required step that fails. The order matters, because later steps use the system
 * table, pools and stores that earlier ones set up.
 */
#include "uefi/status_code.h"
#include "varsmm/env/smm_env.h"
#include "varsmm/services/lock_list.h"
#include "varsmm/services/variable_services.h"
#include "varsmm/startup/startup.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/name_cache.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

namespace {

constexpr UINTN kMorKeySize = 8;

VOID* SystemConfigurationTable(const EFI_SYSTEM_TABLE* st, const EFI_GUID& guid) {
    for (UINTN i = 0; i < st->NumberOfTableEntries; ++i) {
        if (SameGuid(st->ConfigurationTable[i].VendorGuid, guid)) {
            return st->ConfigurationTable[i].VendorTable;
        }
    }
    return nullptr;
}

// Only the SMM system table is required. Without the buffer validation protocol start-up goes on,
// but VariableSmiHandler then ignores every request and Mirror stops at its first range check.
EFI_STATUS LibrarySetUp(VARSMM_DRIVER& d, EFI_SYSTEM_TABLE* st) {
    d.SystemTable = st;
    EFI_BOOT_SERVICES* bs = st->BootServices;
    if (bs == nullptr || bs->LocateProtocol == nullptr) return EFI_UNSUPPORTED;
    EFI_SMM_BASE2_PROTOCOL* base = nullptr;
    if (bs->LocateProtocol(&EFI_SMM_BASE2_PROTOCOL_GUID, nullptr,
                           reinterpret_cast<VOID**>(&base)) != EFI_SUCCESS ||
        base == nullptr || base->GetSmstLocation(base, &d.Smst) != EFI_SUCCESS ||
        d.Smst == nullptr) {
        return EFI_UNSUPPORTED;
    }
    VOID* p = nullptr;
    if (d.Smst->SmmLocateProtocol(&BUFFER_VALIDATION_GUID, nullptr, &p) == EFI_SUCCESS) {
        d.BufferValidation = static_cast<const BUFFER_VALIDATION_PROTOCOL*>(p);
    }
    d.DxeServices =
        static_cast<DXE_SERVICES*>(SystemConfigurationTable(st, DXE_SERVICES_TABLE_GUID));
    d.BootRuntimeServices = st->RuntimeServices;
    d.RuntimeServices =
        static_cast<EFI_RUNTIME_SERVICES*>(SmmConfigurationTable(d, SMM_RUNTIME_TABLE_GUID));
    // In this fallback both pointers name the same table, whose entries PublishInterfaces later
    // replaces. TakeOverBootStores therefore has to read the mailbox before publishing.
    if (d.RuntimeServices == nullptr) d.RuntimeServices = st->RuntimeServices;

    VARSMM_ENV env{};
    env.SmmAllocatePool = d.Smst->SmmAllocatePool;
    env.SmmFreePool = d.Smst->SmmFreePool;
    p = nullptr;
    if (d.Smst->SmmLocateProtocol(&EFI_SMM_STATUS_CODE_PROTOCOL_GUID, nullptr, &p) == EFI_SUCCESS) {
        env.StatusCode = static_cast<const EFI_SMM_STATUS_CODE_PROTOCOL*>(p);
    }
    env.LocateHandleBuffer = bs->LocateHandleBuffer;
    env.HandleProtocol = bs->HandleProtocol;
    env.FreePool = bs->FreePool;
    NvramContextInit(d.Store, env);
    return EFI_SUCCESS;
}

// The field is a byte offset into the boot context, where a 64-bit address is stored.
UINT8* BootStore(const VARSMM_DRIVER& d, UINTN field) {
    return reinterpret_cast<UINT8*>(static_cast<UINTN>(Read64(d.BootContext + field)));
}

// Copies a boot-time store image into an SMM store of the same size.
EFI_STATUS AdoptBootStore(VARSMM_DRIVER& d, UINTN field, NVRAM_STORE& store) {
    UINT8* desc = BootStore(d, field);
    if (desc == nullptr) return EFI_INVALID_PARAMETER;
    UINT8* image = reinterpret_cast<UINT8*>(static_cast<UINTN>(Read64(desc + BOOT_STORE_IMAGE)));
    // The sizes must be equal, since the copy below takes its length from the SMM store and would
    // otherwise overrun one of the images.
    if (image == nullptr || Read64(desc + BOOT_STORE_SIZE) != store.Size)
        return EFI_INVALID_PARAMETER;
    CopyMem(store.Image, image, static_cast<UINTN>(store.Size));
    // Runs after the copy so that it works on the adopted bytes.
    OpenStore(store);
    return EFI_SUCCESS;
}

}  // namespace

// The mailbox variable carries three addresses: the boot context, a callback and the mirror status
// bytes. The volatile store is taken over in every mode, the non-volatile one only in memory-only
// mode.
EFI_STATUS TakeOverBootStores(VARSMM_DRIVER& d) {
    EFI_RUNTIME_SERVICES* rt = d.BootRuntimeServices;
    if (rt == nullptr || rt->GetVariable == nullptr) return EFI_NOT_FOUND;
    UINT8 mailbox[NVRAM_MAILBOX_SIZE];
    UINTN size = sizeof mailbox;
    EFI_STATUS s = rt->GetVariable(u"NvramMailBox", &VARIABLE_SMI_GUID, nullptr, &size, mailbox);
    if (s != EFI_SUCCESS) return s;
    // A shorter variable also reads successfully, so the size is compared before the fixed offsets
    // are used.
    if (size != NVRAM_MAILBOX_SIZE) return EFI_INVALID_PARAMETER;
    d.BootContext =
        reinterpret_cast<UINT8*>(static_cast<UINTN>(Read64(mailbox + NVRAM_MAILBOX_CONTEXT)));
    d.MailboxCallback = reinterpret_cast<MAILBOX_CALLBACK>(
        static_cast<UINTN>(Read64(mailbox + NVRAM_MAILBOX_CALLBACK)));
    d.MirrorStatus =
        reinterpret_cast<UINT8*>(static_cast<UINTN>(Read64(mailbox + NVRAM_MAILBOX_STATUS)));
    // Zero attributes and size delete the mailbox. This comes before the context test, so it is
    // attempted even when the take-over then fails; its status is ignored.
    if (rt->SetVariable != nullptr)
        rt->SetVariable(u"NvramMailBox", &VARIABLE_SMI_GUID, 0, 0, nullptr);
    if (d.BootContext == nullptr) return EFI_INVALID_PARAMETER;

    s = AdoptBootStore(d, BOOT_CONTEXT_VOLATILE_STORE, d.Store.VolatileDescriptor);
    if (s != EFI_SUCCESS) return s;
    if (d.Store.ModeFlags & NVRAM_MODE_MEMORY_ONLY) {
        s = AdoptBootStore(d, BOOT_CONTEXT_NV_STORE, d.Store.NvDescriptor);
        if (s != EFI_SUCCESS) return s;
        PlaceDefaults(d.Store);
    }
    // Comes last because the store images were replaced above, and names cached from the old
    // contents would no longer fit.
    NameCacheRebuild(d.Store);
    return EFI_SUCCESS;
}

EFI_STATUS DriverEntry(EFI_SYSTEM_TABLE* st) {
    VARSMM_DRIVER& d = Driver();
    // Clears all state first, so the defaults below must follow it. The lock list applies by
    // default, and SetVariableProtocol lifts it for one call at a time.
    d = VARSMM_DRIVER{};
    d.RuntimeRulesEnabled = 1;
    d.LockListChecked = 1;
    d.AfterWrite = MirrorStores;
    if (st == nullptr) return EFI_INVALID_PARAMETER;
    EFI_STATUS s = LibrarySetUp(d, st);
    if (s != EFI_SUCCESS) return s;
    s = SetUpStores(d);
    if (s != EFI_SUCCESS) return s;
    SecureBootStartUp(d);

    // A failed allocation is tolerated here and leaves the key null, unlike the lock list below,
    // without which start-up ends.
    d.MorKey = static_cast<UINT8*>(PoolAllocate(d.Store.Env, kMorKeySize));
    if (d.MorKey != nullptr) SetMem(d.MorKey, kMorKeySize, 0);

    s = TakeOverBootStores(d);
    if (s != EFI_SUCCESS) return s;

    d.LockList = static_cast<UINT8*>(PoolAllocate(d.Store.Env, LOCK_LIST_POOL_SIZE));
    if (d.LockList == nullptr) return EFI_OUT_OF_RESOURCES;
    // The list has to be ready before the handler is registered, since a lock request may arrive
    // from then on.
    LockListInit(d.LockList);

    EFI_HANDLE dispatch = nullptr;
    if (d.Smst->SmiHandlerRegister == nullptr) return EFI_UNSUPPORTED;
    s = d.Smst->SmiHandlerRegister(VariableSmiHandler, &VARIABLE_SMI_GUID, &dispatch);
    if (s != EFI_SUCCESS) return s;

    if (d.MailboxCallback != nullptr) {
        s = d.MailboxCallback();
        if (s != EFI_SUCCESS) return s;
    }
    VOID* registration = nullptr;
    // Optional: start-up goes on when the service is absent, and the result of the registration is
    // not checked.
    if (d.Smst->SmmRegisterProtocolNotify != nullptr) {
        d.Smst->SmmRegisterProtocolNotify(&EFI_SMM_READY_TO_LOCK_PROTOCOL_GUID, ReadyToLockNotify,
                                          &registration);
    }
    InitPublishedInterfaces(d);
    return PublishInterfaces(d);
}

}  // namespace varsmm

extern "C" __attribute__((visibility("default"))) EFI_STATUS EFIAPI
VarsmmDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE* SystemTable) {
    return varsmm::DriverEntry(SystemTable);
}

/*
 * Resets a store by building its new contents in a temporary store and committing that over the
 * old one, so the live store stays untouched until the last step. The defaults containers go in
 * first, taken from the store itself or from the defaults file. CopyStore then adds the variables
 * that KeepOnReset lets through, which it decides by looking each one up in the StdDefaults
 * container.
 */
#include "varsmm/store/defaults.h"

#include "varsmm/store/guids.h"
#include "varsmm/store/preserve.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_ops_memory.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

EFI_STATUS ReadDefaultsFile(NVRAM_CONTEXT& ctx, VOID** buffer, UINTN* size) {
    const VARSMM_ENV& env = ctx.Env;
    if (env.LocateHandleBuffer == nullptr || env.HandleProtocol == nullptr) return EFI_NOT_FOUND;
    UINTN count = 0;
    EFI_HANDLE* handles = nullptr;
    if (EFI_ERROR(env.LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, nullptr,
                                         &count, &handles))) {
        return EFI_NOT_FOUND;
    }
    EFI_STATUS result = EFI_NOT_FOUND;
    // The first volume that yields the file ends the search; a volume without the protocol or the
    // file is passed over.
    for (UINTN i = 0; i < count && result == EFI_NOT_FOUND; ++i) {
        VOID* interface = nullptr;
        if (EFI_ERROR(
                env.HandleProtocol(handles[i], &EFI_FIRMWARE_VOLUME2_PROTOCOL_GUID, &interface)) ||
            interface == nullptr) {
            continue;
        }
        auto* fv = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(interface);
        // Starting from null makes ReadSection allocate the buffer, which then belongs to the
        // caller.
        VOID* data = nullptr;
        UINTN length = 0;
        UINT32 authentication = 0;
        if (!EFI_ERROR(fv->ReadSection(fv, &DEFAULTS_FILE_GUID, EFI_SECTION_RAW, 0, &data, &length,
                                       &authentication))) {
            *buffer = data;
            *size = length;
            result = EFI_SUCCESS;
        }
    }
    // LocateHandleBuffer allocates the handle array for its caller, so it is released on success
    // and failure alike.
    if (env.FreePool != nullptr && handles != nullptr) env.FreePool(handles);
    return result;
}

namespace {

// Travels through CopyStore as its untyped list argument and is cast back in KeepOnReset.
struct RESET_FILTER {
    NVRAM_STORE* StdDefaults;  // defaults store inside the source, or null
    UINT32 Flags;
};

// Name and GUID must both match, so a variable called StdDefaults under another GUID is treated as
// an ordinary one.
bool IsContainer(const NVRAM_STORE& store, const UINT8* head) {
    EFI_GUID guid;
    return RecordGuid(store, head, &guid) && SameGuid(guid, DEFAULTS_GUID) &&
           (RecordNameIs(head, STD_DEFAULTS_NAME) || RecordNameIs(head, MFG_DEFAULTS_NAME));
}

// A variable with a default is normally left out, so that the default shows through; it stays only
// if it is on the preserved list and the flag asks for that. One without a default depends on
// RESET_KEEP_UNDEFAULTED alone.
bool KeepOnReset(NVRAM_CONTEXT&, const NVRAM_STORE& source, const UINT8* head, const VOID* list) {
    const RESET_FILTER& f = *static_cast<const RESET_FILTER*>(list);
    // The containers were already copied by name before the filter runs.
    if (IsContainer(source, head)) return false;
    bool has_default =
        f.StdDefaults != nullptr && FindLike(*f.StdDefaults, source, head) != nullptr;
    if (!has_default) return (f.Flags & RESET_KEEP_UNDEFAULTED) != 0;
    return (f.Flags & RESET_KEEP_PRESERVED) != 0 && RecordInPreservedVariables(source, head);
}

}  // namespace

EFI_STATUS ResetToDefaults(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, bool use_defaults_file,
                           UINT32 flags) {
    if (!ctx.ExitBootServicesSeen) {
        ReportStatus(ctx.Env, EFI_PROGRESS_CODE, STATUS_PROGRESS_DEFAULTS);
    }
    NVRAM_STORE temp;
    EFI_STATUS status = CreateTempStore(ctx, store.Size, store.DataOffset, store.Flags, &temp);
    if (EFI_ERROR(status)) return status;
    // The bytes below DataOffset hold the headers in front of the records; they are copied before
    // OpenStore looks at the image.
    CopyMem(temp.Image, store.Image, store.DataOffset);
    OpenStore(temp);

    VOID* file = nullptr;
    UINTN file_size = 0;
    NVRAM_STORE file_store{};
    NVRAM_STORE* source = &store;
    if (use_defaults_file) {
        if (EFI_ERROR(ReadDefaultsFile(ctx, &file, &file_size))) {
            FreeTempStore(ctx, temp);
            return EFI_SUCCESS;  // no defaults anywhere: nothing changes
        }
        // The file is opened as a store in its own right. Its DataOffset stays 0, so the records
        // begin at the first byte.
        file_store.Image = static_cast<UINT8*>(file);
        file_store.Size = file_size;
        file_store.Flags = STORE_NONVOLATILE | STORE_DEFAULTS | STORE_HIDE_SHADOWED;
        OpenStore(file_store);
        source = &file_store;
    }
    status = CopyVariable(ctx, STD_DEFAULTS_NAME, DEFAULTS_GUID, *source, temp);
    // A container that is missing from the source or already in the target does not stop the
    // reset.
    if (status == EFI_NOT_FOUND || status == EFI_ALREADY_STARTED) status = EFI_SUCCESS;
    if (!EFI_ERROR(status)) {
        status = CopyVariable(ctx, MFG_DEFAULTS_NAME, DEFAULTS_GUID, *source, temp);
        if (status == EFI_NOT_FOUND || status == EFI_ALREADY_STARTED) status = EFI_SUCCESS;
    }
    NVRAM_STORE std_store{};
    RESET_FILTER filter{nullptr, flags};
    if (UINT8* head = FindInStore(*source, STD_DEFAULTS_NAME, DEFAULTS_GUID)) {
        const UINT8* data = nullptr;
        UINTN size = 0;
        // The container's data is itself a run of records, so it is opened as a nested store. It
        // points into the source image without a copy, and the filter needs it until CopyStore is
        // done.
        if (RecordData(ChainLast(*source, head), &data, &size)) {
            std_store.Image = const_cast<UINT8*>(data);
            std_store.Size = size;
            std_store.Flags = STORE_NONVOLATILE | STORE_DEFAULTS | STORE_HIDE_SHADOWED;
            OpenStore(std_store);
            filter.StdDefaults = &std_store;
        }
    }
    if (!EFI_ERROR(status)) {
        status = CopyStore(ctx, store, temp, KeepOnReset, &filter,
                           (flags & RESET_KEEP_PRESERVED) ? PreserveBootOptions : nullptr);
    }
    // Released only after CopyStore, because std_store may point into this buffer.
    if (file != nullptr && ctx.Env.FreePool != nullptr) ctx.Env.FreePool(file);
    if (!EFI_ERROR(status)) {
        // An empty result is not committed. Without the file, temp is built from the store's own
        // records, so a different used length is the sign of a change; equal lengths skip the
        // commit.
        bool empty = temp.WritePosition == FirstRecordAddress(temp);
        bool differs = use_defaults_file ||
                       temp.WritePosition - temp.Image != store.WritePosition - store.Image;
        if (!empty && differs) {
            status = store.Ops == nullptr ? EFI_UNSUPPORTED : StoreCommit(ctx, store, temp);
        }
    }
    FreeTempStore(ctx, temp);
    return status;
}

}  // namespace varsmm

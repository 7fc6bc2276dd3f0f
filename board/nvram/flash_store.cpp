#include "board/nvram/flash_store.h"

#include "varsmm/store/guids.h"
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_setup.h"
#include "varsmm/store/store_walk.h"
#include "varsmm/store/store_write.h"

namespace board::nvram {

namespace {

std::u16string RecordName(const UINT8* head) {
    // The copy ends with a terminator, which the string's own takes.
    std::u16string name(varsmm::RecordNameLength(head), u'\0');
    varsmm::RecordNameCopy(head, name.data());
    return name;
}

// The non-volatile store is recognised by its address in the context, before any container name is
// looked at. Names are narrowed unit by unit, which suits ASCII only.
std::string StoreLabel(const varsmm::NVRAM_CONTEXT& ctx, const varsmm::NVRAM_STORE* s) {
    if (s == ctx.NvStore) return "nvram";
    if (s->ContainerName != nullptr) {
        std::u16string name(s->ContainerName);
        return std::string(name.begin(), name.end());
    }
    return "volatile";
}

void CollectStore(const varsmm::NVRAM_CONTEXT& ctx, varsmm::NVRAM_STORE& s,
                  std::vector<Variable>& out) {
    if (s.Image == nullptr || s.Size == 0) return;
    for (UINT8* r = varsmm::LiveHeadFrom(s, s.FirstRecord); r != nullptr;
         r = varsmm::NextLiveHead(s, r)) {
        EFI_GUID guid;
        // Heads without a terminated name or a resolvable GUID are left out, since they cannot be
        // shown as a variable.
        if (varsmm::StoredNameBytes(r) == 0 || !varsmm::RecordGuid(s, r, &guid)) continue;
        const UINT8* data = nullptr;
        UINTN size = 0;
        // Name and GUID come from the head record, but the current value is in the last record of
        // its chain, so the size is taken there.
        varsmm::RecordData(varsmm::ChainLast(s, r), &data, &size);
        out.push_back({RecordName(r), guid, varsmm::VariableAttributes(s, r), size,
                       varsmm::ChainLength(s, r), StoreLabel(ctx, &s),
                       static_cast<uint64_t>(r - s.Image)});
    }
}

}  // namespace

FlashStore::FlashStore(uint8_t* bytes, size_t size, uint64_t base)
    : base_(base), chip_(bytes, size), access_(chip_, base) {}

// The context's environment points into members such as access_ and codes_, so the stores are
// released here, before those members are destroyed.
FlashStore::~FlashStore() { Release(); }

varsmm::VARSMM_ENV FlashStore::Environment() {
    varsmm::VARSMM_ENV e{};
    e.SmmAllocatePool = SmramPool::Allocate;
    e.SmmFreePool = SmramPool::Free;
    e.StatusCode = codes_.GetProtocol();
    e.Flash = access_.Interface();
    e.LocateHandleBuffer = FirmwareVolumes::LocateHandleBuffer;
    e.HandleProtocol = FirmwareVolumes::HandleProtocol;
    e.FreePool = FirmwareVolumes::FreePool;
    return e;
}

EFI_STATUS FlashStore::Load(uint64_t mainArea, uint64_t backupArea, uint32_t size,
                            uint32_t modeFlags) {
    // The old stores must go before the context is initialised again. loaded_ is set before the
    // setup runs, so even a failed setup is released later.
    Release();
    varsmm::NvramContextInit(ctx_, Environment());
    varsmm::NVRAM_STORE_CONFIG config{mainArea, backupArea, size, modeFlags, 0};
    loaded_ = true;
    return varsmm::SetupStores(ctx_, config);
}

EFI_STATUS FlashStore::Load(const Areas& areas, bool readOnly) {
    return Load(base_ + areas.main, areas.backup ? base_ + *areas.backup : 0,
                static_cast<uint32_t>(areas.size), readOnly ? varsmm::NVRAM_MODE_MEMORY_ONLY : 0);
}

// The flag makes repeated calls harmless: the second one finds nothing loaded.
void FlashStore::Release() {
    if (loaded_) varsmm::ReleaseStores(ctx_);
    loaded_ = false;
}

std::vector<Variable> FlashStore::Variables() {
    std::vector<Variable> out;
    bool mfgListed = false;
    for (UINT32 i = 0; i < ctx_.StoreCount; ++i) {
        varsmm::NVRAM_STORE& s = *ctx_.List[i];
        if (&s == ctx_.VolatileStore) continue;
        mfgListed |= s.ContainerName == varsmm::MFG_DEFAULTS_NAME;
        CollectStore(ctx_, s, out);
    }
    // The manufacturing defaults are in the list only in manufacturing mode; show them anyway.
    if (!mfgListed) {
        // This store lives only for the listing and is not entered in the context's list.
        varsmm::NVRAM_STORE mfg{};
        if (varsmm::AttachDefaultsStore(ctx_, mfg, varsmm::MFG_DEFAULTS_NAME))
            CollectStore(ctx_, mfg, out);
    }
    return out;
}

EFI_STATUS FlashStore::Read(const std::u16string& name, const EFI_GUID& guid,
                            std::vector<uint8_t>& data, uint32_t& attributes) {
    varsmm::VARIABLE_REF first{};
    EFI_STATUS s = varsmm::FindVariable(ctx_, name.c_str(), guid, &first, nullptr);
    if (s != EFI_SUCCESS) return s;
    UINTN size = 0;
    UINT32 a = 0;
    // The first call passes no buffer just to learn the size, so "buffer too small" is the
    // expected answer here and not a failure. The second call fills the vector.
    s = varsmm::ReadVariable(first, nullptr, &size, &a);
    if (s != EFI_SUCCESS && s != EFI_BUFFER_TOO_SMALL) return s;
    data.assign(size, 0);
    s = varsmm::ReadVariable(first, data.data(), &size, &a);
    attributes = a;
    return s;
}

EFI_STATUS FlashStore::Write(const std::u16string& name, const EFI_GUID& guid, uint32_t attributes,
                             const std::vector<uint8_t>& data) {
    return varsmm::StoreWriteVariable(
        ctx_, {name.c_str(), guid, attributes, data.data(), data.size(), nullptr});
}

EFI_STATUS FlashStore::Delete(const std::u16string& name, const EFI_GUID& guid) {
    // A write with no attributes and no data is how a variable is deleted, as with the UEFI
    // SetVariable service.
    return varsmm::StoreWriteVariable(ctx_, {name.c_str(), guid, 0, nullptr, 0, nullptr});
}

uint64_t FlashStore::MaximumDataSize(const std::u16string& name) {
    uint64_t fixed = varsmm::NVAR_HEADER_SIZE + 1 + varsmm::NameStorageBytes(name.c_str());
    // The comparison keeps the unsigned subtraction from wrapping when a long name alone exceeds
    // the record limit; the room is then 0.
    uint64_t recordRoom = fixed < varsmm::NVAR_MAX_SIZE ? varsmm::NVAR_MAX_SIZE - fixed : 0;
    return recordRoom < 0xFFFF ? recordRoom : 0xFFFF;
}

// Copies the store into a temporary one and commits that over the original. The commit runs only
// after a good copy, and the temporary store is freed whether or not either step failed.
EFI_STATUS FlashStore::Compact() {
    varsmm::NVRAM_STORE& nv = *ctx_.NvStore;
    varsmm::NVRAM_STORE temp;
    EFI_STATUS s = varsmm::CreateTempStore(ctx_, nv.Size, nv.DataOffset, nv.Flags, &temp);
    if (EFI_ERROR(s)) return s;
    s = varsmm::CopyStore(ctx_, nv, temp, nullptr, nullptr, nullptr);
    if (!EFI_ERROR(s)) s = varsmm::StoreCommit(ctx_, nv, temp);
    varsmm::FreeTempStore(ctx_, temp);
    return s;
}

uint64_t FlashStore::UsedBytes() const {
    const varsmm::NVRAM_STORE& nv = *ctx_.NvStore;
    // Deleted and superseded records below the write position count as used until a compaction
    // removes them.
    return static_cast<uint64_t>(nv.WritePosition - nv.Image);
}

}  // namespace board::nvram

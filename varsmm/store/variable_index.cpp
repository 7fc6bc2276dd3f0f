#include "varsmm/store/variable_index.h"

#include "varsmm/store/nvar_record.h"
#include "varsmm/store/scratch.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

namespace {

constexpr UINT32 kOffsetBits = 24;
constexpr UINT32 kOffsetMask = (1u << kOffsetBits) - 1;

// Over the name as UTF-16 units (either storage form hashes alike) and the GUID bytes.
bool HashVariable(const NVRAM_STORE& store, const UINT8* head, UINT32* hash) {
    EFI_GUID guid;
    if (StoredNameBytes(head) == 0 || !RecordGuid(store, head, &guid)) return false;
    UINT32 h = 2166136261u;
    auto mix = [&h](UINT8 b) { h = (h ^ b) * 16777619u; };
    const UINT8* p = head + RecordNameOffset(RecordAttributes(head));
    bool ascii = (RecordAttributes(head) & NVAR_ASCII_NAME) != 0;
    UINTN length = RecordNameLength(head);
    for (UINTN i = 0; i < length; ++i) {
        UINT16 c = ascii ? p[i] : Read16(p + 2 * i);
        mix(static_cast<UINT8>(c));
        mix(static_cast<UINT8>(c >> 8));
    }
    UINT8 g[16];
    GuidToBytes(guid, g);
    for (UINT8 b : g) mix(b);
    // Spreads the bits, so that the low ones (the place) and the high ones (the tag) are both
    // good.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    *hash = h;
    return true;
}

UINT32 Tag(const VARIABLE_INDEX& index, UINT32 hash) {
    return index.Tagged ? (hash & ~kOffsetMask) : 0;
}

UINT32 EntryOffset(const VARIABLE_INDEX& index, UINT32 entry) {
    return (index.Tagged ? (entry & kOffsetMask) : entry) - 1;
}

void Insert(VARIABLE_INDEX& index, const UINT8* head, UINT32 hash) {
    // At most three quarters full, so that probe sequences stay short and always end at an
    // empty entry.
    if (index.Used >= (index.Mask + 1) / 4 * 3) {
        index.Entries = nullptr;  // lookups walk the store from now on
        return;
    }
    UINT32 entry = Tag(index, hash) | static_cast<UINT32>(head - index.Store->Image + 1);
    UINT32 at = hash & index.Mask;
    while (index.Entries[at] != 0) at = (at + 1) & index.Mask;
    index.Entries[at] = entry;
    ++index.Used;
}

}  // namespace

void VariableIndexBuild(NVRAM_CONTEXT& ctx, const NVRAM_STORE& store, VARIABLE_INDEX* index) {
    *index = VARIABLE_INDEX{&store, nullptr, nullptr, 0, 0, 0};
    if (store.Image == nullptr || store.Size == 0 || store.Size >= 0xFFFFFFFFull) return;
    // The copy itself needs a slot for each variable's name and data.
    UINTN free_slots = 0;
    for (UINTN i = 0; i < SCRATCH_SLOTS; ++i) free_slots += (ctx.Scratch.InUse & (1u << i)) == 0;
    if (free_slots < 2) return;
    // The largest power of two of entries the slot holds: more than one entry per 8 bytes of
    // the slot, which is as large as the largest writable store, while a head record takes 13
    // bytes or more: the table of such a store is never more than about 60% full.
    UINTN entries = 1;
    while (entries <= ctx.Scratch.SlotSize / (2 * sizeof(UINT32)) && entries < 0x20000000u)
        entries *= 2;
    if (entries * sizeof(UINT32) > ctx.Scratch.SlotSize) return;
    UINT8* slot = ScratchAlloc(ctx, entries * sizeof(UINT32));
    if (slot == nullptr) return;
    SetMem(slot, entries * sizeof(UINT32), 0);
    index->Slot = slot;
    index->Entries = reinterpret_cast<UINT32*>(slot);
    index->Mask = static_cast<UINT32>(entries - 1);
    index->Tagged = store.Size <= kOffsetMask;
    for (UINT8* r = LiveHeadFrom(store, FirstRecordAddress(store)); r != nullptr;
         r = NextLiveHead(store, r)) {
        VariableIndexAdd(*index, r);
    }
}

void VariableIndexFree(NVRAM_CONTEXT& ctx, VARIABLE_INDEX* index) {
    if (index->Slot != nullptr) ScratchFree(ctx, index->Slot);
    index->Slot = nullptr;
    index->Entries = nullptr;
}

UINT8* VariableIndexFind(const VARIABLE_INDEX& index, const NVRAM_STORE& from, const UINT8* head) {
    const NVRAM_STORE& store = *index.Store;
    if (index.Entries == nullptr) return FindLike(store, from, head);
    UINT32 hash;
    if (!HashVariable(from, head, &hash)) return nullptr;  // such a record names no variable
    UINT32 tag = Tag(index, hash);
    for (UINT32 at = hash & index.Mask; index.Entries[at] != 0; at = (at + 1) & index.Mask) {
        UINT32 entry = index.Entries[at];
        if (index.Tagged && (entry & ~kOffsetMask) != tag) continue;
        UINT8* r = store.Image + EntryOffset(index, entry);
        if (RecordValid(store, r) && IsLiveHead(r) && SameVariable(store, r, from, head)) return r;
    }
    return nullptr;
}

void VariableIndexAdd(VARIABLE_INDEX& index, const UINT8* head) {
    UINT32 hash;
    if (index.Entries == nullptr || !HashVariable(*index.Store, head, &hash)) return;
    Insert(index, head, hash);
}

}  // namespace varsmm

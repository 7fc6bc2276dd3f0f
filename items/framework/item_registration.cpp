#include "items/framework/item_registration.h"

#include "items/framework/item_arena.h"
#include "items/platform/trace_format.h"

namespace hwitems {

namespace {

// The slots steps have filled, so that a host loading the items again can empty them. The
// provider fills 166; what does not fit is counted, so a reset can tell it was incomplete.
constexpr uint32_t kTrackedSlots = 1024;
C_ITEM** g_filledSlots[kTrackedSlots];
uint32_t g_filledSlotCount;
uint32_t g_untrackedSlotCount;

void TrackSlot(C_ITEM** slot) {
    for (uint32_t i = 0; i < g_filledSlotCount; ++i) {
        if (g_filledSlots[i] == slot) return;
    }
    if (g_filledSlotCount < kTrackedSlots) {
        g_filledSlots[g_filledSlotCount++] = slot;
    } else {
        ++g_untrackedSlotCount;
    }
}

}  // namespace

bool ItemSlotsReset() {
    for (uint32_t i = 0; i < g_filledSlotCount; ++i) *g_filledSlots[i] = nullptr;
    const bool complete = g_untrackedSlotCount == 0;
    g_filledSlotCount = 0;
    g_untrackedSlotCount = 0;
    return complete;
}

void RunItemDef(const ItemDef& def) {
    ITEM_INFO local = def.info;
    const bool registered = def.infoCallback != nullptr;
    if (registered) Trace("to initialize item %08X\n", def.info.id);
    void* memory = ItemArenaAlloc(def.size);
    if (memory == nullptr) {
        // No object exists: the slot stays empty and the item is kept from the host.
        *def.slot = nullptr;
        Trace("item %08X not created: item arena full\n", def.info.id);
        return;
    }
    C_ITEM* item = def.construct(memory, local);
    *def.slot = item;
    TrackSlot(def.slot);
    if (!registered) return;
    item->GetInfo(&local);  // the constructor may have changed its copy
    if (local.flags & ITEM_FLAG_INTERNAL) {
        Trace("register internal item %08X\n", def.info.id);
        return;
    }
    Trace("register item %08X\n", def.info.id);
    Register(def.infoCallback, def.getCallback, def.setCallback);
}

void ItemInfoCall(C_ITEM* item, void* record) { item->GetInfo(static_cast<ITEM_INFO*>(record)); }

void ItemGetCall(C_ITEM* item, void* record) {
    auto* itemStatus = static_cast<ITEM_STATUS*>(record);
    itemStatus->status = ITEM_STATUS_INVALID;
    item->GetItem(itemStatus);
    if (itemStatus->status == ITEM_STATUS_INVALID) {
        ITEM_INFO info;
        item->GetInfo(&info);
        Trace("item %08X GetItem function return invalid status\n", info.id);
    }
}

void ItemSetCall(C_ITEM* item, void* record) {
    auto* itemStatus = static_cast<ITEM_STATUS*>(record);
    itemStatus->status = ITEM_STATUS_INVALID;
    item->SetItem(itemStatus);
    if (itemStatus->status == ITEM_STATUS_INVALID) {
        ITEM_INFO info;
        item->GetInfo(&info);
        Trace("item %08X SetItem function return invalid status\n", info.id);
    }
}

}  // namespace hwitems

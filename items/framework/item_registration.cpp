#include "items/framework/item_registration.h"

#include "common/kernel32_api.h"
#include "items/framework/item_arena.h"
#include "items/framework/trace_format.h"

void RunItemDef(const ItemDef& def) {
    ITEM_INFO local = def.info;
    const bool registered = def.infoCallback != nullptr;
    if (registered) OutputDebugStringA(TraceFormat("to initialize item %08X\n", def.info.id));
    void* memory = ItemArenaAlloc(def.size);
    if (memory == nullptr) {
        // No object exists: leave the slot empty and keep the item from the host.
        OutputDebugStringA(TraceFormat("item %08X not created: item arena full\n", def.info.id));
        return;
    }
    C_ITEM* item = def.construct(memory, local);
    *def.slot = item;
    if (!registered) return;
    item->GetInfo(&local);  // the constructor may have changed its copy
    if (local.flags & ITEM_FLAG_INTERNAL) {
        OutputDebugStringA(TraceFormat("register internal item %08X\n", def.info.id));
        return;
    }
    OutputDebugStringA(TraceFormat("register item %08X\n", def.info.id));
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
        OutputDebugStringA(
            TraceFormat("item %08X GetItem function return invalid status\n", info.id));
    }
}

void ItemSetCall(C_ITEM* item, void* record) {
    auto* itemStatus = static_cast<ITEM_STATUS*>(record);
    itemStatus->status = ITEM_STATUS_INVALID;
    item->SetItem(itemStatus);
    if (itemStatus->status == ITEM_STATUS_INVALID) {
        ITEM_INFO info;
        item->GetInfo(&info);
        OutputDebugStringA(
            TraceFormat("item %08X SetItem function return invalid status\n", info.id));
    }
}

#include "varsmm/store/name_cache.h"

#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

static UINTN BucketOf(CHAR16 c) {
    if (c >= 'A' && c <= 'Z') return static_cast<UINTN>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<UINTN>(c - 'a');
    return 26;
}

UINT32 StoreIndexOf(const NVRAM_CONTEXT& ctx, const NVRAM_STORE* store) {
    for (UINT32 i = 0; i < ctx.StoreCount; ++i) {
        if (ctx.List[i] == store) return i;
    }
    return NVRAM_MAX_STORES;
}

void NameCacheInit(NVRAM_CONTEXT& ctx) {
    NAME_CACHE& c = ctx.Cache;
    if (c.Pool == nullptr)
        c.Pool = static_cast<UINT8*>(PoolAllocate(ctx.Env, NAME_CACHE_POOL_SIZE));
    c.Active = c.Pool != nullptr;
}

void NameCacheDisable(NVRAM_CONTEXT& ctx) { ctx.Cache.Active = false; }

static void Clear(NAME_CACHE& c) {
    for (UINTN i = 0; i < NAME_CACHE_BUCKETS; ++i) c.Buckets[i] = NAME_CACHE_BUCKET{};
    c.PoolUsed = 0;
    c.FreeList = nullptr;
}

static NAME_CACHE_NODE* NewNode(NAME_CACHE& c) {
    if (c.Pool != nullptr && c.PoolUsed + sizeof(NAME_CACHE_NODE) <= NAME_CACHE_POOL_SIZE) {
        auto* n = reinterpret_cast<NAME_CACHE_NODE*>(c.Pool + c.PoolUsed);
        c.PoolUsed += sizeof(NAME_CACHE_NODE);
        return n;
    }
    NAME_CACHE_NODE* n = c.FreeList;
    if (n != nullptr) c.FreeList = n->Next;
    return n;
}

static void Unlink(NAME_CACHE_BUCKET& b, NAME_CACHE_NODE* n) {
    if (n->Previous != nullptr) n->Previous->Next = n->Next;
    if (n->Next != nullptr) n->Next->Previous = n->Previous;
    if (b.First == n) b.First = n->Next;
}

static void FillFilter(NAME_CACHE_NODE* n, const UINT8* head) {
    CHAR16 name[NAME_CACHE_FILTER + 2];
    UINTN length = RecordNameLength(head);
    const UINT8* p = head + RecordNameOffset(RecordAttributes(head));
    bool ascii = (RecordAttributes(head) & NVAR_ASCII_NAME) != 0;
    UINTN take = length < NAME_CACHE_FILTER + 1 ? length : NAME_CACHE_FILTER + 1;
    for (UINTN i = 0; i < take; ++i)
        name[i] = ascii ? p[i] : static_cast<CHAR16>(Read16(p + 2 * i));
    for (UINTN k = 0; k < NAME_CACHE_FILTER; ++k) {
        n->Filter[k] = k + 1 < take ? name[k + 1] : 0;
    }
}

static bool FilterAdmits(const NAME_CACHE_NODE* n, const CHAR16* query) {
    UINTN length = 0;
    while (length <= NAME_CACHE_FILTER && query[length] != 0) ++length;
    for (UINTN k = 0; k < NAME_CACHE_FILTER; ++k) {
        if (n->Filter[k] == 0) return true;
        if (k + 1 >= length || query[k + 1] != n->Filter[k]) return false;
    }
    return true;
}

static CHAR16 FirstChar(const UINT8* head) {
    const UINT8* p = head + RecordNameOffset(RecordAttributes(head));
    return (RecordAttributes(head) & NVAR_ASCII_NAME) ? p[0] : static_cast<CHAR16>(Read16(p));
}

static void Insert(NVRAM_CONTEXT& ctx, UINT32 index, UINT8* head, bool replace) {
    NVRAM_STORE& store = *ctx.List[index];
    NAME_CACHE_BUCKET& b = ctx.Cache.Buckets[BucketOf(FirstChar(head))];
    if (replace) {
        for (NAME_CACHE_NODE* n = b.First; n != nullptr; n = n->Next) {
            if (n->StoreIndex >= ctx.StoreCount) continue;
            NVRAM_STORE& s = *ctx.List[n->StoreIndex];
            if (((s.Flags ^ store.Flags) & STORE_NONVOLATILE) != 0) continue;
            if (!SameVariable(s, n->Head, store, head)) continue;
            n->Head = head;
            n->Last = nullptr;
            n->StoreIndex = index;
            return;
        }
    }
    b.Count++;
    NAME_CACHE_NODE* n = NewNode(ctx.Cache);
    if (n == nullptr) return;  // the bucket no longer matches its list: lookups scan
    n->Head = head;
    n->Last = nullptr;
    n->StoreIndex = index;
    FillFilter(n, head);
    n->Previous = nullptr;
    n->Next = b.First;
    if (b.First != nullptr) b.First->Previous = n;
    b.First = n;
}

void NameCacheRebuild(NVRAM_CONTEXT& ctx) {
    NAME_CACHE& c = ctx.Cache;
    if (c.Pool == nullptr) return;
    Clear(c);
    for (UINT32 i = ctx.StoreCount; i-- > 0;) {
        NVRAM_STORE& s = *ctx.List[i];
        if (s.Image == nullptr || s.Size == 0) continue;
        for (UINT8* r = LiveHeadFrom(s, s.FirstRecord); r != nullptr; r = NextLiveHead(s, r)) {
            if (StoredNameBytes(r) == 0) continue;
            Insert(ctx, i, r, true);
        }
    }
}

EFI_STATUS NameCacheLookup(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                           VARIABLE_REF* first, bool* present) {
    NAME_CACHE_BUCKET& b = ctx.Cache.Buckets[BucketOf(name[0])];
    bool stale = false;
    UINT32 walked = 0;
    *present = false;
    for (NAME_CACHE_NODE* n = b.First; n != nullptr; n = n->Next) {
        ++walked;
        if (!FilterAdmits(n, name)) continue;
        if (n->StoreIndex >= ctx.StoreCount) {
            stale = true;
            continue;
        }
        NVRAM_STORE& s = *ctx.List[n->StoreIndex];
        if (!RecordValid(s, n->Head) || !IsLiveHead(n->Head)) {
            stale = true;
            continue;
        }
        if (!RecordMatches(s, n->Head, name, guid)) continue;
        UINT8* from = (n->Last != nullptr && RecordValid(s, n->Last)) ? n->Last : n->Head;
        n->Last = ChainLast(s, from);
        *first = VARIABLE_REF{&s, n->Head, n->Last};
        *present = true;
        return EFI_SUCCESS;
    }
    if (stale || walked < b.Count) return EFI_UNSUPPORTED;
    return EFI_NOT_FOUND;
}

void NameCacheOnHeadAppended(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT8* head,
                             const VARIABLE_REF& prior) {
    if (!ctx.Cache.Active) return;
    UINT32 index = StoreIndexOf(ctx, &store);
    if (index >= ctx.StoreCount) return;
    if (prior.Store == nullptr) {
        Insert(ctx, index, head, false);
        return;
    }
    if ((prior.Store->Flags & STORE_DEFAULTS) == 0) return;
    // A default in a store before this one stays the first instance (std-first mode, or the
    // manufacturing defaults); one after it, as StdDefaults in manufacturing mode, does not.
    if (StoreIndexOf(ctx, prior.Store) < index) return;
    NAME_CACHE_BUCKET& b = ctx.Cache.Buckets[BucketOf(FirstChar(head))];
    for (NAME_CACHE_NODE* n = b.First; n != nullptr; n = n->Next) {
        if (n->Head == prior.Head) {
            n->Head = head;
            n->Last = nullptr;
            n->StoreIndex = index;
            return;
        }
    }
}

void NameCacheOnDeleted(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid) {
    if (!ctx.Cache.Active) return;
    NAME_CACHE_BUCKET& b = ctx.Cache.Buckets[BucketOf(name[0])];
    NAME_CACHE_NODE* node = nullptr;
    for (NAME_CACHE_NODE* n = b.First; n != nullptr; n = n->Next) {
        if (n->StoreIndex >= ctx.StoreCount) continue;
        NVRAM_STORE& s = *ctx.List[n->StoreIndex];
        // The deleted head is still a valid record with its name and GUID.
        if (RecordValid(s, n->Head) && RecordMatches(s, n->Head, name, guid)) {
            node = n;
            break;
        }
    }
    for (UINT32 i = 0; i < ctx.StoreCount; ++i) {
        NVRAM_STORE& s = *ctx.List[i];
        if ((s.Flags & (STORE_NONVOLATILE | STORE_DEFAULTS)) !=
            (STORE_NONVOLATILE | STORE_DEFAULTS)) {
            continue;
        }
        UINT8* head = FindInStore(s, name, guid);
        if (head == nullptr) continue;
        if (node != nullptr) {
            node->Head = head;
            node->Last = nullptr;
            node->StoreIndex = i;
        }
        return;
    }
    if (node == nullptr) return;
    Unlink(b, node);
    b.Count--;
    node->Next = ctx.Cache.FreeList;
    ctx.Cache.FreeList = node;
}

}  // namespace varsmm

/*
 * Hash table from a variable's name to the head record a lookup should see first, which spares a
 * scan of the stores. Buckets and nodes share one pool; appends and deletions adjust single nodes,
 * and NameCacheRebuild fills the table anew. Each bucket counts its variables beside its list, and
 * a count above the nodes present means that a miss there proves nothing. Nodes hold record
 * addresses and list indexes, so moving an image or changing the store list calls for a rebuild.
 */
#include "varsmm/store/name_cache.h"

#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_walk.h"

namespace varsmm {

namespace {

// FNV-1a over the UTF-16 units, with a final mix so that the low bits pick buckets evenly.
// An 8-bit stored name hashes as its widened units, so both storage forms agree.
class NameHash {
  public:
    void Add(CHAR16 unit) {
        value_ = (value_ ^ (unit & 0xFF)) * 16777619u;
        value_ = (value_ ^ (unit >> 8)) * 16777619u;
    }
    UINT32 Value() const {
        UINT32 h = value_;
        h ^= h >> 16;
        h *= 0x45D9F3Bu;
        h ^= h >> 16;
        return h;
    }

  private:
    UINT32 value_ = 2166136261u;
};

// Must agree with HashOfRecord for the same name, or lookups would search the wrong bucket. The
// terminator is not hashed.
UINT32 HashOfQuery(const CHAR16* name) {
    NameHash h;
    for (UINTN i = 0; name[i] != 0; ++i) h.Add(name[i]);
    return h.Value();
}

UINT32 HashOfRecord(const UINT8* head) {
    NameHash h;
    UINTN length = RecordNameLength(head);
    const UINT8* p = head + RecordNameOffset(RecordAttributes(head));
    bool ascii = (RecordAttributes(head) & NVAR_ASCII_NAME) != 0;
    for (UINTN i = 0; i < length; ++i) h.Add(ascii ? p[i] : static_cast<CHAR16>(Read16(p + 2 * i)));
    return h.Value();
}

NAME_CACHE_BUCKET& BucketOf(NAME_CACHE& c, UINT32 hash) {
    // The mask needs a power-of-two bucket count, which NameCacheInit ensures: with 64 buckets,
    // hash 0x1234 goes to bucket 0x34.
    return c.Buckets[hash & (c.BucketCount - 1)];
}

// The free list is dropped along with the buckets, because its nodes lie in the pool that is now
// handed out from the start again.
void Clear(NAME_CACHE& c) {
    for (UINTN i = 0; i < c.BucketCount; ++i) c.Buckets[i] = NAME_CACHE_BUCKET{};
    c.PoolUsed = 0;
    c.FreeList = nullptr;
}

// Takes unused pool space first and recycled nodes afterwards; null means that both are exhausted.
// A recycled node still has its old fields, which Insert overwrites.
NAME_CACHE_NODE* NewNode(NAME_CACHE& c) {
    if (c.PoolUsed + sizeof(NAME_CACHE_NODE) <= c.PoolSize) {
        NAME_CACHE_NODE* n = c.Nodes + c.PoolUsed / sizeof(NAME_CACHE_NODE);
        c.PoolUsed += sizeof(NAME_CACHE_NODE);
        return n;
    }
    NAME_CACHE_NODE* n = c.FreeList;
    if (n != nullptr) c.FreeList = n->Next;
    return n;
}

void Unlink(NAME_CACHE_BUCKET& b, NAME_CACHE_NODE* node) {
    // Walking the links instead of the nodes lets the first node be removed like the others.
    for (NAME_CACHE_NODE** link = &b.First; *link != nullptr; link = &(*link)->Next) {
        if (*link == node) {
            *link = node->Next;
            return;
        }
    }
}

// Clearing Last makes the next lookup follow the chain from the new head. The hash is left alone,
// since an existing node is repointed within the same variable.
void Point(NAME_CACHE_NODE* n, UINT32 index, UINT8* head) {
    n->Head = head;
    n->Last = nullptr;
    n->StoreIndex = index;
}

// The node of the variable whose live head record `head` lies in `store`: same name, GUID and
// non-volatile flag of its store. Null when there is none.
NAME_CACHE_NODE* NodeLike(NVRAM_CONTEXT& ctx, NAME_CACHE_BUCKET& b, UINT32 hash,
                          const NVRAM_STORE& store, const UINT8* head) {
    for (NAME_CACHE_NODE* n = b.First; n != nullptr; n = n->Next) {
        // The index is checked before it is used, as a node may be older than the present store
        // list.
        if (n->Hash != hash || n->StoreIndex >= ctx.StoreCount) continue;
        NVRAM_STORE& s = *ctx.List[n->StoreIndex];
        if (((s.Flags ^ store.Flags) & STORE_NONVOLATILE) != 0) continue;
        if (SameVariable(s, n->Head, store, head)) return n;
    }
    return nullptr;
}

// With replace set, a node of the same variable is repointed; otherwise the caller must know that
// there is none, or the variable would get two.
void Insert(NVRAM_CONTEXT& ctx, UINT32 index, UINT8* head, bool replace) {
    NVRAM_STORE& store = *ctx.List[index];
    UINT32 hash = HashOfRecord(head);
    NAME_CACHE_BUCKET& b = BucketOf(ctx.Cache, hash);
    if (replace) {
        if (NAME_CACHE_NODE* n = NodeLike(ctx, b, hash, store, head)) {
            Point(n, index, head);
            return;
        }
    }
    // Counted even if no node can be had. A bucket with 3 nodes then has a count of 4, and a miss
    // that walks 3 nodes is reported as inconclusive.
    b.Count++;
    NAME_CACHE_NODE* n = NewNode(ctx.Cache);
    if (n == nullptr) return;  // the bucket no longer matches its list: lookups scan
    Point(n, index, head);
    n->Hash = hash;
    n->Next = b.First;
    b.First = n;
}

}  // namespace

UINT32 StoreIndexOf(const NVRAM_CONTEXT& ctx, const NVRAM_STORE* store) {
    for (UINT32 i = 0; i < ctx.StoreCount; ++i) {
        if (ctx.List[i] == store) return i;
    }
    // Callers compare the result with StoreCount to recognise a store that is not listed.
    return NVRAM_MAX_STORES;
}

void NameCacheInit(NVRAM_CONTEXT& ctx) {
    NAME_CACHE& c = ctx.Cache;
    // The pool is allocated once. A later call just switches the cache on again with its old
    // nodes, and changes made while it was off are not in them until a rebuild.
    if (c.Pool == nullptr) {
        UINT64 bytes = 0;
        if (ctx.NvStore != nullptr) bytes += ctx.NvStore->Size;
        if (ctx.VolatileStore != nullptr) bytes += ctx.VolatileStore->Size;
        UINTN nodes = static_cast<UINTN>(bytes / NAME_CACHE_BYTES_PER_NODE);
        if (nodes < NAME_CACHE_MIN_NODES) nodes = NAME_CACHE_MIN_NODES;
        // Rounds up to a power of two of at least half the node count: 100 nodes give 64 buckets.
        UINTN buckets = 1;
        while (buckets < nodes / 2) buckets <<= 1;
        UINTN bucket_bytes = buckets * sizeof(NAME_CACHE_BUCKET);
        UINTN node_bytes = nodes * sizeof(NAME_CACHE_NODE);
        c.Pool = static_cast<UINT8*>(PoolAllocate(ctx.Env, bucket_bytes + node_bytes));
        if (c.Pool != nullptr) {
            c.Buckets = reinterpret_cast<NAME_CACHE_BUCKET*>(c.Pool);
            c.BucketCount = buckets;
            c.Nodes = reinterpret_cast<NAME_CACHE_NODE*>(c.Pool + bucket_bytes);
            c.PoolSize = node_bytes;
            Clear(c);
        }
    }
    // Without a pool the cache stays off, and the update functions below return at once.
    c.Active = c.Pool != nullptr;
}

// The pool and its nodes are kept, so that NameCacheInit can switch the cache on again.
void NameCacheDisable(NVRAM_CONTEXT& ctx) { ctx.Cache.Active = false; }

void NameCacheRebuild(NVRAM_CONTEXT& ctx) {
    NAME_CACHE& c = ctx.Cache;
    if (c.Pool == nullptr) return;
    Clear(c);
    // Runs from the last store to the first with replace set, so the earliest store wins: a
    // variable in stores 0 and 2 ends up pointing at store 0.
    for (UINT32 i = ctx.StoreCount; i-- > 0;) {
        NVRAM_STORE& s = *ctx.List[i];
        if (s.Image == nullptr || s.Size == 0) continue;
        for (UINT8* r = LiveHeadFrom(s, s.FirstRecord); r != nullptr; r = NextLiveHead(s, r)) {
            if (StoredNameBytes(r) == 0) continue;
            Insert(ctx, i, r, true);
        }
    }
}

// Needs an allocated pool, because the bucket is used without a check. EFI_NOT_FOUND is a firm
// answer, while EFI_UNSUPPORTED tells the caller to scan the stores.
EFI_STATUS NameCacheLookup(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid,
                           VARIABLE_REF* first, bool* present) {
    UINT32 hash = HashOfQuery(name);
    NAME_CACHE_BUCKET& b = BucketOf(ctx.Cache, hash);
    bool stale = false;
    UINT32 walked = 0;
    *present = false;
    for (NAME_CACHE_NODE* n = b.First; n != nullptr; n = n->Next) {
        ++walked;
        if (n->Hash != hash) continue;
        if (n->StoreIndex >= ctx.StoreCount) {
            stale = true;
            continue;
        }
        NVRAM_STORE& s = *ctx.List[n->StoreIndex];
        if (!RecordValid(s, n->Head) || !IsLiveHead(n->Head)) {
            // A dead node may be the one being looked for, so a miss after it is not conclusive.
            stale = true;
            continue;
        }
        if (!RecordMatches(s, n->Head, name, guid)) continue;
        // Resumes at the chain end found last time, which keeps repeated lookups of a long chain
        // short; an invalid Last falls back to the head.
        UINT8* from = (n->Last != nullptr && RecordValid(s, n->Last)) ? n->Last : n->Head;
        n->Last = ChainLast(s, from);
        *first = VARIABLE_REF{&s, n->Head, n->Last};
        *present = true;
        return EFI_SUCCESS;
    }
    if (stale || walked < b.Count) return EFI_UNSUPPORTED;
    return EFI_NOT_FOUND;
}

EFI_STATUS NameCacheEarliestStore(NVRAM_CONTEXT& ctx, UINT32 index, const UINT8* head,
                                  UINT32* earliest) {
    if (!ctx.Cache.Active || index >= ctx.StoreCount) return EFI_UNSUPPORTED;
    NVRAM_STORE& store = *ctx.List[index];
    UINT32 hash = HashOfRecord(head);
    NAME_CACHE_NODE* n = NodeLike(ctx, BucketOf(ctx.Cache, hash), hash, store, head);
    // A node for a store after index says nothing about the stores before it, so the caller has to
    // compare them itself.
    if (n == nullptr || n->StoreIndex > index) return EFI_UNSUPPORTED;
    NVRAM_STORE& s = *ctx.List[n->StoreIndex];
    if (!RecordValid(s, n->Head) || !IsLiveHead(n->Head)) return EFI_UNSUPPORTED;
    *earliest = n->StoreIndex;
    return EFI_SUCCESS;
}

void NameCacheOnHeadAppended(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, UINT8* head,
                             const VARIABLE_REF& prior) {
    if (!ctx.Cache.Active) return;
    UINT32 index = StoreIndexOf(ctx, &store);
    if (index >= ctx.StoreCount) return;
    // No prior instance means a new variable, so it gets a node without a search for an old one.
    if (prior.Store == nullptr) {
        Insert(ctx, index, head, false);
        return;
    }
    if ((prior.Store->Flags & STORE_DEFAULTS) == 0) return;
    // A default in a store before this one stays the first instance (std-first mode, or the
    // manufacturing defaults); one after it, as StdDefaults in manufacturing mode, does not.
    if (StoreIndexOf(ctx, prior.Store) < index) return;
    // So far the variable was seen through its default. Its node is moved to the new record
    // instead of adding a second one, which keeps the bucket count right.
    NAME_CACHE_BUCKET& b = BucketOf(ctx.Cache, HashOfRecord(head));
    for (NAME_CACHE_NODE* n = b.First; n != nullptr; n = n->Next) {
        if (n->Head == prior.Head) {
            Point(n, index, head);
            return;
        }
    }
}

void NameCacheOnDeleted(NVRAM_CONTEXT& ctx, const CHAR16* name, const EFI_GUID& guid) {
    if (!ctx.Cache.Active) return;
    UINT32 hash = HashOfQuery(name);
    NAME_CACHE_BUCKET& b = BucketOf(ctx.Cache, hash);
    NAME_CACHE_NODE* node = nullptr;
    for (NAME_CACHE_NODE* n = b.First; n != nullptr; n = n->Next) {
        if (n->Hash != hash || n->StoreIndex >= ctx.StoreCount) continue;
        NVRAM_STORE& s = *ctx.List[n->StoreIndex];
        // The deleted head is still a valid record with its name and GUID.
        if (RecordValid(s, n->Head) && RecordMatches(s, n->Head, name, guid)) {
            node = n;
            break;
        }
    }
    // With the variable gone its default may show again, so the node is pointed at the first
    // non-volatile defaults store that has the name.
    for (UINT32 i = 0; i < ctx.StoreCount; ++i) {
        NVRAM_STORE& s = *ctx.List[i];
        if ((s.Flags & (STORE_NONVOLATILE | STORE_DEFAULTS)) !=
            (STORE_NONVOLATILE | STORE_DEFAULTS)) {
            continue;
        }
        UINT8* head = FindInStore(s, name, guid);
        if (head == nullptr) continue;
        if (node != nullptr) Point(node, i, head);
        return;
    }
    // No default is left. The count falls together with the list, so later misses in this bucket
    // stay conclusive, and the node becomes available to NewNode.
    if (node == nullptr) return;
    Unlink(b, node);
    b.Count--;
    node->Next = ctx.Cache.FreeList;
    ctx.Cache.FreeList = node;
}

}  // namespace varsmm

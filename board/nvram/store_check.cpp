#include <algorithm>
#include <cstdio>
#include <set>

#include "board/nvram/flash_store.h"
#include "varsmm/store/byte_io.h"
#include "varsmm/store/guid_table.h"
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_header.h"
#include "varsmm/store/store_walk.h"

namespace board::nvram {

namespace {

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

AreaReport InspectArea(std::span<const uint8_t> image, uint64_t at, uint64_t size) {
    AreaReport a;
    a.offset = at;
    const UINT8* p = image.data() + at;
    a.header = varsmm::HeaderAreaLength(p, size) != 0;
    // The length is compared only when a header was found; without one, the field would be
    // arbitrary bytes.
    a.lengthMatches = a.header && varsmm::HeaderFvLength(p) == size;
    a.file = varsmm::NvramFileHeaderValid(p, size);
    a.state = varsmm::StoreState(p, size);
    a.valid = varsmm::StateValid(a.state);
    return a;
}

// Problems of the areas; those that make changing the image unsafe make it broken.
void CheckAreas(std::span<const uint8_t> image, const Areas& layout, StoreReport& r) {
    int current =
        varsmm::SelectArea(r.areas[0].state, r.areas.size() > 1 ? r.areas[1].state : 0x20);
    if (current < 0) {
        r.problems.push_back("no area holds a valid store");
        r.broken = true;
        return;
    }
    AreaReport& cur = r.areas[current];
    cur.current = true;
    if (!cur.lengthMatches) {
        r.problems.push_back("volume length " +
                             Hex(varsmm::HeaderFvLength(image.data() + cur.offset)) +
                             " of the current area differs from the area size " + Hex(layout.size));
        r.broken = true;
    }
    if (r.areas.size() > 1) {
        const AreaReport& other = r.areas[1 - current];
        bool erased = varsmm::AllErased(image.data() + other.offset, layout.size);
        // A superseded store is current only because the area that replaced it lost its volume
        // or file header (a damaged extended-header offset moves the file header too).
        if ((cur.state & 0x10) != 0 && !other.file && !erased) {
            r.problems.push_back("the store at " + Hex(cur.offset) +
                                 " is superseded and the area at " + Hex(other.offset) +
                                 " that replaced it has a damaged volume header");
            r.broken = true;
        }
        if (other.header && !other.lengthMatches) {
            r.problems.push_back(
                "volume length " + Hex(varsmm::HeaderFvLength(image.data() + other.offset)) +
                " of the area at " + Hex(other.offset) + " differs from the area size " +
                Hex(layout.size) + " (a compaction rewrites that area)");
        }
    }
    // The store would be copied on with its header, so the damage would spread.
    if (!cur.file && !r.broken) {
        r.problems.push_back("the NVRAM file header of the current area at " + Hex(cur.offset) +
                             " is not as the firmware writes it (name, type or size)");
        r.broken = true;
    }
}

// A store whose first record is not valid is empty for every reader; the next write would
// then drop the valid records that follow it for good.
void CheckFirstRecord(std::span<const uint8_t> image, const Areas& layout, StoreReport& r) {
    const AreaReport* cur = nullptr;
    for (const AreaReport& a : r.areas) cur = a.current ? &a : cur;
    if (cur == nullptr) return;
    // Only read: the descriptor's fields are set, the image's bytes are not written.
    varsmm::NVRAM_STORE s{};
    s.Image = const_cast<uint8_t*>(image.data() + cur->offset);
    s.Size = layout.size;
    s.DataOffset = static_cast<UINT32>(varsmm::HeaderDataOffset(s.Image, layout.size));
    s.Flags = varsmm::STORE_NONVOLATILE;
    varsmm::OpenStore(s);
    UINT8* first = varsmm::FirstRecordAddress(s);
    if (s.WritePosition != first || varsmm::AllErased(first, varsmm::NVAR_HEADER_SIZE)) return;
    s.WritePosition = s.Image + s.Size;
    if (varsmm::ValidRecordFrom(s, first) == nullptr) return;
    r.problems.push_back("the first record at " + Hex(cur->offset + s.DataOffset) +
                         " is damaged: every reader takes the store for empty, and the records "
                         "after it would be dropped by the next write");
    r.broken = true;
}

// Head records whose name runs past the record or whose GUID index names no written slot.
void CheckHeadRecord(const varsmm::NVRAM_STORE& s, const UINT8* head, StoreReport& r) {
    if (varsmm::StoredNameBytes(head) == 0) ++r.unterminatedNames;
    // A record with this attribute does not refer to the GUID table, so there is no index to
    // check.
    if (varsmm::RecordAttributes(head) & varsmm::NVAR_GUID) return;
    // The GUID table grows downwards in 16-byte slots from slot 0, and the index is the byte after
    // the record header. Index 3 is thus 48 bytes below slot 0.
    const UINT8* slot = s.GuidSlot0 - 16 * static_cast<uint64_t>(head[varsmm::NVAR_HEADER_SIZE]);
    // A slot below the write position would lie among the records, and an erased one was never
    // filled.
    if (slot < s.WritePosition || varsmm::AllErased(slot, 16)) ++r.badGuidIndexes;
}

void WalkRecords(varsmm::NVRAM_STORE& s, StoreReport& r) {
    std::vector<bool> reached(s.Size);  // by offset in the image
    std::vector<UINT8*> valid;
    UINT8* end = s.WritePosition;
    for (UINT8* at = s.Image + s.DataOffset; at < end && end - at >= 6;) {
        if (varsmm::RecordValid(s, at)) {
            valid.push_back(at);
            at += varsmm::RecordSize(at);
            continue;
        }
        UINT16 size = varsmm::RecordSize(at);
        ++r.invalid;
        if (size < varsmm::NVAR_MIN_SIZE || size > varsmm::NVAR_MAX_SIZE || size >= end - at) {
            r.invalidBytes += static_cast<uint64_t>(end - at);
            break;
        }
        r.invalidBytes += size;
        at += size;
    }
    for (UINT8* rec : valid) {
        ++r.records;
        switch (varsmm::LinkState(s, rec)) {
            case varsmm::NVAR_LINK_TORN:
                ++r.tornLinks;
                break;
            case varsmm::NVAR_LINK_DANGLING:
                ++r.danglingLinks;
                break;
            default:
                break;
        }
        if (varsmm::IsDataOnly(rec)) {
            ++r.updates;
            continue;
        }
        (varsmm::RecordAttributes(rec) & varsmm::NVAR_VALID) ? ++r.live : ++r.deleted;
        CheckHeadRecord(s, rec, r);
        // One step at a time, by the rule the chain walk follows: linear in the records, since a
        // chain that runs into another variable's records stops there.
        reached[static_cast<size_t>(rec - s.Image)] = true;
        for (const UINT8* c = varsmm::LinkedRecord(s, rec); c != nullptr;
             c = varsmm::LinkedRecord(s, c)) {
            size_t at = static_cast<size_t>(c - s.Image);
            if (!varsmm::IsDataOnly(c) || reached[at]) {
                ++r.crossLinks;
                break;
            }
            reached[at] = true;
        }
    }
    for (UINT8* rec : valid) {
        if (varsmm::IsDataOnly(rec) && !reached[static_cast<size_t>(rec - s.Image)]) ++r.stray;
    }
}

void MeasureSpace(varsmm::NVRAM_CONTEXT& ctx, varsmm::NVRAM_STORE& s, StoreReport& r) {
    r.writePosition = static_cast<uint64_t>(s.WritePosition - s.Image);
    r.tailClean = varsmm::StoreTailClean(s);
    r.guidSlots = s.GuidCount;
    // Records grow up from the write position and GUID slots grow down, so the gap between them is
    // what can be written without a compaction. If they meet, the gap is 0.
    UINT8* limit = varsmm::NextGuidSlot(s);
    uint64_t inPlace =
        limit > s.WritePosition ? static_cast<uint64_t>(limit - s.WritePosition) : 0;
    for (uint64_t i = 0; i < inPlace; ++i) r.dirtyFreeBytes += s.WritePosition[i] != 0xFF;
    UINT64 freeSpace = 0;
    // If the free space cannot be determined, it stays 0, and so does the reclaimable amount.
    if (!EFI_ERROR(varsmm::StoreFreeSpace(ctx, s, &freeSpace))) r.freeSpace = freeSpace;
    // What a compaction would add: 5000 bytes free in total with 3000 in place leaves 2000
    // reclaimable.
    r.reclaimable = r.freeSpace > inPlace ? r.freeSpace - inPlace : 0;
}

void ListRecordProblems(StoreReport& r) {
    auto add = [&r](uint64_t n, const std::string& what) {
        if (n != 0) r.problems.push_back(std::to_string(n) + " " + what);
    };
    add(r.invalid, "invalid record(s) stepped over");
    add(r.tornLinks,
        "torn link(s): an update was cut short while linking its record, so the variable keeps "
        "its value from before; compact removes it");
    add(r.danglingLinks, "link(s) that lead to no record");
    add(r.crossLinks, "link(s) into another variable's records");
    add(r.stray, "stray update record(s) no chain reaches");
    add(r.unterminatedNames, "record(s) with a name that is not terminated inside the record");
    add(r.badGuidIndexes, "record(s) with a GUID index past the GUID table");
    add(r.dirtyFreeBytes, "programmed byte(s) in the free space, where the next records go");
    if (!r.tailClean) r.problems.push_back("dirty tail: the next write compacts the store first");
}

}  // namespace

StoreReport InspectAreas(std::span<const uint8_t> image) {
    StoreReport r;
    std::string error;
    auto layout = LocateAreas(image, error);
    if (!layout) {
        r.problems.push_back(error);
        r.broken = true;
        return r;
    }
    r.size = layout->size;
    r.areas.push_back(InspectArea(image, layout->main, layout->size));
    if (layout->backup) r.areas.push_back(InspectArea(image, *layout->backup, layout->size));
    CheckAreas(image, *layout, r);
    if (!r.broken) CheckFirstRecord(image, *layout, r);
    return r;
}

StoreReport InspectImage(std::span<const uint8_t> image) {
    StoreReport r = InspectAreas(image);
    if (r.broken) return r;
    std::string error;
    const Areas layout = *LocateAreas(image, error);

    // The session may normalise states in memory: it runs on a copy of the areas alone, at
    // their flash addresses, not of the whole image.
    const uint64_t first = std::min(layout.main, layout.backup.value_or(layout.main));
    const uint64_t end = std::min<uint64_t>(
        std::max(layout.main, layout.backup.value_or(layout.main)) + layout.size, image.size());
    std::vector<uint8_t> copy(image.begin() + static_cast<ptrdiff_t>(first),
                              image.begin() + static_cast<ptrdiff_t>(end));
    FlashStore store(copy.data(), copy.size(), FlashChip::kWindowBase + first);
    Areas inCopy = layout;
    inCopy.main -= first;
    if (inCopy.backup) *inCopy.backup -= first;
    EFI_STATUS s = store.Load(inCopy, true);
    if (EFI_ERROR(s)) {
        r.problems.push_back("the store does not load (status " + Hex(s) + ")");
        r.broken = true;
        return r;
    }
    r.loaded = true;
    WalkRecords(*store.Context().NvStore, r);
    MeasureSpace(store.Context(), *store.Context().NvStore, r);
    ListRecordProblems(r);
    r.healthy = r.problems.empty();
    return r;
}

ImageListing ListImage(std::span<const uint8_t> image) {
    ImageListing out;
    StoreReport areas = InspectAreas(image);
    std::string error;
    auto layout = LocateAreas(image, error);
    if (!layout) {
        out.error = error;
        return out;
    }
    if (areas.broken) out.warnings = areas.problems;
    // A read-only session keeps every change in memory: the chip over the image is only read.
    FlashStore store(const_cast<uint8_t*>(image.data()), image.size());
    EFI_STATUS s = store.Load(*layout, true);
    if (EFI_ERROR(s)) {
        out.error = "no usable NVRAM area (status " + Hex(s) + ")";
        return out;
    }
    out.variables = store.Variables();
    return out;
}

}  // namespace board::nvram

/*
 * Collects what a firmware variable store holds, judges the health of an image, and prints both as
 * text or JSON. The collecting half walks stores in memory: CollectVariables goes over the
 * context's store list and hands each accepted store to CollectStore. CheckImage works from the
 * outside in, first the raw area headers, then a loaded Session and its records, and returns early
 * when a stage fails. The Print functions read only the finished values and reports they are
 * given, so they need no open store.
 */
#include "tools/bsp/nvram_report.h"

#include <cstdio>

#include "varsmm/store/byte_io.h"
#include "varsmm/store/guid_table.h"
#include "varsmm/store/guids.h"
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_header.h"
#include "varsmm/store/store_list.h"
#include "varsmm/store/store_walk.h"

namespace bsp::nvram {

namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // The loop variable is unsigned because a signed char would make the bytes of a multi-byte
    // character negative, and they would fall into the control character branch.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\', out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

// Reads the name from the head of a chain. The buffer is zero-filled and one unit longer than the
// reported length, because the u16string is built from a bare pointer and needs a terminator to
// stop at.
std::string RecordName(const UINT8* head) {
    std::u16string name(varsmm::RecordNameLength(head), u'\0');
    std::vector<CHAR16> buffer(name.size() + 1);
    varsmm::RecordNameCopy(head, buffer.data());
    return Utf16ToUtf8(std::u16string(buffer.data()));
}

// The main store is recognised by identity before its container name is looked at, so it reads
// "nvram" whether or not it has one.
std::string StoreLabel(const varsmm::NVRAM_CONTEXT& ctx, const varsmm::NVRAM_STORE* s) {
    if (s == ctx.NvStore) return "nvram";
    if (s->ContainerName != nullptr) return Utf16ToUtf8(std::u16string(s->ContainerName));
    return "volatile";
}

// Puts a state byte into words. The order of the tests matters: 0x20 and above is also what
// CheckImage passes for an absent backup, and bit 0x10 is tested before 0x08, so a valid state
// with both bits set reads as superseded.
const char* StateText(uint8_t state) {
    if (state >= 0x20) return "no store";
    if (!varsmm::StateValid(state))
        return (state & 0x03) == 0x03 ? "under construction" : "not valid";
    if (state & 0x10) return "valid, superseded";
    return (state & 0x08) ? "valid" : "valid, not yet adopted";
}

}  // namespace

// Appends one entry per live chain. Name, GUID, attributes and offset come from the head record,
// while the data size comes from the last record of the chain, which carries the current value.
static void CollectStore(varsmm::NVRAM_CONTEXT& ctx, varsmm::NVRAM_STORE& s,
                         std::vector<VariableInfo>& out) {
    if (s.Image == nullptr || s.Size == 0) return;
    for (UINT8* r = varsmm::LiveHeadFrom(s, s.FirstRecord); r != nullptr;
         r = varsmm::NextLiveHead(s, r)) {
        EFI_GUID guid;
        // A head without a stored name, or whose GUID cannot be resolved, is left out of the list;
        // the walk still goes on to the next head.
        if (varsmm::StoredNameBytes(r) == 0 || !varsmm::RecordGuid(s, r, &guid)) continue;
        UINT8* last = varsmm::ChainLast(s, r);
        const UINT8* data = nullptr;
        UINTN size = 0;
        varsmm::RecordData(last, &data, &size);
        out.push_back({RecordName(r), guid, varsmm::VariableAttributes(s, r), size,
                       varsmm::ChainLength(s, r), StoreLabel(ctx, &s),
                       static_cast<uint64_t>(r - s.Image)});
    }
}

// Lists the variables of the context's stores except the volatile one, in list order, with the
// manufacturing defaults added at the end if the list did not have them.
std::vector<VariableInfo> CollectVariables(varsmm::NVRAM_CONTEXT& ctx) {
    std::vector<VariableInfo> out;
    bool mfg_listed = false;
    for (UINT32 i = 0; i < ctx.StoreCount; ++i) {
        varsmm::NVRAM_STORE& s = *ctx.List[i];
        if (&s == ctx.VolatileStore) continue;
        // This compares pointers, not text: it matches a store whose ContainerName is the
        // MFG_DEFAULTS_NAME constant itself.
        mfg_listed |= s.ContainerName == varsmm::MFG_DEFAULTS_NAME;
        CollectStore(ctx, s, out);
    }
    // The manufacturing defaults are in the list only in manufacturing mode; show them anyway.
    if (!mfg_listed) {
        // The store descriptor is a local that ends with this block. That works because the
        // entries keep their own name and label strings and a numeric offset, not pointers into
        // it.
        varsmm::NVRAM_STORE mfg{};
        if (varsmm::AttachDefaultsStore(ctx, mfg, varsmm::MFG_DEFAULTS_NAME))
            CollectStore(ctx, mfg, out);
    }
    return out;
}

// Tells whether either area could be selected as current, from the state bytes alone. The layout
// must belong to these bytes, as its offsets are used without a range check. A missing backup is
// given state 0x20, the "no store" range of StateText.
bool HasCurrentArea(const std::vector<uint8_t>& bytes, const AreaLayout& layout) {
    uint8_t a = varsmm::StoreState(bytes.data() + layout.main, layout.size);
    uint8_t b =
        layout.backup ? varsmm::StoreState(bytes.data() + *layout.backup, layout.size) : 0x20;
    return varsmm::SelectArea(a, b) >= 0;
}

// Builds the whole health report. Findings go into problems as they turn up, and healthy is set
// only at the end, from that list being empty. An early return therefore carries its reason in
// problems and leaves the later fields as they were constructed.
CheckReport CheckImage(std::vector<uint8_t>& bytes) {
    CheckReport r;
    auto layout = FindAreas(bytes, r.error);
    if (!layout) {
        r.problems.push_back(r.error);
        return r;
    }
    r.size = layout->size;
    // The main area goes first. SelectArea's result is used as an index into the areas built in
    // this order, and PrintCheck names the roles by the same index.
    std::vector<uint64_t> offsets{layout->main};
    if (layout->backup) offsets.push_back(*layout->backup);
    for (uint64_t at : offsets) {
        AreaReport a;
        a.offset = at;
        const UINT8* p = bytes.data() + at;
        a.header = varsmm::HeaderAreaLength(p, layout->size) != 0;
        // The volume length is read only after the header has been recognised; without a header
        // the field is simply false.
        a.lengthMatches = a.header && varsmm::HeaderFvLength(p) == layout->size;
        a.file = varsmm::NvramFileHeaderValid(p, layout->size);
        a.state = varsmm::StoreState(p, layout->size);
        a.valid = varsmm::StateValid(a.state);
        r.areas.push_back(a);
    }
    // With a single area the second state is 0x20, so that a missing backup is not chosen and the
    // index stays within areas.
    int current =
        varsmm::SelectArea(r.areas[0].state, r.areas.size() > 1 ? r.areas[1].state : 0x20);
    // Without a current area there is nothing to load, so the report ends here with only the area
    // findings filled in.
    if (current < 0) {
        r.problems.push_back("no area holds a valid store");
        return r;
    }
    r.areas[current].current = true;
    if (!r.areas[current].lengthMatches)
        r.problems.push_back("volume length of the current area differs from its size");
    if (!r.areas[current].file)
        r.problems.push_back(
            "NVRAM file header of the current area is not as the firmware writes it");

    Session session(bytes, *layout, true);
    if (EFI_ERROR(session.status())) {
        r.problems.push_back("the store does not load: " + StatusName(session.status()));
        return r;
    }
    r.loaded = true;
    varsmm::NVRAM_CONTEXT& ctx = session.ctx();
    varsmm::NVRAM_STORE& s = *ctx.NvStore;
    // Physical walk: valid records, and the stretches the walk had to step over.
    std::vector<bool> reached(static_cast<size_t>(s.Size));  // by offset in the image
    std::vector<UINT8*> valid;
    UINT8* end = s.WritePosition;
    UINT8* at = s.Image + s.DataOffset;
    // A rest of fewer than 6 bytes before the write position ends the walk and is not counted as
    // invalid.
    while (at != nullptr && at < end && end - at >= 6) {
        if (varsmm::RecordValid(s, at)) {
            valid.push_back(at);
            at += varsmm::RecordSize(at);
            continue;
        }
        // An invalid record is stepped over by its own size field when that is plausible. With 100
        // bytes left and a size of 40, 40 bytes are counted and the walk resumes with 60 left.
        UINT16 size = varsmm::RecordSize(at);
        ++r.invalid;
        // When the size cannot be trusted as a step, all the bytes up to the write position count
        // as invalid and the walk ends. Without the lower bound a size of 0 would leave the
        // position unchanged and loop forever. A size equal to the rest also ends here, with the
        // same byte count.
        if (size < varsmm::NVAR_MIN_SIZE || size > varsmm::NVAR_MAX_SIZE || size >= end - at) {
            r.invalidBytes += static_cast<uint64_t>(end - at);
            break;
        }
        r.invalidBytes += size;
        at += size;
    }
    // Sorts the valid records: data-only ones are updates, the others are chain heads, live or
    // deleted by NVAR_VALID. So records equals live plus deleted plus updates. Deleted heads have
    // their chains followed too, which keeps their updates from being taken for strays.
    for (UINT8* rec : valid) {
        ++r.records;
        if (varsmm::IsDataOnly(rec)) {
            ++r.updates;
            continue;
        }
        (varsmm::RecordAttributes(rec) & varsmm::NVAR_VALID) ? ++r.live : ++r.deleted;
        // One step at a time, by the rule the chain walk follows: each record once per chain.
        for (UINT8* c = rec;;) {
            reached[static_cast<size_t>(c - s.Image)] = true;
            // The link is a distance from the current record, not an offset in the image. The
            // chain ends at NVAR_NEXT_NONE or where the target is not a valid record.
            const UINT32 next = varsmm::RecordNext(c);
            if (next == varsmm::NVAR_NEXT_NONE || !varsmm::RecordValid(s, c + next)) break;
            c += next;
        }
    }
    // This needs a pass of its own, since an update can be called stray only once the chains of
    // all heads have been marked. Strays were already counted among the updates.
    for (UINT8* rec : valid) {
        if (varsmm::IsDataOnly(rec) && !reached[static_cast<size_t>(rec - s.Image)]) ++r.stray;
    }
    r.writePosition = static_cast<uint64_t>(s.WritePosition - s.Image);
    r.tailClean = varsmm::StoreTailClean(s);
    r.guidSlots = s.GuidCount;
    // If the query fails, freeSpace keeps its initial value and no problem is recorded.
    UINT64 free_space = 0;
    if (!EFI_ERROR(varsmm::StoreFreeSpace(ctx, s, &free_space))) r.freeSpace = free_space;
    // The gap between the write position and the next GUID slot is what can be used without
    // compacting; the rest of the free space needs a compaction. With 0x3000 free and a gap of
    // 0x1000, 0x2000 is reclaimable. Both subtractions are guarded because the unsigned results
    // would wrap.
    UINT8* limit = varsmm::NextGuidSlot(s);
    uint64_t in_place =
        limit > s.WritePosition ? static_cast<uint64_t>(limit - s.WritePosition) : 0;
    r.reclaimable = r.freeSpace > in_place ? r.freeSpace - in_place : 0;
    if (r.invalid)
        r.problems.push_back(std::to_string(r.invalid) + " invalid record(s) stepped over");
    if (r.stray)
        r.problems.push_back(std::to_string(r.stray) + " stray update record(s) no chain reaches");
    if (!r.tailClean) r.problems.push_back("dirty tail: the next write compacts the store first");
    // Deleted records and reclaimable space do not make a store unhealthy; only entries in
    // problems do.
    r.healthy = r.problems.empty();
    return r;
}

// JSON output is one object per line, not an array, so an empty list prints nothing. The record
// offset appears only there.
void PrintVariables(const std::vector<VariableInfo>& vars, bool json) {
    if (json) {
        for (const VariableInfo& v : vars) {
            std::printf(
                "{\"name\":%s,\"guid\":\"%s\",\"attributes\":%u,\"size\":%llu,\"records\":%llu,"
                "\"store\":%s,"
                "\"offset\":%llu}\n",
                JsonString(v.name).c_str(), GuidText(v.guid).c_str(), v.attributes,
                static_cast<unsigned long long>(v.size), static_cast<unsigned long long>(v.records),
                JsonString(v.store).c_str(), static_cast<unsigned long long>(v.offset));
        }
        return;
    }
    // The widths are minimums: a name longer than 32 bytes is printed whole and pushes its row to
    // the right.
    std::printf("%-32s %-36s %-5s %7s %7s  %s\n", "NAME", "GUID", "ATTR", "SIZE", "RECORDS",
                "STORE");
    for (const VariableInfo& v : vars) {
        std::printf("%-32s %-36s 0x%02X  %7llu %7llu  %s\n", v.name.c_str(),
                    GuidText(v.guid).c_str(), v.attributes, static_cast<unsigned long long>(v.size),
                    static_cast<unsigned long long>(v.records), v.store.c_str());
    }
}

// Prints one variable. In JSON the data key is present even without dump, as an empty string,
// while size still gives the real byte count.
void PrintValue(const std::string& name, const EFI_GUID& guid, uint32_t attributes,
                const std::vector<uint8_t>& data, bool dump, bool json) {
    if (json) {
        std::string hex;
        for (uint8_t b : data) {
            char t[3];
            std::snprintf(t, sizeof t, "%02x", b);
            hex += t;
        }
        std::printf(
            "{\"name\":%s,\"guid\":\"%s\",\"attributes\":%u,\"size\":%zu,\"data\":\"%s\"}\n",
            JsonString(name).c_str(), GuidText(guid).c_str(), attributes, data.size(),
            dump ? hex.c_str() : "");
        return;
    }
    std::printf("%s %s attributes 0x%02X, %zu bytes\n", name.c_str(), GuidText(guid).c_str(),
                attributes, data.size());
    if (!dump) return;
    for (size_t i = 0; i < data.size(); i += 16) {
        std::printf("%08zx ", i);
        for (size_t k = 0; k < 16; ++k) {
            if (i + k < data.size()) {
                std::printf(" %02x", data[i + k]);
            } else {
                // A short last row is padded with three blanks per missing byte to keep the text
                // column aligned. For 20 bytes, the row at 00000010 has 4 values and 12 pads.
                std::printf("   ");
            }
        }
        std::printf("  ");
        for (size_t k = 0; k < 16 && i + k < data.size(); ++k) {
            uint8_t c = data[i + k];
            std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
        }
        std::putchar('\n');
    }
}

// The word in what goes into the JSON unescaped, so it must not contain quotes, backslashes or
// control characters; the name is escaped here.
void PrintDone(const char* what, const std::string& name, const EFI_GUID& guid, bool json) {
    if (json) {
        std::printf("{\"done\":\"%s\",\"name\":%s,\"guid\":\"%s\"}\n", what,
                    JsonString(name).c_str(), GuidText(guid).c_str());
    } else {
        std::printf("%s %s %s\n", what, name.c_str(), GuidText(guid).c_str());
    }
}

void PrintCompacted(uint64_t before, uint64_t after, bool json) {
    if (json) {
        std::printf("{\"done\":\"compact\",\"used_before\":%llu,\"used_after\":%llu}\n",
                    static_cast<unsigned long long>(before),
                    static_cast<unsigned long long>(after));
    } else {
        // The temporary strings from Hex live until the end of the full call, so their c_str()
        // pointers hold while printf reads them.
        std::printf("compacted: %s bytes in use before, %s after\n", Hex(before).c_str(),
                    Hex(after).c_str());
    }
}

// Prints the report as one JSON object or as text. The record figures appear only when the store
// was loaded, so a reader can tell "not examined" from zero. A length mismatch shows up only
// through the problems list.
void PrintCheck(const CheckReport& r, bool json) {
    if (json) {
        std::printf("{\"healthy\":%s,\"size\":%llu,\"areas\":[", r.healthy ? "true" : "false",
                    static_cast<unsigned long long>(r.size));
        for (size_t i = 0; i < r.areas.size(); ++i) {
            const AreaReport& a = r.areas[i];
            std::printf(
                "%s{\"role\":\"%s\",\"offset\":%llu,\"header\":%s,\"file_header\":%s,\"state\":%u,"
                "\"state_text\":\"%s\",\"current\":%s}",
                i ? "," : "", i ? "backup" : "main", static_cast<unsigned long long>(a.offset),
                a.header ? "true" : "false", a.file ? "true" : "false", a.state, StateText(a.state),
                a.current ? "true" : "false");
        }
        std::printf("]");
        if (r.loaded) {
            std::printf(
                ",\"records\":%llu,\"live\":%llu,\"deleted\":%llu,\"updates\":%llu,\"stray\":%llu,"
                "\"invalid\":%llu,\"invalid_bytes\":%llu,\"tail_clean\":%s,\"write_position\":%llu,"
                "\"free\":%llu,\"reclaimable\":%llu,\"guid_slots\":%d",
                (unsigned long long)r.records, (unsigned long long)r.live,
                (unsigned long long)r.deleted, (unsigned long long)r.updates,
                (unsigned long long)r.stray, (unsigned long long)r.invalid,
                (unsigned long long)r.invalidBytes, r.tailClean ? "true" : "false",
                (unsigned long long)r.writePosition, (unsigned long long)r.freeSpace,
                (unsigned long long)r.reclaimable, r.guidSlots);
        }
        std::printf(",\"problems\":[");
        for (size_t i = 0; i < r.problems.size(); ++i)
            std::printf("%s%s", i ? "," : "", JsonString(r.problems[i]).c_str());
        std::printf("]}\n");
        return;
    }
    if (!r.areas.empty()) std::printf("store size %s\n", Hex(r.size).c_str());
    for (size_t i = 0; i < r.areas.size(); ++i) {
        const AreaReport& a = r.areas[i];
        std::printf("%-6s area at %s: header %s, file header %s, state 0x%02X (%s)%s\n",
                    i ? "backup" : "main", Hex(a.offset).c_str(), a.header ? "valid" : "missing",
                    a.file ? "ok" : "not as written", a.state, StateText(a.state),
                    a.current ? ", current" : "");
    }
    if (r.loaded) {
        std::printf(
            "records: %llu valid (%llu live, %llu deleted, %llu updates), %llu stray, %llu invalid "
            "(%llu bytes)\n",
            (unsigned long long)r.records, (unsigned long long)r.live,
            (unsigned long long)r.deleted, (unsigned long long)r.updates,
            (unsigned long long)r.stray, (unsigned long long)r.invalid,
            (unsigned long long)r.invalidBytes);
        std::printf("write position %s, tail %s\n", Hex(r.writePosition).c_str(),
                    r.tailClean ? "clean" : "dirty");
        std::printf("free space %s after compaction (%s reclaimable)\n", Hex(r.freeSpace).c_str(),
                    Hex(r.reclaimable).c_str());
        std::printf("GUID slots %d of 256\n", r.guidSlots);
    }
    for (const std::string& p : r.problems) std::printf("problem: %s\n", p.c_str());
    std::printf("%s\n", r.healthy ? "healthy" : "problems found");
}

}  // namespace bsp::nvram

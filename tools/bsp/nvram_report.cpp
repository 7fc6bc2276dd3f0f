#include "tools/bsp/nvram_report.h"

#include <cstdio>

namespace bsp::nvram {

namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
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

const char* StateText(uint8_t state) {
    if (state >= 0x20) return "no store";
    if ((state & 0x04) == 0) return (state & 0x03) == 0x03 ? "under construction" : "not valid";
    if (state & 0x10) return "valid, superseded";
    return (state & 0x08) ? "valid" : "valid, not yet adopted";
}

}  // namespace

void PrintVariables(const std::vector<board::nvram::Variable>& vars, bool json) {
    if (json) {
        for (const board::nvram::Variable& v : vars) {
            std::printf(
                "{\"name\":%s,\"guid\":\"%s\",\"attributes\":%u,\"size\":%llu,\"records\":%llu,"
                "\"store\":%s,"
                "\"offset\":%llu}\n",
                JsonString(Utf16ToUtf8(v.name)).c_str(), GuidText(v.guid).c_str(), v.attributes,
                static_cast<unsigned long long>(v.size), static_cast<unsigned long long>(v.records),
                JsonString(v.store).c_str(), static_cast<unsigned long long>(v.offset));
        }
        return;
    }
    std::printf("%-32s %-36s %-5s %7s %7s  %s\n", "NAME", "GUID", "ATTR", "SIZE", "RECORDS",
                "STORE");
    for (const board::nvram::Variable& v : vars) {
        std::printf("%-32s %-36s 0x%02X  %7llu %7llu  %s\n", Utf16ToUtf8(v.name).c_str(),
                    GuidText(v.guid).c_str(), v.attributes, static_cast<unsigned long long>(v.size),
                    static_cast<unsigned long long>(v.records), v.store.c_str());
    }
}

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
        std::printf("compacted: %s bytes in use before, %s after\n", Hex(before).c_str(),
                    Hex(after).c_str());
    }
}

void PrintCheck(const board::nvram::StoreReport& r, bool json) {
    if (json) {
        std::printf("{\"healthy\":%s,\"broken\":%s,\"size\":%llu,\"areas\":[",
                    r.healthy ? "true" : "false", r.broken ? "true" : "false",
                    static_cast<unsigned long long>(r.size));
        for (size_t i = 0; i < r.areas.size(); ++i) {
            const board::nvram::AreaReport& a = r.areas[i];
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
                "\"free\":%llu,\"reclaimable\":%llu,\"guid_slots\":%d,"
                "\"unterminated_names\":%llu,\"bad_guid_indexes\":%llu,\"dirty_free_bytes\":%llu",
                (unsigned long long)r.records, (unsigned long long)r.live,
                (unsigned long long)r.deleted, (unsigned long long)r.updates,
                (unsigned long long)r.stray, (unsigned long long)r.invalid,
                (unsigned long long)r.invalidBytes, r.tailClean ? "true" : "false",
                (unsigned long long)r.writePosition, (unsigned long long)r.freeSpace,
                (unsigned long long)r.reclaimable, r.guidSlots,
                (unsigned long long)r.unterminatedNames, (unsigned long long)r.badGuidIndexes,
                (unsigned long long)r.dirtyFreeBytes);
        }
        std::printf(",\"problems\":[");
        for (size_t i = 0; i < r.problems.size(); ++i)
            std::printf("%s%s", i ? "," : "", JsonString(r.problems[i]).c_str());
        std::printf("]}\n");
        return;
    }
    if (!r.areas.empty()) std::printf("store size %s\n", Hex(r.size).c_str());
    for (size_t i = 0; i < r.areas.size(); ++i) {
        const board::nvram::AreaReport& a = r.areas[i];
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
    std::printf("%s\n", r.healthy  ? "healthy"
                        : r.broken ? "broken: the tool refuses to change this image"
                                   : "problems found");
}

}  // namespace bsp::nvram

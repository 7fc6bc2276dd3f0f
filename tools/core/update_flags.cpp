#include "tools/core/update_flags.h"

#include <cstdio>

#include "board/profile/firmware_image.h"
#include "tools/common/cli_numbers.h"

namespace bsp::core {
namespace {

std::string Range(const char* area) {
    const board::image::Area& a = board::image::GetArea(area);
    char text[48];
    std::snprintf(text, sizeof text, "%s (0x%06X-0x%06X)", area, a.offset, a.offset + a.size - 1);
    return text;
}

}  // namespace

const std::vector<UpdateFlag>& UpdateFlags() {
    static const std::vector<UpdateFlag> kFlags = {
        {"skip-identity", 0x8},     {"mode4", 0x10},
        {"partial", kFlagPartial},  {"whole-backup", 0x400},
        {"clear-nv", kFlagClearNv}, {"user-main", 0x1000},
        {"skip-fv-check", 0x2000},  {"ftm", 0x8000},
    };
    return kFlags;
}

std::optional<uint32_t> ParseUpdateFlags(std::string_view text, std::string& error) {
    uint32_t out = 0;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t stop = std::min(text.find_first_of(",|", at), text.size());
        const std::string word(text.substr(at, stop - at));
        std::optional<uint32_t> value = ParseWord(word);
        for (const UpdateFlag& f : UpdateFlags()) {
            if (word == f.name) value = f.value;
        }
        if (!value) {
            error = "unknown flag '" + word + "' (names: skip-identity, mode4, partial, " +
                    "whole-backup, clear-nv, user-main, skip-fv-check, ftm; or a number)";
            return std::nullopt;
        }
        out |= *value;
        at = stop + 1;
    }
    return out;
}

std::string UpdateFlagList(uint32_t flags) {
    std::string out;
    for (const UpdateFlag& f : UpdateFlags()) {
        if (flags & f.value) {
            out += (out.empty() ? "" : ",") + std::string(f.name);
            flags &= ~f.value;
        }
    }
    if (flags != 0) {
        char rest[16];
        std::snprintf(rest, sizeof rest, "0x%X", flags);
        out += (out.empty() ? "" : ",") + std::string(rest);
    }
    return out.empty() ? "none" : out;
}

bool ErasesNvram(uint32_t flags) { return !(flags & kFlagPartial) || (flags & kFlagClearNv); }

std::string NvramEffect(uint32_t flags) {
    const std::string areas = Range("NVRAM") + " and " + Range("NVRAM_BACKUP");
    if (!ErasesNvram(flags)) return "the NVRAM areas " + areas + " are kept (partial)";
    const std::string why = (flags & kFlagPartial)
                                ? "clear-nv asks for it; leave it out to keep them"
                                : "--flags partial keeps them";
    return "the NVRAM areas " + areas +
           " are erased and the capsule's written in their place: every stored setting is "
           "replaced (" +
           why + ")";
}

}  // namespace bsp::core

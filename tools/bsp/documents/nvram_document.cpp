/*
 * Renders the result of a variable store check and the list of its variables as JSON. The check
 * document starts with what is known of the areas, adds the record figures only if the store was
 * loaded, and ends with the problems. The list builds on VariableJson, so an entry opens with the
 * same id, GUID and name as in the other variable documents.
 */
#include "tools/bsp/documents/nvram_document.h"

#include "tools/bsp/documents/variable_document.h"
#include "tools/core/nvram_image.h"
#include "tools/core/unicode_text.h"
#include "tools/core/variable_names.h"

namespace bsp {

cli::Json NvramCheckDocument(const board::nvram::StoreReport& r) {
    cli::Json areas = cli::Json::array();
    for (size_t i = 0; i < r.areas.size(); ++i) {
        const board::nvram::AreaReport& area = r.areas[i];
        // The role comes from the position alone: index 0 is the main area and a later one the
        // backup, so the report's order matters.
        areas.push_back({{"role", i ? "backup" : "main"},
                         {"offset", area.offset},
                         {"header", area.header},
                         {"file_header", area.file},
                         {"length_matches", area.lengthMatches},
                         {"state", cli::Hex(area.state, 2)},
                         {"state_text", core::AreaStateText(area.state)},
                         {"current", area.current}});
    }
    cli::Json out = {
        {"healthy", r.healthy}, {"broken", r.broken}, {"size", r.size}, {"areas", areas}};
    // Without a loaded store these keys are missing rather than zero, so a reader must check for
    // them before use.
    if (r.loaded) {
        out.update({{"records", r.records},
                    {"live", r.live},
                    {"deleted", r.deleted},
                    {"updates", r.updates},
                    {"stray", r.stray},
                    {"invalid", r.invalid},
                    {"invalid_bytes", r.invalidBytes},
                    {"tail_clean", r.tailClean},
                    {"write_position", r.writePosition},
                    {"free", r.freeSpace},
                    {"reclaimable", r.reclaimable},
                    {"guid_slots", r.guidSlots},
                    {"unterminated_names", r.unterminatedNames},
                    {"bad_guid_indexes", r.badGuidIndexes},
                    {"dirty_free_bytes", r.dirtyFreeBytes}});
    }
    // Set outside the condition, because a store that could not be loaded still has its problems
    // listed.
    out["problems"] = r.problems;
    return out;
}

cli::Json NvramListDocument(const std::vector<board::nvram::Variable>& list) {
    cli::Json variables = cli::Json::array();
    for (const board::nvram::Variable& v : list) {
        // Names are held in UTF-16, while the JSON id and name need UTF-8.
        cli::Json entry = VariableJson(v.guid, core::Utf16ToUtf8(v.name));
        entry["attributes"] = core::AttributeNames(v.attributes);
        entry["size"] = v.size;
        entry["records"] = v.records;
        entry["store"] = v.store;
        entry["offset"] = v.offset;
        variables.push_back(entry);
    }
    return {{"variables", variables}};
}

}  // namespace bsp

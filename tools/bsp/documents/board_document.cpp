/*
 * Turns a board's settings, and the changes made to them, into JSON. Both documents pass a value
 * through ValueJson, so a setting has the same type when it is shown as when it has just been
 * changed.
 */
#include "tools/bsp/documents/board_document.h"

#include <algorithm>

namespace bsp {
namespace {

// A setting's value for JSON: a number where it is one, else its word.
cli::Json ValueJson(const core::WorldValue& v) {
    return v.number ? cli::Json(*v.number) : cli::Json(v.text);
}

}  // namespace

cli::Json WorldDocument(const std::vector<core::WorldValue>& values) {
    cli::Json settings = cli::Json::array();
    for (const core::WorldValue& v : values) {
        cli::Json entry = {{"name", v.name}};
        entry["value"] = ValueJson(v);
        // The key is left out, not null, for a setting with nothing to report.
        if (v.now) entry["now"] = *v.now;
        entry["help"] = v.help;
        settings.push_back(entry);
    }
    return {{"settings", settings}};
}

cli::Json WorldChangeDocument(const std::vector<core::WorldChange>& changes,
                              const std::vector<core::WorldValue>& world) {
    cli::Json set = cli::Json::array();
    for (const core::WorldChange& change : changes) {
        // The value comes from the world, matched by name. A change whose name the world lacks is
        // shown with the value it carries itself.
        const auto v = std::find_if(world.begin(), world.end(), [&](const core::WorldValue& w) {
            return w.name == change.name;
        });
        set.push_back({{"name", change.name},
                       {"value", v != world.end() ? ValueJson(*v) : cli::Json(change.value)}});
    }
    return {{"action", "set"}, {"settings", set}};
}

}  // namespace bsp

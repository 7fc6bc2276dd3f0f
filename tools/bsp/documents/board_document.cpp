#include "tools/bsp/documents/board_document.h"

namespace bsp {

cli::Json WorldDocument(const std::vector<core::WorldValue>& values) {
    cli::Json settings = cli::Json::array();
    for (const core::WorldValue& v : values) {
        cli::Json entry = {{"name", v.name}};
        entry["value"] = v.number ? cli::Json(*v.number) : cli::Json(v.text);
        if (v.now) entry["now"] = *v.now;
        entry["help"] = v.help;
        settings.push_back(entry);
    }
    return {{"settings", settings}};
}

cli::Json WorldChangeDocument(const std::vector<core::WorldChange>& changes) {
    cli::Json set = cli::Json::array();
    for (const core::WorldChange& change : changes)
        set.push_back({{"name", change.name}, {"value", change.value}});
    return {{"action", "set"}, {"settings", set}};
}

}  // namespace bsp

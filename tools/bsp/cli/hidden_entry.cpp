#include "tools/bsp/cli/hidden_entry.h"

namespace bsp::cli {
namespace {
std::vector<HiddenEntry>& Entries() {
    static std::vector<HiddenEntry> entries;
    return entries;
}
}  // namespace

void RegisterHiddenEntry(const HiddenEntry& entry) { Entries().push_back(entry); }

const HiddenEntry* FindHiddenEntry(const std::string& name) {
    for (const HiddenEntry& e : Entries()) {
        if (name == e.name) return &e;
    }
    return nullptr;
}

}  // namespace bsp::cli

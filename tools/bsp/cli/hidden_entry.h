#pragma once
// Entries of bsp that are not commands: programs call them (the shell completion script, the
// build step that writes the manual pages), never a person. They are listed nowhere, take their
// words as given after their name, and read the declared commands to answer.
#include <string>
#include <vector>

namespace bsp::cli {

class Command;

struct HiddenEntry {
    const char* name;  // "__complete"
    int (*run)(const Command& root, const std::vector<std::string>& words);
};
void RegisterHiddenEntry(const HiddenEntry& entry);
const HiddenEntry* FindHiddenEntry(const std::string& name);

struct HiddenEntryRegistration {
    explicit HiddenEntryRegistration(const HiddenEntry& e) { RegisterHiddenEntry(e); }
};

}  // namespace bsp::cli

#define BSP_HIDDEN_ENTRY_CONCAT2(a, b) a##b
#define BSP_HIDDEN_ENTRY_CONCAT(a, b) BSP_HIDDEN_ENTRY_CONCAT2(a, b)
#define BSP_HIDDEN_ENTRY(name, run)                                                      \
    static const ::bsp::cli::HiddenEntryRegistration BSP_HIDDEN_ENTRY_CONCAT(bspHidden_, \
                                                                             __LINE__) { \
        ::bsp::cli::HiddenEntry { name, run }                                            \
    }

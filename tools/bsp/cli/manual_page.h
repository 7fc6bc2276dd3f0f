#pragma once
// Manual pages in roff (man(7)) written from the command declarations, the same ones `bsp help`
// shows, so a page and the help cannot disagree: bsp(1) for the whole tool and one page per
// command (bsp-nvram(1), ...) with every subcommand, argument and option it declares. What the
// declarations do not hold (the environment, the files, examples) the caller gives.
#include <string>
#include <string_view>
#include <vector>

namespace bsp::cli {

class Command;

struct ManualEntry {
    std::string term;  // "BSP_BOARD", "bsp nvram list flash.bin"
    std::string text;  // what it is or does; lines as in a description
};

struct ManualExtras {
    std::string version;  // "bsp 0.1.0+g1e19ff4", in the page footer
    std::vector<ManualEntry> environment;
    std::vector<ManualEntry> files;
    std::vector<ManualEntry> examples;  // for this page
    std::vector<std::string> seeAlso;   // other pages, "efivar(1)"
};

// "bsp" for the root, "bsp-nvram" for a top-level command.
std::string ManualPageName(const Command& node);
// The page of the root (the whole tool) or of one top-level command.
std::string ManualPage(const Command& node, const ManualExtras& extras);
// Text as roff input: escapes, minus signs, characters outside ASCII as named glyphs, and no
// line that roff would read as a request.
std::string RoffText(std::string_view text);

}  // namespace bsp::cli

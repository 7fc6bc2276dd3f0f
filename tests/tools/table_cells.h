#pragma once
// Table rows given cell by cell, whatever the column widths: a runner whose standard output is
// shown with each run of two or more spaces (the gap between table cells) as " | " and
// trailing spaces dropped, for CheckInvocations.
#include <string>

#include "tool_runner.h"

namespace bsp_test {

inline std::string Cells(const std::string& text) {
    std::string out;
    size_t spaces = 0;
    for (char c : text) {
        if (c == ' ') {
            ++spaces;
            continue;
        }
        if (c != '\n') out += spaces >= 2 ? " | " : std::string(spaces, ' ');
        spaces = 0;
        out += c;
    }
    return out;
}

inline ToolRunner WithCells(ToolRunner run) {
    return [run](const std::vector<std::string>& args) {
        ToolRun r = run(args);
        r.out = Cells(r.out);
        return r;
    };
}

}  // namespace bsp_test

#pragma once
// A table of bsp invocations and what each must give: its exit code, parts of its standard
// output (table rows compared cell by cell, see Cells) and of its standard error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace bsp_test {

struct Invocation {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> out;  // each must be in Cells(stdout)
    std::string err;               // must be in stderr; empty: stderr must be empty
    std::vector<std::string> notOut = {};  // none may be in Cells(stdout)
};

// The text with each run of two or more spaces (the gap between table cells) shown as " | "
// and trailing spaces dropped, so a row can be given cell by cell whatever the widths.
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

inline void ExpectInvocations(const std::function<ToolRun(std::vector<std::string>)>& bsp,
                              const std::vector<Invocation>& table) {
    for (const Invocation& c : table) {
        std::string shown = "bsp";
        for (const std::string& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        const ToolRun r = bsp(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        const std::string cells = Cells(r.out);
        for (const std::string& part : c.out) EXPECT_TRUE(Has(cells, part)) << part << "\n" << cells;
        for (const std::string& part : c.notOut) EXPECT_FALSE(Has(cells, part)) << part << "\n" << cells;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(Has(r.err, c.err)) << c.err << "\n" << r.err;
        }
    }
}

}  // namespace bsp_test

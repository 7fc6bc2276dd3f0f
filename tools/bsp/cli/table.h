#pragma once
// The one table printer of the command line: columns sized to their contents, fitted to the
// terminal's width, and every cell escaped (terminal_text.h), so text from an image or a device
// cannot break the layout. A table too wide for the terminal first gives way in what matters
// less (columns that drop out, or move onto a line under their row), then wraps its
// descriptions at word boundaries (never between a number and its unit) and cuts long names.
#include <cstddef>
#include <string>
#include <vector>

namespace bsp::cli {

struct Column {
    enum class Fit {
        kKeep,  // never narrowed (ids, numbers)
        kWrap,  // wrapped onto further lines within its width (descriptions)
        kCut,   // cut with "…" (names that a wider terminal shows whole)
    };
    // What the column does on a terminal too narrow for the whole table.
    enum class Narrow {
        kStay,   // stays in its place
        kUnder,  // moves onto a line of its own under its row ("range: ..."), wrapped there
        kDrop,   // is left out (a wider terminal, a pipe or --json has it)
    };
    std::string header;
    Fit fit = Fit::kKeep;
    bool alignRight = false;
    Narrow narrow = Narrow::kStay;
};

class Table {
  public:
    // Columns whose headers are all empty print no header line.
    explicit Table(std::vector<Column> columns);
    // One cell per column (missing cells are empty).
    Table& Row(std::vector<std::string> cells);
    bool Empty() const { return rows_.empty(); }
    // The text, fitted to `width` columns (0: as wide as its contents).
    std::string Render(size_t width) const;

  private:
    std::vector<size_t> FittedWidths(const std::vector<std::vector<std::string>>& cells,
                                     const std::vector<bool>& shown, size_t width) const;
    std::vector<bool> ShownColumns(const std::vector<size_t>& natural, size_t width) const;
    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
};

// Prose (help texts) wrapped at word boundaries to `width` columns, paragraph by paragraph.
std::string WrapParagraphs(const std::string& text, size_t width);

// The width tables are fitted to: $COLUMNS when it is a positive number, else the width of the
// terminal on standard output, else 0 (no limit: a file or a pipe gets whole lines, as
// --wide asks for on a terminal).
size_t OutputWidth();

}  // namespace bsp::cli

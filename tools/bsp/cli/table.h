#pragma once
// The one table printer of the command line: columns sized to their contents, fitted to the
// terminal's width, and every cell escaped (terminal_text.h), so text from an image or a device
// cannot break the layout. A table too wide for the terminal first gives way in what matters
// less (columns that drop out, or move onto a line under their row), then wraps its
// descriptions at word boundaries (never between a number and its unit) and cuts long names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
    bool Empty() const { return RowCount() == (hasHeader_ ? 1 : 0); }
    // The text, fitted to `width` columns (0: as wide as its contents).
    std::string Render(size_t width) const;

  private:
    // A cell's escaped text in text_ and the columns it takes (a listing has thousands).
    struct Cell {
        uint32_t offset = 0, length = 0, width = 0;
    };
    void Add(std::string_view escaped);
    size_t RowCount() const { return columns_.empty() ? 0 : cells_.size() / columns_.size(); }
    const Cell* RowCells(size_t row) const { return cells_.data() + row * columns_.size(); }
    std::string_view Text(const Cell& cell) const {
        return {text_.data() + cell.offset, cell.length};
    }
    std::vector<size_t> FittedWidths(std::vector<size_t> natural, const std::vector<bool>& shown,
                                     size_t width) const;
    std::vector<bool> ShownColumns(const std::vector<size_t>& natural, size_t width) const;
    void RenderRow(const Cell* row, const std::vector<bool>& shown,
                   const std::vector<size_t>& widths, std::string& out) const;
    void RenderUnder(const Cell* row, const std::vector<bool>& shown, size_t width, size_t indent,
                     std::string& out) const;

    std::vector<Column> columns_;
    bool hasHeader_ = false;   // the first row is the headers
    std::string text_;         // every cell's text, one after another
    std::vector<Cell> cells_;  // row by row
};

// Prose (help texts) wrapped at word boundaries to `width` columns, paragraph by paragraph.
std::string WrapParagraphs(const std::string& text, size_t width);

// The width tables are fitted to: $COLUMNS when it is a positive number, else the width of the
// terminal on standard output, else 0 (no limit: a file or a pipe gets whole lines, as
// --wide asks for on a terminal).
size_t OutputWidth();

}  // namespace bsp::cli

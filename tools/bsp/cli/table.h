#pragma once
// The one table printer of the command line: columns sized to their contents, fitted to the
// terminal's width by wrapping or cutting the columns that allow it, and every cell escaped
// (terminal_text.h), so text from an image or a device cannot break the layout.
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
    std::string header;
    Fit fit = Fit::kKeep;
    bool alignRight = false;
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
                                     size_t width) const;
    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
};

// Prose (help texts) wrapped at word boundaries to `width` columns, paragraph by paragraph.
std::string WrapParagraphs(const std::string& text, size_t width);

// The width tables are fitted to: $COLUMNS when it is a positive number, else the width of the
// terminal on standard output, else 0 (no limit: a file or a pipe gets whole lines).
size_t OutputWidth();

}  // namespace bsp::cli

#include "tools/bsp/cli/table.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "tools/bsp/cli/terminal_text.h"

namespace bsp::cli {
namespace {

constexpr size_t kGap = 2;
constexpr size_t kNarrowest = 10;  // a shrinkable column keeps at least this much (or its header)
constexpr size_t kLongestWholeWord = 20;  // a wrapped column keeps words up to this long whole
constexpr size_t kComfortable = 20;  // a column that may move under its row stays if it gets this
constexpr std::string_view kEllipsis = "…";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What follows a number's space when it is the number's unit: "42 °C", "5 mV", "34 %".
bool StartsUnit(std::string_view rest) {
    if (rest.empty()) return false;
    const unsigned char c = static_cast<unsigned char>(rest[0]);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%' || c == 0xC2;
}

// The words text wraps at: split at spaces, except that a number stays with its unit.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = std::min(text.find(' ', at), text.size());
        while (end > at && end + 1 < text.size() && IsDigit(text[end - 1]) &&
               StartsUnit(text.substr(end + 1)))
            end = std::min(text.find(' ', end + 1), text.size());
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

size_t LineWidth(const std::vector<std::string_view>& words, size_t count) {
    size_t width = 0;
    for (size_t i = 0; i < count; ++i) width += DisplayWidth(words[i]) + (i > 0 ? 1 : 0);
    return width;
}

std::string Joined(const std::vector<std::string_view>& words, size_t count) {
    std::string line;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) line += ' ';
        line.append(words[i]);
    }
    return line;
}

// A word wider than the column, broken after a range's ".." where it can be, else anywhere;
// the pieces but the last become lines, the last is returned.
std::string_view Broken(std::string_view word, size_t width, std::vector<std::string>& lines) {
    while (DisplayWidth(word) > width) {
        size_t cut = 0;
        for (size_t p = word.find(".."); p != std::string_view::npos && p + 2 < word.size();
             p = word.find("..", p + 1)) {
            if (DisplayWidth(word.substr(0, p + 2)) > width) break;
            cut = p + 2;
        }
        std::string_view head = cut > 0 ? word.substr(0, cut) : FitPrefix(word, width);
        if (head.empty()) head = word.substr(0, 1);
        lines.emplace_back(head);
        word.remove_prefix(head.size());
    }
    return word;
}

// A list of short entries ("0=Level 1, 1=Level 2, ..."), whose lines end between entries.
bool IsList(std::string_view text) {
    constexpr size_t kLongestEntry = 16;
    if (text.find(", ") == std::string_view::npos) return false;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find(", ", at), text.size());
        if (DisplayWidth(text.substr(at, end - at)) > kLongestEntry) return false;
        at = end + 2;
    }
    return true;
}

// Lines of at most `width` columns, broken at word boundaries; in a list a line ends after a
// comma when that keeps it at least half full.
std::vector<std::string> Wrapped(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    std::vector<std::string_view> line;
    const bool list = IsList(text);
    for (std::string_view word : Words(text)) {
        if (!line.empty() && LineWidth(line, line.size()) + 1 + DisplayWidth(word) > width) {
            size_t keep = line.size();
            const std::string_view last = line.back();
            if (list && (last.empty() || last.back() != ',')) {
                for (size_t j = line.size() - 1; j > 0; --j) {
                    const std::string_view before = line[j - 1];
                    if (before.empty() || before.back() != ',') continue;
                    if (LineWidth(line, j) * 2 >= width) keep = j;
                    break;
                }
            }
            lines.push_back(Joined(line, keep));
            line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(keep));
            if (!line.empty() && LineWidth(line, line.size()) + 1 + DisplayWidth(word) > width) {
                lines.push_back(Joined(line, line.size()));
                line.clear();
            }
        }
        if (line.empty()) word = Broken(word, width, lines);
        line.push_back(word);
    }
    if (!line.empty()) lines.push_back(Joined(line, line.size()));
    if (lines.empty()) lines.emplace_back();
    return lines;
}

std::string Cut(std::string_view text, size_t width) {
    if (DisplayWidth(text) <= width) return std::string(text);
    return std::string(FitPrefix(text, width - 1)) + std::string(kEllipsis);
}

size_t Total(const std::vector<size_t>& widths, const std::vector<bool>& shown) {
    size_t total = 0, count = 0;
    for (size_t c = 0; c < widths.size(); ++c) {
        if (!shown[c]) continue;
        total += widths[c];
        ++count;
    }
    return total + (count > 0 ? kGap * (count - 1) : 0);
}

std::string Lowered(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

// Trailing spaces of the line that starts at `lineStart` go; the line ends.
void EndLine(std::string& out, size_t lineStart) {
    size_t end = out.size();
    while (end > lineStart && out[end - 1] == ' ') --end;
    out.resize(end);
    out += '\n';
}

void AppendPadded(std::string& out, std::string_view text, size_t textWidth, size_t width,
                  bool right) {
    const size_t pad = textWidth < width ? width - textWidth : 0;
    if (right) out.append(pad, ' ');
    out.append(text);
    if (!right) out.append(pad, ' ');
}

}  // namespace

Table::Table(std::vector<Column> columns) : columns_(std::move(columns)) {
    hasHeader_ = std::any_of(columns_.begin(), columns_.end(),
                             [](const Column& c) { return !c.header.empty(); });
    if (hasHeader_) {
        for (const Column& c : columns_) Add(c.header);
    }
}

void Table::Add(std::string_view escaped) {
    cells_.push_back({static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(escaped.size()),
                      static_cast<uint32_t>(DisplayWidth(escaped))});
    text_.append(escaped);
}

Table& Table::Row(std::vector<std::string> cells) {
    cells.resize(columns_.size());
    for (std::string& cell : cells) {
        Escape(cell);
        Add(cell);
    }
    return *this;
}

// Which columns stay in the row: on a terminal too narrow for the whole table, the columns
// that may drop out go first (from the right), then those that may move under their row go
// there, unless each still gets a comfortable width in the row.
std::vector<bool> Table::ShownColumns(const std::vector<size_t>& natural, size_t width) const {
    std::vector<bool> shown(columns_.size(), true);
    if (width == 0) return shown;
    for (size_t c = columns_.size(); c-- > 0 && Total(natural, shown) > width;) {
        if (columns_[c].narrow == Column::Narrow::kDrop) shown[c] = false;
    }
    std::vector<size_t> inRow = natural;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (columns_[c].narrow == Column::Narrow::kUnder)
            inRow[c] = std::min(inRow[c], std::max(kComfortable, DisplayWidth(columns_[c].header)));
    }
    if (Total(inRow, shown) <= width) return shown;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (columns_[c].narrow == Column::Narrow::kUnder) shown[c] = false;
    }
    return shown;
}

std::vector<size_t> Table::FittedWidths(std::vector<size_t> widths, const std::vector<bool>& shown,
                                        size_t width) const {
    if (width == 0) return widths;
    // The longest word of the column's cells, up to kLongestWholeWord.
    const auto longestWord = [this](size_t column) {
        size_t longest = 0;
        for (size_t r = 0; r < RowCount(); ++r) {
            for (std::string_view w : Words(Text(RowCells(r)[column])))
                longest = std::max(longest, std::min(DisplayWidth(w), kLongestWholeWord));
        }
        return longest;
    };
    size_t total = Total(widths, shown);
    // Wrapping loses nothing, so those columns give way first; then the ones that are cut.
    for (Column::Fit fit : {Column::Fit::kWrap, Column::Fit::kCut}) {
        std::vector<size_t> floors(columns_.size(), 0);
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (columns_[c].fit != fit) continue;  // no other column gives way now
            floors[c] = std::max(kNarrowest, DisplayWidth(columns_[c].header));
            if (fit == Column::Fit::kWrap) floors[c] = std::max(floors[c], longestWord(c));
        }
        while (total > width) {
            size_t widest = columns_.size();
            for (size_t c = 0; c < columns_.size(); ++c) {
                if (!shown[c] || columns_[c].fit != fit || widths[c] <= floors[c]) continue;
                if (widest == columns_.size() || widths[c] > widths[widest]) widest = c;
            }
            if (widest == columns_.size()) break;
            --widths[widest];
            --total;
        }
    }
    return widths;
}

void Table::RenderRow(const Cell* row, const std::vector<bool>& shown,
                      const std::vector<size_t>& widths, std::string& out) const {
    const size_t lineStart = out.size();
    bool fits = true;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (shown[c] && columns_[c].fit != Column::Fit::kKeep && row[c].width > widths[c])
            fits = false;
    }
    if (fits) {  // one line, every cell as it is
        bool first = true;
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (!shown[c]) continue;
            if (!std::exchange(first, false)) out.append(kGap, ' ');
            AppendPadded(out, Text(row[c]), row[c].width, widths[c], columns_[c].alignRight);
        }
        EndLine(out, lineStart);
        return;
    }
    std::vector<std::vector<std::string>> lines(columns_.size());
    size_t height = 1;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (!shown[c]) continue;
        const std::string_view text = Text(row[c]);
        if (columns_[c].fit == Column::Fit::kWrap && row[c].width > widths[c]) {
            lines[c] = Wrapped(text, widths[c]);
        } else if (columns_[c].fit == Column::Fit::kCut) {
            lines[c] = {Cut(text, widths[c])};
        } else {
            lines[c] = {std::string(text)};
        }
        height = std::max(height, lines[c].size());
    }
    for (size_t l = 0; l < height; ++l) {
        const size_t start = out.size();
        bool first = true;
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (!shown[c]) continue;
            const std::string_view text = l < lines[c].size() ? lines[c][l] : std::string_view();
            if (!std::exchange(first, false)) out.append(kGap, ' ');
            AppendPadded(out, text, DisplayWidth(text), widths[c], columns_[c].alignRight);
        }
        EndLine(out, start);
    }
}

// The row's columns that moved under it, each on lines of its own.
void Table::RenderUnder(const Cell* row, const std::vector<bool>& shown, size_t width,
                        size_t indent, std::string& out) const {
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (shown[c] || columns_[c].narrow != Column::Narrow::kUnder) continue;
        const std::string_view text = Text(row[c]);
        if (text.empty() || text == "-") continue;
        const std::string label = Lowered(columns_[c].header) + ": ";
        const size_t room =
            width > indent + DisplayWidth(label) ? width - indent - DisplayWidth(label) : 1;
        const std::vector<std::string> under = Wrapped(text, std::max<size_t>(room, kNarrowest));
        for (size_t l = 0; l < under.size(); ++l) {
            out += std::string(indent, ' ') +
                   (l == 0 ? label : std::string(DisplayWidth(label), ' ')) + under[l] + "\n";
        }
    }
}

std::string Table::Render(size_t width) const {
    std::vector<size_t> natural(columns_.size(), 0);
    for (size_t r = 0; r < RowCount(); ++r) {
        for (size_t c = 0; c < columns_.size(); ++c)
            natural[c] = std::max<size_t>(natural[c], RowCells(r)[c].width);
    }
    const std::vector<bool> shown = ShownColumns(natural, width);
    const std::vector<size_t> widths = FittedWidths(natural, shown, width);
    // A moved column's lines start under the second column.
    size_t indent = 0;
    for (size_t c = 0; c < columns_.size(); ++c) {
        if (shown[c]) {
            indent = std::min(widths[c] + kGap, width / 3);
            break;
        }
    }
    std::string out;
    out.reserve((Total(widths, shown) + 1) * RowCount());
    for (size_t r = 0; r < RowCount(); ++r) {
        RenderRow(RowCells(r), shown, widths, out);
        if (r > 0 || !hasHeader_) RenderUnder(RowCells(r), shown, width, indent, out);
    }
    return out;
}

std::string WrapParagraphs(const std::string& text, size_t width) {
    // A line that ends inside a sentence goes on in the next one, so a text written at one
    // width is wrapped again at this one; an indented line (a list) keeps its own layout.
    std::vector<std::string> paragraphs;
    bool open = false;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const bool prose = !line.empty() && line[0] != ' ';
        if (open && prose) {
            paragraphs.back() += " " + line;
        } else {
            paragraphs.push_back(line);
        }
        open = prose && std::string_view(".:!?").find(line.back()) == std::string_view::npos;
    }
    std::string out;
    for (const std::string& paragraph : paragraphs) {
        if (paragraph.empty() || paragraph[0] == ' ' || DisplayWidth(paragraph) <= width) {
            out += paragraph + "\n";
        } else {
            for (const std::string& line : Wrapped(paragraph, width)) out += line + "\n";
        }
    }
    return out;
}

size_t OutputWidth() {
    if (const char* columns = std::getenv("COLUMNS"); columns && *columns) {
        size_t value = 0;
        const char* end = columns + std::strlen(columns);
        const auto [ptr, ec] = std::from_chars(columns, end, value);
        if (ec == std::errc() && ptr == end && value > 0) return value;
    }
    winsize size{};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        return size.ws_col;
    }
    return 0;
}

}  // namespace bsp::cli

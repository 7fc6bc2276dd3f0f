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
constexpr std::string_view kEllipsis = "…";

std::vector<std::string> Wrapped(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(' ', at), text.size());
        std::string_view word = text.substr(at, end - at);
        at = end + 1;
        if (DisplayWidth(word) > width) {  // a word longer than the column is broken
            if (!line.empty()) lines.push_back(std::exchange(line, {}));
            while (DisplayWidth(word) > width) {
                std::string_view head = FitPrefix(word, width);
                if (head.empty()) head = word.substr(0, 1);
                lines.emplace_back(head);
                word.remove_prefix(head.size());
            }
            line = word;
            continue;
        }
        if (!line.empty() && DisplayWidth(line) + 1 + DisplayWidth(word) > width) {
            lines.push_back(std::exchange(line, {}));
        } else if (!line.empty()) {
            line += ' ';
        }
        line += word;
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

std::string Cut(const std::string& text, size_t width) {
    if (DisplayWidth(text) <= width) return text;
    return std::string(FitPrefix(text, width - 1)) + std::string(kEllipsis);
}

std::string Padded(const std::string& text, size_t width, bool right) {
    const size_t w = DisplayWidth(text);
    const std::string pad(w < width ? width - w : 0, ' ');
    return right ? pad + text : text + pad;
}

}  // namespace

Table::Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

Table& Table::Row(std::vector<std::string> cells) {
    cells.resize(columns_.size());
    for (std::string& cell : cells) cell = Escaped(cell);
    rows_.push_back(std::move(cells));
    return *this;
}

std::vector<size_t> Table::FittedWidths(const std::vector<std::vector<std::string>>& cells,
                                        size_t width) const {
    std::vector<size_t> widths(columns_.size(), 0);
    for (const auto& row : cells) {
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    if (width == 0) return widths;
    size_t total = kGap * (columns_.size() - 1);
    for (size_t w : widths) total += w;
    // Wrapping loses nothing, so those columns give way first; then the ones that are cut.
    for (Column::Fit fit : {Column::Fit::kWrap, Column::Fit::kCut}) {
        while (total > width) {
            size_t widest = columns_.size();
            for (size_t c = 0; c < columns_.size(); ++c) {
                const size_t floor = std::max(kNarrowest, DisplayWidth(columns_[c].header));
                if (columns_[c].fit != fit || widths[c] <= floor) continue;
                if (widest == columns_.size() || widths[c] > widths[widest]) widest = c;
            }
            if (widest == columns_.size()) break;
            --widths[widest];
            --total;
        }
    }
    return widths;
}

std::string Table::Render(size_t width) const {
    std::vector<std::vector<std::string>> cells;
    const bool header = std::any_of(columns_.begin(), columns_.end(),
                                    [](const Column& c) { return !c.header.empty(); });
    if (header) {
        std::vector<std::string> names;
        for (const Column& c : columns_) names.push_back(c.header);
        cells.push_back(names);
    }
    cells.insert(cells.end(), rows_.begin(), rows_.end());
    const std::vector<size_t> widths = FittedWidths(cells, width);
    std::string out;
    for (const auto& row : cells) {
        std::vector<std::vector<std::string>> lines(columns_.size());
        size_t height = 1;
        for (size_t c = 0; c < columns_.size(); ++c) {
            if (columns_[c].fit == Column::Fit::kWrap && DisplayWidth(row[c]) > widths[c]) {
                lines[c] = Wrapped(row[c], widths[c]);
            } else if (columns_[c].fit == Column::Fit::kCut) {
                lines[c] = {Cut(row[c], widths[c])};
            } else {
                lines[c] = {row[c]};
            }
            height = std::max(height, lines[c].size());
        }
        for (size_t l = 0; l < height; ++l) {
            std::string line;
            for (size_t c = 0; c < columns_.size(); ++c) {
                const std::string& text = l < lines[c].size() ? lines[c][l] : std::string();
                line += Padded(text, widths[c], columns_[c].alignRight);
                if (c + 1 < columns_.size()) line += std::string(kGap, ' ');
            }
            line.erase(line.find_last_not_of(' ') + 1);
            out += line + "\n";
        }
    }
    return out;
}

std::string WrapParagraphs(const std::string& text, size_t width) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view paragraph(text.data() + at, end - at);
        // An indented line (a list in the text) keeps its own layout.
        if (paragraph.empty() || paragraph[0] == ' ' || DisplayWidth(paragraph) <= width) {
            out.append(paragraph);
            out += '\n';
        } else {
            for (const std::string& line : Wrapped(paragraph, width)) out += line + "\n";
        }
        at = end + 1;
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

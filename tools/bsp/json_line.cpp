/*
 * Turns one line of text into a map of JSON values. A Reader walks the text once from left to
 * right, and its methods take the next token or report that it does not fit. ParseJsonLine drives
 * it through brace, key, colon and value up to the end of the line. The first misfit ends the
 * parse with nullopt, so a caller gets a whole object or nothing; nested objects, booleans and
 * fractions are such misfits.
 */
#include "tools/bsp/json_line.h"

#include <cstdlib>

namespace bsp {

namespace {

class Reader {
  public:
    explicit Reader(const std::string& text) : s_(text) {}

    // A carriage return counts as space, so a line cut at '\n' from CRLF output still parses.
    void Space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool Eat(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool AtEnd() {
        Space();
        return i_ == s_.size();
    }
    bool Peek(char c) {
        Space();
        return i_ < s_.size() && s_[i_] == c;
    }

    // A failure can leave i_ in the middle of the text, so callers give up on nullopt and try
    // nothing else.
    std::optional<std::string> String() {
        if (!Eat('"')) return std::nullopt;
        std::string out;
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            c = s_[i_++];
            switch (c) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (i_ + 4 > s_.size()) return std::nullopt;
                    const std::string hex = s_.substr(i_, 4);
                    char* end = nullptr;
                    const long code = std::strtol(hex.c_str(), &end, 16);
                    if (end != hex.c_str() + 4 || code > 0xFF) return std::nullopt;  // 8-bit texts
                    out += static_cast<char>(code);
                    i_ += 4;
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<int64_t> Number() {
        Space();
        const size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        const std::string digits = s_.substr(start, i_ - start);
        // At most 18 characters, sign included, which int64_t can hold without overflow. For 1.5
        // only the 1 is taken, and the caller then fails on the point where it wants a comma or
        // bracket.
        if (digits.empty() || digits == "-" || digits.size() > 18) return std::nullopt;
        return std::strtoll(digits.c_str(), nullptr, 10);
    }

    bool Literal(const char* word) {
        Space();
        const std::string w(word);
        if (s_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }

    // The tests can run in turn because Peek, Literal and Eat leave the token in place when they
    // do not match. Number may move i_ even when it fails, so it comes last.
    std::optional<JsonValue> Value() {
        JsonValue v;
        if (Peek('"')) {
            auto text = String();
            if (!text) return std::nullopt;
            v.type = JsonValue::Type::kString;
            v.text = *text;
        } else if (Literal("null")) {
            v.type = JsonValue::Type::kNull;
        } else if (Eat('[')) {
            v.type = JsonValue::Type::kArray;
            if (!Eat(']')) {
                do {
                    if (Literal("null")) {
                        v.items.emplace_back(std::nullopt);
                    } else if (auto text = String()) {
                        v.items.emplace_back(*text);
                    } else {
                        // Also reached after a trailing comma, as in ["a",], since an element must
                        // follow each comma.
                        return std::nullopt;
                    }
                } while (Eat(','));
                if (!Eat(']')) return std::nullopt;
            }
        } else if (auto n = Number()) {
            v.type = JsonValue::Type::kNumber;
            v.number = *n;
        } else {
            return std::nullopt;
        }
        return v;
    }

  private:
    const std::string& s_;
    // Never beyond s_.size(): Literal needs that, because compare throws for a start past the end.
    size_t i_ = 0;
};

}  // namespace

std::optional<JsonObject> ParseJsonLine(const std::string& line) {
    Reader r(line);
    JsonObject object;
    if (!r.Eat('{')) return std::nullopt;
    if (!r.Eat('}')) {
        do {
            auto key = r.String();
            if (!key || !r.Eat(':')) return std::nullopt;
            auto value = r.Value();
            if (!value) return std::nullopt;
            // A key given twice keeps its last value.
            object[*key] = *value;
        } while (r.Eat(','));
        if (!r.Eat('}')) return std::nullopt;
    }
    if (!r.AtEnd()) return std::nullopt;
    return object;
}

}  // namespace bsp

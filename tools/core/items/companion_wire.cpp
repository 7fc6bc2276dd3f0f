/*
 * Turns a line from the companion into a CompanionLine and builds the call lines sent the other
 * way. ReadCompanionLine parses the text, ReadFields picks the fields to demand by "kind", and the
 * readers of Fields test type and range before a number is narrowed. They share one `why` string:
 * the first failure fills it and stops the chain, and ReadCompanionLine wraps it, with an excerpt
 * of the line, into `error`. A line filled halfway is dropped, so a caller gets a whole one or
 * nothing.
 */
#include "tools/core/items/companion_wire.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "tools/common/items_wire.h"

namespace bsp::core {
namespace {

using nlohmann::json;

// Each reader answers false, naming the field in `why`, when the field is missing or wrong.
class Fields {
  public:
    Fields(const json& object, std::string& why) : object_(object), why_(why) {}

    bool Unsigned(const char* key, uint32_t& out) {
        // The 64-bit value is compared before the cast, so 4294967296 is refused instead of
        // wrapping to 0. A negative number or a fraction such as 3.0 fails the type test.
        const json* v = Find(key);
        if (!v || !v->is_number_unsigned() || v->get<uint64_t>() > UINT32_MAX)
            return Wrong(key, "an unsigned 32-bit number");
        out = static_cast<uint32_t>(v->get<uint64_t>());
        return true;
    }
    bool Signed(const char* key, int32_t& out) {
        const json* v = Find(key);
        if (!v || !SignedWord(*v, out)) return Wrong(key, "a signed 32-bit number");
        return true;
    }
    bool Text(const char* key, std::string& out) {
        const json* v = Find(key);
        if (!v || !TextOf(*v, out)) return Wrong(key, "a text");
        return true;
    }
    // Null clears `out` and is a good answer, but a missing key is an error: the companion has to
    // say that there is no text.
    bool TextOrNull(const char* key, std::optional<std::string>& out) {
        const json* v = Find(key);
        if (v && v->is_null()) {
            out.reset();
            return true;
        }
        std::string text;
        if (!v || !TextOf(*v, text)) return Wrong(key, "a text or null");
        out = std::move(text);
        return true;
    }
    // Here a missing key means no block, while an explicit null is refused because it is not a
    // list, the reverse of TextOrNull. After a bad word `out` holds the words before it, so a
    // caller must not use it on false.
    bool Words(const char* key, std::optional<std::vector<int32_t>>& out) {
        const json* v = Find(key);
        if (!v) {
            out.reset();
            return true;
        }
        if (!v->is_array() || v->size() > items_wire::kMaxBlockWords)
            return Wrong(key, "a list of at most 256 words");
        out.emplace();
        for (const json& w : *v) {
            int32_t word;
            if (!SignedWord(w, word)) return Wrong(key, "a list of signed 32-bit numbers");
            out->push_back(word);
        }
        return true;
    }
    // A null entry keeps its place as an empty option, so that an index stays the raw value it
    // names: in ["A", null, "B"] the text "B" remains at 2.
    bool Texts(const char* key, std::optional<std::vector<std::optional<std::string>>>& out) {
        const json* v = Find(key);
        if (v && v->is_null()) {
            out.reset();
            return true;
        }
        if (!v || !v->is_array() || v->size() > 256) return Wrong(key, "a list of texts or null");
        out.emplace();
        for (const json& t : *v) {
            std::string text;
            if (t.is_null()) {
                out->emplace_back();
            } else if (TextOf(t, text)) {
                out->emplace_back(std::move(text));
            } else {
                return Wrong(key, "a list of texts or null");
            }
        }
        return true;
    }

  private:
    const json* Find(const char* key) const {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    // The parser stores numbers without a minus sign as unsigned and negative ones as signed, so
    // each branch needs only one bound: 2147483648 fails the first, -2147483649 the second.
    static bool SignedWord(const json& v, int32_t& out) {
        if (v.is_number_unsigned()) {
            if (v.get<uint64_t>() > INT32_MAX) return false;
        } else if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN) {
            return false;
        }
        out = static_cast<int32_t>(v.get<int64_t>());
        return true;
    }
    // The parser has checked the UTF-8; a NUL would cut the text short wherever it goes.
    static bool TextOf(const json& v, std::string& out) {
        if (!v.is_string()) return false;
        out = v.get<std::string>();
        return out.find('\0') == std::string::npos;
    }
    bool Wrong(const char* key, const char* what) {
        why_ = std::string("\"") + key + "\" is not " + what;
        return false;
    }

    // Both are borrowed: the object and the string must outlive the Fields.
    const json& object_;
    std::string& why_;
};

bool ReadInfo(const json& object, ItemInfo& info, std::string& why) {
    if (!object.is_object()) {
        why = "an item is not an object";
        return false;
    }
    Fields f(object, why);
    // The chain stops at the first bad field, so `why` names that one. All ten keys must be
    // present; only "name" and "option_names" may be null.
    return f.Unsigned("id", info.id) && f.TextOrNull("name", info.name) &&
           f.Unsigned("flags", info.flags) && f.Signed("default_value", info.defaultValue) &&
           f.Unsigned("minimum", info.minimum) && f.Unsigned("step", info.step) &&
           f.Unsigned("count", info.count) && f.Texts("option_names", info.optionNames) &&
           f.Signed("range_low", info.rangeLow) && f.Signed("range_high", info.rangeHigh);
}

bool ReadFields(const json& object, CompanionLine& line, std::string& why) {
    Fields f(object, why);
    std::string kind;
    if (!f.Text("kind", kind)) return false;
    if (kind == "trace") {
        line.kind = CompanionLine::Kind::kTrace;
        return f.Text("text", line.text);
    }
    if (kind == "error") {
        line.kind = CompanionLine::Kind::kError;
        return f.Text("message", line.text);
    }
    if (kind == "saved") {
        line.kind = CompanionLine::Kind::kSaved;
        return true;
    }
    if (kind == "answer") {
        line.kind = CompanionLine::Kind::kAnswer;
        return f.Signed("status", line.answer.status) && f.Unsigned("value", line.answer.value) &&
               f.Words("block", line.answer.block);
    }
    if (kind == "ready") {
        line.kind = CompanionLine::Kind::kReady;
        const auto items = object.find("items");
        if (items == object.end() || !items->is_array()) {
            why = "\"items\" is not a list";
            return false;
        }
        // One bad item refuses the whole line, as a catalogue with gaps would pass for a complete
        // one. An empty list is accepted.
        for (const json& item : *items) {
            ItemInfo info;
            if (!ReadInfo(item, info, why)) return false;
            line.items.push_back(std::move(info));
        }
        return true;
    }
    why = "unknown kind";
    return false;
}

// dump() without an indent escapes line breaks inside texts, so the newline added here is the only
// one and ends the call.
std::string Line(const json& call) { return call.dump() + "\n"; }

}  // namespace

std::optional<CompanionLine> ReadCompanionLine(std::string_view text, std::string& error) {
    // With exceptions turned off, bad JSON comes back as a discarded value, which is tested below
    // before any field is read.
    const json object = json::parse(text, nullptr, false);
    std::string why = "not a JSON object";
    CompanionLine line;
    if (!object.is_discarded() && object.is_object() && ReadFields(object, line, why)) return line;
    error = "a malformed line from the item companion (" + why + "): " + Excerpt(text);
    return std::nullopt;
}

std::string GetCall(uint32_t id, uint32_t input) {
    return Line({{"call", "get"}, {"id", id}, {"value", input}});
}

std::string SetCall(uint32_t id, uint32_t value, uint32_t operation) {
    return Line({{"call", "set"}, {"id", id}, {"value", value}, {"operation", operation}});
}

// The same "set" call as SetCall, told apart by "words" in place of "value".
std::string SetBlockCall(uint32_t id, const std::vector<int32_t>& words, uint32_t operation) {
    return Line({{"call", "set"}, {"id", id}, {"words", words}, {"operation", operation}});
}

std::string FinishCall() { return Line({{"call", "finish"}}); }

std::string Excerpt(std::string_view text) {
    constexpr size_t kExcerptBytes = 60;
    const bool cut = text.size() > kExcerptBytes;
    // The cut at 60 bytes may split a UTF-8 character, and the text may be invalid to begin with;
    // the replace handler puts a substitute character there where dump() would otherwise throw.
    // Escaping can make the result longer than 60 characters.
    const std::string shown = json(std::string(text.substr(0, kExcerptBytes)))
                                  .dump(-1, ' ', true, json::error_handler_t::replace);
    return cut ? shown + "..." : shown;
}

}  // namespace bsp::core

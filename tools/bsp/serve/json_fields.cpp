/*
 * Reads typed fields out of one JSON object and gathers what is wrong with them instead of
 * throwing. Each accessor goes through Find, which notes the key in asked_, and reports through
 * Fail, which keeps the first problem. Ok() then compares the object's keys with asked_. A route
 * therefore calls all its accessors first, then Ok(), and only then dereferences the required
 * values.
 */
#include "tools/bsp/serve/json_fields.h"

namespace bsp::serve {

std::optional<JsonFields> JsonFields::Parse(const std::string& text, std::string& error) {
    // With exceptions turned off, unreadable text gives a discarded value, which the next line
    // refuses along with arrays and bare values.
    cli::Json object = cli::Json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        error = "the body is not a JSON object";
        return std::nullopt;
    }
    return JsonFields(std::move(object));
}

void JsonFields::Fail(const std::string& problem) {
    if (problem_.empty()) problem_ = problem;
}

const cli::Json* JsonFields::Find(const std::string& key, bool required) {
    // Noted before the lookup, so a field that is null or of the wrong type is not also called
    // unknown.
    asked_.insert(key);
    const auto it = object_.find(key);
    // An explicit null counts as absent: an error for a required field, the default for an
    // optional one.
    if (it == object_.end() || it->is_null()) {
        if (required) Fail("'" + key + "' is missing");
        return nullptr;
    }
    // Points into object_, so it holds only while object_ is unchanged; the accessors copy what
    // they return.
    return &*it;
}

std::optional<std::string> JsonFields::String(const std::string& key, bool required) {
    const cli::Json* v = Find(key, required);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        Fail("'" + key + "' is a string");
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<std::string> JsonFields::Text(const std::string& key) {
    const cli::Json* v = Find(key, true);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_integer()) return v->dump();
    Fail("'" + key + "' is a string or a whole number");
    return std::nullopt;
}

bool JsonFields::Bool(const std::string& key, bool otherwise) {
    const cli::Json* v = Find(key, false);
    if (!v) return otherwise;
    if (!v->is_boolean()) {
        Fail("'" + key + "' is true or false");
        // The default is returned here too, so only Ok() tells a wrong type from an absent field.
        return otherwise;
    }
    return v->get<bool>();
}

std::optional<int64_t> JsonFields::Integer(const std::string& key, int64_t low, int64_t high,
                                           bool required) {
    const cli::Json* v = Find(key, required);
    if (!v) return std::nullopt;
    const std::string range = "'" + key + "' is a whole number from " + std::to_string(low) +
                              " to " + std::to_string(high);
    // A number written as 3.0 is a floating-point value in JSON parsing and is refused.
    if (!v->is_number_integer()) {
        Fail(range);
        return std::nullopt;
    }
    const bool isUnsigned = v->is_number_unsigned();
    const uint64_t u = isUnsigned ? v->get<uint64_t>() : 0;
    const int64_t n = isUnsigned ? 0 : v->get<int64_t>();
    // Unsigned values are compared as uint64_t: with high 127, 18446744073709551615 is refused,
    // where a cast to int64_t first would have made it -1.
    if (isUnsigned ? (high < 0 || u > static_cast<uint64_t>(high)) : (n < low || n > high)) {
        Fail(range);
        return std::nullopt;
    }
    return isUnsigned ? static_cast<int64_t>(u) : n;
}

std::optional<std::vector<std::string>> JsonFields::Strings(const std::string& key, size_t most) {
    const cli::Json* v = Find(key, true);
    if (!v) return std::nullopt;
    std::vector<std::string> out;
    // The bound is tested before anything is copied; an empty list passes and gives an empty
    // vector.
    if (!v->is_array() || v->size() > most) {
        Fail("'" + key + "' is a list of at most " + std::to_string(most) + " strings");
        return std::nullopt;
    }
    for (const cli::Json& e : *v) {
        if (!e.is_string()) {
            Fail("'" + key + "' is a list of strings");
            return std::nullopt;
        }
        out.push_back(e.get<std::string>());
    }
    return out;
}

std::optional<std::vector<JsonFields>> JsonFields::Objects(const std::string& key, size_t most,
                                                           bool required) {
    const cli::Json* v = Find(key, required);
    if (!v) return std::nullopt;
    if (!v->is_array() || v->size() > most) {
        Fail("'" + key + "' is a list of at most " + std::to_string(most) + " objects");
        return std::nullopt;
    }
    std::vector<JsonFields> out;
    for (const cli::Json& e : *v) {
        if (!e.is_object()) {
            Fail("'" + key + "' is a list of objects");
            return std::nullopt;
        }
        // Each element starts with its own asked_ and problem_, so the caller has to call Ok() on
        // each one.
        out.emplace_back(e);
    }
    return out;
}

std::optional<cli::Json> JsonFields::Object(const std::string& key) {
    const cli::Json* v = Find(key, true);
    if (!v) return std::nullopt;
    if (!v->is_object()) {
        Fail("'" + key + "' is an object");
        return std::nullopt;
    }
    // The inner keys are not checked by Ok(), which looks at the top level only.
    return *v;
}

bool JsonFields::Ok() {
    for (auto it = object_.begin(); it != object_.end(); ++it) {
        // Fail keeps an earlier problem, so a missing or mistyped field is reported ahead of an
        // unknown one.
        if (!asked_.count(it.key())) Fail("unknown field '" + it.key() + "'");
    }
    return problem_.empty();
}

}  // namespace bsp::serve

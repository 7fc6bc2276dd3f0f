/*
 * Builds one JSON object as text, member by member. Each Add has GetKey write the separator and
 * the quoted name, appends its value and returns the same object, so calls can be chained. Members
 * keep the order of the calls, and the braces are added only by Str.
 */
#include "tools/items32/json_writer.h"

#include <cstdio>

namespace items32 {

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    // Item texts are 8-bit; bytes outside ASCII are kept as their code points.
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

void JsonLine::GetKey(const char* name) {
    // An empty body means this is the first member, which takes no comma.
    if (!body_.empty()) body_ += ",";
    body_ += JsonQuote(name) + ":";
}

JsonLine& JsonLine::Add(const char* name, const std::string& text) {
    GetKey(name);
    body_ += JsonQuote(text);
    return *this;
}

JsonLine& JsonLine::Add(const char* name, const char* textOrNull) {
    GetKey(name);
    // A null pointer becomes a bare null, which a reader can tell from the empty string "".
    body_ += textOrNull ? JsonQuote(textOrNull) : "null";
    return *this;
}

JsonLine& JsonLine::Add(const char* name, uint32_t number) {
    GetKey(name);
    body_ += std::to_string(number);
    return *this;
}

JsonLine& JsonLine::Add(const char* name, int32_t number) {
    GetKey(name);
    body_ += std::to_string(number);
    return *this;
}

JsonLine& JsonLine::Add(const char* name, const std::vector<const char*>* texts) {
    GetKey(name);
    if (texts == nullptr) {
        body_ += "null";
        return *this;
    }
    body_ += "[";
    for (size_t i = 0; i < texts->size(); ++i) {
        if (i) body_ += ",";
        // A null entry keeps its place, so an array index still equals the option's value.
        body_ += (*texts)[i] ? JsonQuote((*texts)[i]) : "null";
    }
    body_ += "]";
    return *this;
}

}  // namespace items32

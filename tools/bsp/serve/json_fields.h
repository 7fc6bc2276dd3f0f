#pragma once
// The fields of a JSON request body, read without exceptions: each accessor checks the type
// and the bounds and records the first problem ("'fan' is a number from 0 to 4"); a field the
// route does not know is a problem too, so a mistyped name is not quietly ignored.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/bsp/cli/json.h"

namespace bsp::serve {

class JsonFields {
  public:
    // Nothing with why in `error` for text that is not one JSON object.
    static std::optional<JsonFields> Parse(const std::string& text, std::string& error);
    explicit JsonFields(cli::Json object) : object_(std::move(object)) {}

    std::optional<std::string> String(const std::string& key, bool required = true);
    // A string, or a whole number as its decimal text.
    std::optional<std::string> Text(const std::string& key);
    bool Bool(const std::string& key, bool otherwise = false);
    std::optional<int64_t> Integer(const std::string& key, int64_t low, int64_t high,
                                   bool required = true);
    std::optional<std::vector<std::string>> Strings(const std::string& key, size_t most);
    // An array of objects, each read with its own JsonFields.
    std::optional<std::vector<JsonFields>> Objects(const std::string& key, size_t most,
                                                   bool required = true);
    // The value as it is (an object), or nothing.
    std::optional<cli::Json> Object(const std::string& key);

    // After the accessors: the first problem, or one about a field nobody asked for.
    bool Ok();
    const std::string& Problem() const { return problem_; }

  private:
    const cli::Json* Find(const std::string& key, bool required);
    void Fail(const std::string& problem);

    cli::Json object_;
    std::set<std::string> asked_;
    std::string problem_;
};

}  // namespace bsp::serve

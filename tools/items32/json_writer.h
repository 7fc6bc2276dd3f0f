#pragma once
// Just enough JSON for the companion's answer lines: one flat object per line.
#include <cstdint>
#include <string>
#include <vector>

namespace items32 {

class JsonLine {
  public:
    JsonLine& Add(const char* key, const std::string& text);
    JsonLine& Add(const char* key, const char* textOrNull);
    JsonLine& Add(const char* key, uint32_t number);
    JsonLine& Add(const char* key, int32_t number);
    // Strings with null entries kept as null.
    JsonLine& Add(const char* key, const std::vector<const char*>* texts);
    std::string Str() const { return "{" + body_ + "}"; }

  private:
    void GetKey(const char* name);
    std::string body_;
};

std::string JsonQuote(const std::string& text);

}  // namespace items32

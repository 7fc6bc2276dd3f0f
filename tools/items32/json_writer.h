#pragma once
// Just enough JSON for the companion's answer lines: one flat object per line.
#include <cstdint>
#include <string>
#include <vector>

namespace items32 {

class JsonLine {
  public:
    JsonLine& field(const char* key, const std::string& text);
    JsonLine& field(const char* key, const char* textOrNull);
    JsonLine& field(const char* key, uint32_t number);
    JsonLine& field(const char* key, int32_t number);
    // Strings with null entries kept as null.
    JsonLine& field(const char* key, const std::vector<const char*>* texts);
    std::string str() const { return "{" + body_ + "}"; }

  private:
    void key(const char* name);
    std::string body_;
};

std::string JsonQuote(const std::string& text);

}  // namespace items32

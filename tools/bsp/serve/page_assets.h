#pragma once
// The page's files (web/: HTML, JS, CSS), built into bsp, so the page needs nothing but bsp
// and fetches nothing from elsewhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bsp::serve {

struct PageAsset {
    const char* path;  // "/app.js"; the page itself is "/"
    const char* contentType;
    const uint8_t* bytes;
    size_t size;
};

// Null for a path the page does not have.
const PageAsset* FindPageAsset(std::string_view path);

}  // namespace bsp::serve

/*
 * Finds a built-in page file by exact path, with "/" standing for "/index.html"; there is no other
 * fallback.
 */
#include "tools/bsp/serve/page_assets.h"

#include "tools/bsp/serve/page_assets_data.h"

namespace bsp::serve {

const PageAsset* FindPageAsset(std::string_view path) {
    if (path == "/") path = "/index.html";
    for (size_t i = 0; i < kPageAssetsCount; ++i) {
        if (path == kPageAssets[i].path) return &kPageAssets[i];
    }
    return nullptr;
}

}  // namespace bsp::serve

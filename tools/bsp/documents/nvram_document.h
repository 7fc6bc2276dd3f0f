#pragma once
// The JSON documents of `bsp nvram check` and `bsp nvram list`, which the page's NVRAM map
// serves too: both areas with their headers and states, the records, the write position and
// the free and reclaimable space; the live variables with their attributes, sizes, update
// chains, stores and offsets.
#include <vector>

#include "board/nvram/flash_store.h"
#include "tools/bsp/cli/json.h"

namespace bsp {

cli::Json NvramCheckDocument(const board::nvram::StoreReport& report);
cli::Json NvramListDocument(const std::vector<board::nvram::Variable>& variables);

}  // namespace bsp

#pragma once
// The ordered store list: defaults stores, the non-volatile store and the volatile store, in
// the order the mode flags ask for; and keeping the defaults stores on their containers.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

// Prepares a context: memory form of the access interface, empty list.
void NvramContextInit(NVRAM_CONTEXT& ctx, const VARSMM_ENV& env);
// Builds the list from ctx.NvDescriptor (opened), ctx.VolatileDescriptor (opened, may have no
// image) and ctx.ModeFlags.
void BuildStoreList(NVRAM_CONTEXT& ctx);
// Points a defaults store at the data of its container in the non-volatile store; false when
// the container is absent (the store is then empty).
bool AttachDefaultsStore(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, const CHAR16* container);
void PlaceDefaults(NVRAM_CONTEXT& ctx);

}  // namespace varsmm

#pragma once
// Resetting variables to their defaults, from the defaults file of the firmware volumes or
// from the store's own StdDefaults container.
#include "varsmm/store/nvram_store.h"

namespace varsmm {

inline constexpr UINT32 RESET_KEEP_UNDEFAULTED = 0x01;  // keep variables without a default
inline constexpr UINT32 RESET_KEEP_PRESERVED = 0x02;    // keep preserved variables and boot options

EFI_STATUS ResetToDefaults(NVRAM_CONTEXT& ctx, NVRAM_STORE& store, bool use_defaults_file,
                           UINT32 flags);
// Reads the defaults file (raw section of DEFAULTS_FILE_GUID) from the firmware volumes; the
// buffer is released with the boot services' FreePool.
EFI_STATUS ReadDefaultsFile(NVRAM_CONTEXT& ctx, VOID** buffer, UINTN* size);

}  // namespace varsmm

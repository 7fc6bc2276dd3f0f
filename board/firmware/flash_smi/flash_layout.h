#pragma once
// Where the flash, secure-flash and variable services keep the buffers they share with the
// update plug-in, inside the firmware-reserved memory (below the ACPI reserved range). The
// hand-off records that name them sit at the addresses the DSDT publishes (acpi_layout.h).
#include <cstdint>

namespace board::flash_layout {

inline constexpr uint32_t kDataBuffer = 0x7AC00000;  // 0x20000 bytes
inline constexpr uint32_t kDataBufferSize = 0x20000;
inline constexpr uint32_t kRequestRecord = 0x7AC20000;     // 17 bytes
inline constexpr uint32_t kPolicyBuffer = 0x7AC21000;      // 512 bytes
inline constexpr uint32_t kUploadBuffer = 0x7AC22000;      // 256 bytes
inline constexpr uint32_t kVerifyBuffer = 0x7AC23000;      // 256 bytes
inline constexpr uint32_t kTransferBuffer = 0x7AC30000;    // 0x10000 bytes
inline constexpr uint32_t kVarCommandBuffer = 0x7AC40000;  // 128 bytes
inline constexpr uint32_t kVarRequestBuffer = 0x7AC41000;  // 128 bytes
inline constexpr uint32_t kVarNameBuffer = 0x7AC42000;     // 512 bytes
inline constexpr uint32_t kVarDataBuffer = 0x7AC60000;     // 0x20000 bytes

}  // namespace board::flash_layout

#pragma once
// The shapes of the boot manager's variable data, checked the way the kernel's efivarfs checks
// a write before it lets it reach SetVariable: only as far as the firmware needs to walk the
// value safely (every length inside the data, an end where one is due), not every field.
#include <cstdint>
#include <span>

namespace bsp::core {

// A device path list: nodes whose 4-byte headers and lengths (at least 4) lie inside `path`,
// up to an end-of-entire-path node. Bytes after that node are not looked at.
bool IsDevicePathList(std::span<const uint8_t> path);

// An EFI_LOAD_OPTION: at least 8 bytes, a description that ends with its NUL inside the data,
// and FilePathListLength bytes after it that fit and hold a device path list. Optional data
// after the list is anything.
bool IsLoadOption(std::span<const uint8_t> option);

// Bytes up to a NUL, all ASCII; the NUL must come within `text`.
bool IsAsciiString(std::span<const uint8_t> text);

}  // namespace bsp::core

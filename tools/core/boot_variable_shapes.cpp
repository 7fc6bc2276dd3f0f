#include "tools/core/boot_variable_shapes.h"

#include "common/byte_order.h"
#include "uefi/device_path.h"

namespace bsp::core {
namespace {

// An end type some older paths carry; efivarfs ends a path on it as well.
constexpr uint8_t kOldEndDevicePathType = 0xFF;

constexpr size_t kPathLengthAt = 4;   // UINT16 FilePathListLength, after UINT32 Attributes
constexpr size_t kDescriptionAt = 6;  // the UCS-2 description follows
constexpr size_t kSmallestLoadOption = 8;

bool EndsPath(const uint8_t* node) {
    return (node[0] == END_DEVICE_PATH_TYPE || node[0] == kOldEndDevicePathType) &&
           node[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

}  // namespace

bool IsDevicePathList(std::span<const uint8_t> path) {
    size_t offset = 0;
    while (path.size() - offset >= EFI_DEVICE_PATH_HEADER_SIZE) {
        const uint8_t* node = path.data() + offset;
        const size_t length = hw::LoadLe16(node + 2);
        if (length < EFI_DEVICE_PATH_HEADER_SIZE || length > path.size() - offset) return false;
        if (EndsPath(node)) return true;
        offset += length;
    }
    return false;  // the list ran out before its end node
}

bool IsLoadOption(std::span<const uint8_t> option) {
    if (option.size() < kSmallestLoadOption) return false;
    const size_t pathLength = hw::LoadLe16(option.data() + kPathLengthAt);
    size_t at = kDescriptionAt;
    while (at + 2 <= option.size() && (option[at] | option[at + 1]) != 0) at += 2;
    if (at + 2 > option.size()) return false;  // no NUL: the description runs off the data
    const size_t pathAt = at + 2;
    if (pathLength > option.size() - pathAt) return false;
    return IsDevicePathList(option.subspan(pathAt, pathLength));
}

bool IsAsciiString(std::span<const uint8_t> text) {
    for (const uint8_t c : text) {
        if (c > 0x7F) return false;
        if (c == 0) return true;
    }
    return false;
}

}  // namespace bsp::core

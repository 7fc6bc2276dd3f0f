#pragma once
// The firmware's variable interface as its SMI handlers use it: Get and Set by name and vendor
// GUID, with attributes and data, answering UEFI status values. The variable driver serves it
// (board/firmware/smm/smm_variables.h); a test may plug in a double of its own.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace board {

// A GUID in its standard byte layout (32-bit, 16-bit, 16-bit little-endian, then 8 bytes).
struct Guid {
    std::array<uint8_t, 16> bytes{};
    auto operator<=>(const Guid&) const = default;
    // From the registry form "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"; nullopt when malformed.
    static std::optional<Guid> Parse(const std::string& text);
    std::string ToString() const;
};

namespace efi {
inline constexpr uint64_t kSuccess = 0;
inline constexpr uint64_t kErrorBit = uint64_t{1} << 63;
inline constexpr uint64_t kInvalidParameter = kErrorBit | 2;
inline constexpr uint64_t kBufferTooSmall = kErrorBit | 5;
inline constexpr uint64_t kNotReady = kErrorBit | 6;
inline constexpr uint64_t kOutOfResources = kErrorBit | 9;
inline constexpr uint64_t kNotFound = kErrorBit | 14;
// Attributes non-volatile, boot-service and runtime access.
inline constexpr uint32_t kNvBsRt = 0x07;
}  // namespace efi

class VariableServices {
  public:
    virtual ~VariableServices() = default;
    // kNotFound when there is no such variable.
    virtual uint64_t GetVariable(const std::u16string& name, const Guid& guid, uint32_t* attributes,
                                 std::vector<uint8_t>* data) = 0;
    // Empty data deletes the variable.
    virtual uint64_t SetVariable(const std::u16string& name, const Guid& guid, uint32_t attributes,
                                 const std::vector<uint8_t>& data) = 0;
};

}  // namespace board

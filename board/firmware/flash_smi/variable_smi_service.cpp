#include "board/firmware/flash_smi/variable_smi_service.h"

#include <cstring>

#include "board/firmware/smi_dispatcher.h"
#include "board/machine/machine.h"

namespace board {

namespace {
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr uint32_t kCommandSize = 128;
constexpr uint32_t kRequestSize = 128;
constexpr uint32_t kNameUnits = 256;
}  // namespace

uint8_t VariableSmiService::statusByte(uint64_t status) {
    if (status == efi::kSuccess) return 0;
    switch (status & ~efi::kErrorBit) {
        case 2:
            return 0x82;
        case 3:
            return 0x86;
        case 5:
            return 0x85;
        case 7:
            return 0x87;
        case 14:
            return 0x8E;
        default:
            return 0x95;
    }
}

void VariableSmiService::handle(SmiContext& context) {
    if (!answering_ || !context.registers) return;
    ++requests_;
    PhysicalMemory& memory = machine_.memory();
    uint8_t* command = memory.pointer(context.registers->value[4], kCommandSize);
    if (!command) return;
    const uint32_t code = get32(command) >> 8;
    uint8_t* request = memory.pointer(get32(command + 4), kRequestSize);
    auto finish = [&](uint64_t status) {
        put32(command, uint32_t{statusByte(status)} << 8);
        put32(command + 24, status == efi::kSuccess ? 0 : 1);
    };
    if (!request) return finish(efi::kInvalidParameter);

    Guid guid;
    std::memcpy(guid.bytes.data(), request, 16);
    const uint8_t* nameBytes = memory.pointer(get32(request + 16), kNameUnits * 2);
    const uint32_t size = get32(request + 24);
    uint8_t* data = memory.pointer(get32(request + 28), kDataLimit);
    if (!nameBytes || !data) return finish(efi::kInvalidParameter);
    std::u16string name;
    for (uint32_t i = 0; i < kNameUnits; ++i) {
        const char16_t unit = static_cast<char16_t>(nameBytes[2 * i] | nameBytes[2 * i + 1] << 8);
        if (unit == 0) break;
        name.push_back(unit);
    }
    VariableServices* services = services_ ? services_() : nullptr;
    if (!services || name.empty()) return finish(efi::kInvalidParameter);

    if (code == kGet) {
        uint32_t attributes = 0;
        std::vector<uint8_t> value;
        const uint64_t status = services->getVariable(name, guid, &attributes, &value);
        if (status != efi::kSuccess) return finish(status);
        put32(request + 24, static_cast<uint32_t>(value.size()));
        if (value.size() > size || value.size() > kDataLimit) return finish(efi::kBufferTooSmall);
        std::memcpy(data, value.data(), value.size());
        put32(request + 20, attributes);
        return finish(efi::kSuccess);
    }
    if (code == kSet) {
        if (size > kDataLimit) return finish(efi::kInvalidParameter);
        const uint32_t attributes = get32(request + 20);
        return finish(
            services->setVariable(name, guid, attributes, std::vector<uint8_t>(data, data + size)));
    }
    finish(efi::kErrorBit | 3);  // unsupported command
}

}  // namespace board

#include "board/firmware/flash_smi/variable_smi_service.h"

#include <cstring>

#include "board/firmware/smi_dispatcher.h"
#include "board/machine/byte_codec.h"
#include "board/machine/machine.h"
#include "contracts/variable_smi.h"

namespace board {

namespace vs = contracts::variable_smi;

uint8_t VariableSmiService::StatusByte(uint64_t status) {
    if (status == efi::kSuccess) return 0;
    switch (status & ~efi::kErrorBit) {
        case 2:
            return vs::kStatusInvalidParameter;
        case 3:
            return vs::kStatusUnsupported;
        case 5:
            return vs::kStatusBufferTooSmall;
        case 7:
            return vs::kStatusDeviceError;
        case 14:
            return vs::kStatusNotFound;
        // Codes without a case of their own, such as 6 (not ready), share this byte.
        default:
            return 0x95;
    }
}

void VariableSmiService::Handle(SmiContext& context) {
    // Returning here leaves the command word as the caller wrote it, so its low byte still reads
    // as not taken.
    if (!answering_ || !context.registers) return;
    ++requests_;
    PhysicalMemory& memory = machine_.Memory();
    uint8_t* command = memory.Pointer(context.registers->value[4], vs::kCommandBufferSize);
    if (!command) return;
    // Drops the SMI number from the low byte: 0x3EF gives 3, a write.
    const uint32_t code = LoadLe32(command + vs::kCommandWord) >> 8;
    uint8_t* request =
        memory.Pointer(LoadLe32(command + vs::kCommandRequest), vs::kRequestBufferSize);
    auto finish = [&](uint64_t status) {
        // The shift leaves the low byte 0, which marks the command as taken; on success the whole
        // word is 0.
        StoreLe32(command + vs::kCommandWord, uint32_t{StatusByte(status)} << 8);
        StoreLe32(command + vs::kCommandError, status == efi::kSuccess ? 0 : 1);
    };
    if (!request) return finish(efi::kInvalidParameter);

    Guid guid;
    std::memcpy(guid.bytes.data(), request + vs::kRequestGuid, guid.bytes.size());
    const uint8_t* nameBytes =
        memory.Pointer(LoadLe32(request + vs::kRequestName), vs::kNameBufferSize);
    const uint32_t size = LoadLe32(request + vs::kRequestSize);
    uint8_t* data = memory.Pointer(LoadLe32(request + vs::kRequestData), vs::kDataBufferSize);
    if (!nameBytes || !data) return finish(efi::kInvalidParameter);
    std::u16string name;
    // A name without a terminator is cut at kNameUnits.
    for (uint32_t i = 0; i < vs::kNameUnits; ++i) {
        const char16_t unit = static_cast<char16_t>(LoadLe16(nameBytes + 2 * i));
        if (unit == 0) break;
        name.push_back(unit);
    }
    VariableServices* services = services_ ? services_() : nullptr;
    if (!services || name.empty()) return finish(efi::kInvalidParameter);

    if (code == vs::kCommandGet) {
        uint32_t attributes = 0;
        std::vector<uint8_t> value;
        const uint64_t status = services->GetVariable(name, guid, &attributes, &value);
        if (status != efi::kSuccess) return finish(status);
        // Stored before the capacity check so the caller learns the size it needs: a 300-byte
        // value against a size of 100 leaves 300 here, with data and attributes untouched.
        StoreLe32(request + vs::kRequestSize, static_cast<uint32_t>(value.size()));
        if (value.size() > size || value.size() > vs::kDataBufferSize)
            return finish(efi::kBufferTooSmall);
        std::memcpy(data, value.data(), value.size());
        StoreLe32(request + vs::kRequestAttributes, attributes);
        return finish(efi::kSuccess);
    }
    if (code == vs::kCommandSet) {
        // The lookup of data covered kDataBufferSize bytes, so a larger size would copy from
        // beyond them.
        if (size > vs::kDataBufferSize) return finish(efi::kInvalidParameter);
        const uint32_t attributes = LoadLe32(request + vs::kRequestAttributes);
        return finish(
            services->SetVariable(name, guid, attributes, std::vector<uint8_t>(data, data + size)));
    }
    finish(efi::kErrorBit | 3);  // unsupported command
}

}  // namespace board

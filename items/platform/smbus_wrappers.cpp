// Byte, word and block access over the execute operation, on the controller GetSmbusBase
// finds.
#include "items/platform/smbus.h"

namespace hwitems {

uint32_t SmbusReadByte(uint8_t address, uint8_t command) {
    uint8_t data = 0;
    uint32_t length = 1;
    const uint32_t result =
        SmbusExecute(GetSmbusBase(), address, command, kSmbusReadByte, &length, &data);
    return (result & 0xFFFFFF00u) | data;
}

uint32_t SmbusWriteByte(uint8_t address, uint8_t command, uint8_t value) {
    uint32_t length = 1;
    return SmbusExecute(GetSmbusBase(), address, command, kSmbusWriteByte, &length, &value);
}

uint32_t SmbusReadWord(uint8_t address, uint8_t command) {
    uint8_t data[2] = {};
    uint32_t length = 2;
    const uint32_t result =
        SmbusExecute(GetSmbusBase(), address, command, kSmbusReadWord, &length, data);
    return (result & 0xFFFF0000u) | data[1] << 8 | data[0];
}

uint32_t SmbusWriteWord(uint8_t address, uint8_t command, uint16_t value) {
    uint8_t data[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    uint32_t length = 2;
    return SmbusExecute(GetSmbusBase(), address, command, kSmbusWriteWord, &length, data);
}

namespace {

uint32_t ChunkLength(uint32_t length, uint32_t done) {
    const uint32_t left = length - done;
    return left < kSmbusBlockChunk ? left : kSmbusBlockChunk;
}

uint8_t ChunkCommand(uint8_t firstCommand, uint32_t done) {
    return static_cast<uint8_t>(firstCommand + done);
}

}  // namespace

uint32_t SmbusReadBlock(uint8_t address, uint8_t firstCommand, uint32_t length, uint8_t* buffer) {
    if (length == 0) return kSmbusInvalidParameter;
    const uint16_t base = GetSmbusBase();
    for (uint32_t done = 0; done < length;) {
        // The execute fails a count of 0 or above the chunk, so each pass moves on by 1 to
        // ChunkLength bytes and never past the buffer.
        uint32_t got = ChunkLength(length, done);
        const uint32_t result = SmbusExecute(base, address, ChunkCommand(firstCommand, done),
                                             kSmbusReadBlock, &got, buffer + done);
        if (result != kSmbusSuccess) return result;
        done += got;
    }
    return kSmbusSuccess;
}

uint32_t SmbusWriteBlock(uint8_t address, uint8_t firstCommand, uint32_t length,
                         const uint8_t* data) {
    if (length == 0) return kSmbusInvalidParameter;
    const uint16_t base = GetSmbusBase();
    for (uint32_t done = 0; done < length;) {
        uint32_t chunk = ChunkLength(length, done);
        // The execute only reads from a write buffer; its interface takes one kind of buffer.
        const uint32_t result =
            SmbusExecute(base, address, ChunkCommand(firstCommand, done), kSmbusWriteBlock,
                         &chunk, const_cast<uint8_t*>(data + done));
        if (result != kSmbusSuccess) return result;
        done += ChunkLength(length, done);
    }
    return kSmbusSuccess;
}

}  // namespace hwitems

/*
 * Builds a store of default values in the NVAR record format. Each table entry becomes a
 * zero-filled value with its listed bytes set and is appended as one record to a container; the
 * whole container then becomes the data of a single outer record.
 */
#include "board/firmware/smm/defaults_file.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "board/firmware/setup_variables.h"
#include "board/firmware/variable_services.h"

namespace board {

namespace {

// {4599D26F-1A11-49B8-B91F-858745CFF824}
constexpr const char* kDefaultsGuidText = "4599D26F-1A11-49B8-B91F-858745CFF824";

// NVAR head record attributes: valid, runtime access, inline GUID, one byte per name character.
constexpr uint8_t kRecordAttributes = 0x80 | 0x01 | 0x04 | 0x02;
constexpr size_t kRecordHeader = 10;
constexpr size_t kSlack = 64;  // erased bytes behind the last record (and the empty GUID table)

void AppendRecord(std::vector<uint8_t>& store, const std::u16string& name, const Guid& guid,
                  const std::vector<uint8_t>& data) {
    // For "Setup" this is 10 + 16 + 5 + 1 + 4096 = 4128 bytes, or 0x1020, stored low byte first as
    // 20 10.
    size_t size = kRecordHeader + 16 + name.size() + 1 + data.size();
    // The size field is two bytes wide, and the limit also holds for the outer record, so all the
    // defaults together must stay below it.
    if (size > 0xFFFE) throw std::length_error("a defaults record does not fit one NVAR record");
    size_t at = store.size();
    store.resize(at + size);
    uint8_t* r = store.data() + at;
    std::memcpy(r, "NVAR", 4);
    r[4] = static_cast<uint8_t>(size);
    r[5] = static_cast<uint8_t>(size >> 8);
    r[6] = r[7] = r[8] = 0xFF;  // no later record in the chain
    r[9] = kRecordAttributes;
    std::memcpy(r + kRecordHeader, guid.bytes.data(), 16);
    uint8_t* text = r + kRecordHeader + 16;
    // Keeps the low byte of each character, so names must use characters below 0x100.
    for (size_t i = 0; i < name.size(); ++i) text[i] = static_cast<uint8_t>(name[i]);
    text[name.size()] = 0;
    if (!data.empty()) std::memcpy(text + name.size() + 1, data.data(), data.size());
}

}  // namespace

std::vector<uint8_t> SetupDefaultsFile() {
    std::vector<uint8_t> container;
    for (const SetupVariableDefault& v : SetupVariableDefaults()) {
        std::vector<uint8_t> data(v.size, 0);
        for (auto [offset, value] : v.bytes) data.at(offset) = value;
        AppendRecord(container, v.name, *Guid::Parse(v.guid), data);
    }
    // The erased bytes become part of the outer record's data, so they must be added before it is
    // built.
    container.resize(container.size() + kSlack, 0xFF);
    std::vector<uint8_t> file;
    AppendRecord(file, u"StdDefaults", *Guid::Parse(kDefaultsGuidText), container);
    file.resize(file.size() + kSlack, 0xFF);
    return file;
}

}  // namespace board

#include "board/firmware/variable_mailbox_handler.h"

#include "board/firmware/smi_dispatcher.h"
#include "board/machine/machine.h"

namespace board {

namespace {

uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr uint32_t kNameOffset = 32;
constexpr uint32_t kNameChars = (VariableMailboxHandler::kRecordSize - kNameOffset) / 2;

}  // namespace

VariableMailboxHandler::VariableMailboxHandler(Machine& machine, SmiDispatcher& smi,
                                               uint64_t bufferAddress, VariableServices* services)
    : machine_(machine), smi_(smi), buffer_(bufferAddress), services_(services) {
    smi_.setHandler(kSmi, [this](SmiContext&) { handle(); });
}

VariableMailboxHandler::~VariableMailboxHandler() { smi_.removeHandler(kSmi); }

VariableMailboxHandler::Request VariableMailboxHandler::decode(const uint8_t* record) {
    Request r;
    r.offset = get32(record);
    r.size = get32(record + 4);
    r.value = get32(record + 8);
    r.command = get32(record + 12);
    for (int i = 0; i < 16; ++i) r.guid.bytes[i] = record[16 + i];
    // The name ends at its first zero, or at the end of the field.
    for (uint32_t i = 0; i < kNameChars; ++i) {
        const char16_t c = static_cast<char16_t>(record[kNameOffset + 2 * i] |
                                                 record[kNameOffset + 2 * i + 1] << 8);
        if (c == 0) break;
        r.name.push_back(c);
    }
    return r;
}

void VariableMailboxHandler::handle() {
    PhysicalMemory& mem = machine_.memory();
    uint8_t record[kRecordSize];
    if (!mem.read(buffer_, record, sizeof record)) {
        requests_.push_back(Request{});
        return;
    }
    Request r = decode(record);
    std::vector<uint8_t> data;
    uint32_t attributes = 0;
    const bool isGet = r.command == kCommandGet;
    if (isGet) r.value = 0;

    if (r.command != kCommandGet && r.command != kCommandSet) {
        r.outcome = Outcome::BadCommand;
    } else if (r.size < 1 || r.size > 4) {
        r.outcome = Outcome::BadSize;  // the value field holds at most four bytes
    } else if (r.status = services_->getVariable(r.name, r.guid, &attributes, &data);
               r.status != efi::kSuccess) {
        r.outcome = r.status == efi::kNotFound ? Outcome::NoVariable : Outcome::ReadFailed;
    } else if (r.offset > data.size() || data.size() - r.offset < r.size) {
        r.outcome = Outcome::OutsideData;
    } else if (isGet) {
        for (uint32_t i = 0; i < r.size; ++i) r.value |= uint32_t{data[r.offset + i]} << (8 * i);
        r.outcome = Outcome::Read;
    } else {
        for (uint32_t i = 0; i < r.size; ++i)
            data[r.offset + i] = static_cast<uint8_t>(r.value >> (8 * i));
        r.status = services_->setVariable(r.name, r.guid, attributes, data);
        r.outcome = r.status == efi::kSuccess ? Outcome::Written : Outcome::WriteFailed;
    }
    // A read always answers, with 0 when there was nothing to read.
    if (isGet) mem.write32(buffer_ + 8, r.value);
    requests_.push_back(std::move(r));
}

}  // namespace board

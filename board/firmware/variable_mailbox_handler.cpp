#include "board/firmware/variable_mailbox_handler.h"

#include "board/firmware/smi_dispatcher.h"
#include "board/machine/machine.h"
#include "board/profile/byte_codec.h"

namespace board {

VariableMailboxHandler::VariableMailboxHandler(Machine& machine, SmiDispatcher& smi,
                                               uint64_t bufferAddress, VariableServices* services)
    : machine_(machine), smi_(smi), buffer_(bufferAddress), services_(services) {
    smi_.setHandler(MAILBOX_SMI_VALUE, [this](SmiContext&) { handle(); });
}

VariableMailboxHandler::~VariableMailboxHandler() { smi_.removeHandler(MAILBOX_SMI_VALUE); }

VariableMailboxHandler::Request VariableMailboxHandler::decode(const uint8_t* record) {
    Request r;
    r.offset = LoadLe32(record + MAILBOX_REQUEST_OFFSET);
    r.size = LoadLe32(record + MAILBOX_REQUEST_SIZE_FIELD);
    r.value = LoadLe32(record + MAILBOX_REQUEST_VALUE);
    r.command = LoadLe32(record + MAILBOX_REQUEST_COMMAND);
    for (size_t i = 0; i < r.guid.bytes.size(); ++i) r.guid.bytes[i] = record[MAILBOX_REQUEST_GUID + i];
    // The name ends at its first zero, or at the end of the field.
    for (uint32_t i = 0; i < MAILBOX_NAME_BYTES / 2; ++i) {
        const char16_t c = static_cast<char16_t>(LoadLe16(record + MAILBOX_REQUEST_NAME + 2 * i));
        if (c == 0) break;
        r.name.push_back(c);
    }
    return r;
}

void VariableMailboxHandler::handle() {
    PhysicalMemory& mem = machine_.memory();
    uint8_t record[VARIABLE_MAILBOX_REQUEST_SIZE];
    if (!mem.read(buffer_, record, sizeof record)) {
        requests_.push_back(Request{});
        return;
    }
    Request r = decode(record);
    std::vector<uint8_t> data;
    uint32_t attributes = 0;
    const bool isGet = r.command == MAILBOX_COMMAND_GET;
    if (isGet) r.value = 0;

    if (r.command != MAILBOX_COMMAND_GET && r.command != MAILBOX_COMMAND_SET) {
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
    if (isGet) mem.write32(buffer_ + MAILBOX_REQUEST_VALUE, r.value);
    requests_.push_back(std::move(r));
}

}  // namespace board

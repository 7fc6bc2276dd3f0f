#include "board/firmware/variable_mailbox_handler.h"

#include "board/firmware/smi_dispatcher.h"
#include "board/machine/byte_codec.h"
#include "board/machine/machine.h"

namespace board {

VariableMailboxHandler::VariableMailboxHandler(Machine& machine, SmiDispatcher& smi,
                                               uint64_t bufferAddress, VariableServices* services)
    : machine_(machine), smi_(smi), buffer_(bufferAddress), services_(services) {
    // The lambda captures this, so the destructor has to remove the handler before the object goes
    // away.
    smi_.SetHandler(kMailboxSmiValue, [this](SmiContext&) { Handle(); });
}

VariableMailboxHandler::~VariableMailboxHandler() { smi_.RemoveHandler(kMailboxSmiValue); }

VariableMailboxHandler::Request VariableMailboxHandler::Decode(const uint8_t* record) {
    Request r;
    r.offset = LoadLe32(record + kMailboxRequestOffset);
    r.size = LoadLe32(record + kMailboxRequestSizeField);
    r.value = LoadLe32(record + kMailboxRequestValue);
    r.command = LoadLe32(record + kMailboxRequestCommand);
    for (size_t i = 0; i < r.guid.bytes.size(); ++i) r.guid.bytes[i] = record[kMailboxRequestGuid + i];
    // The name ends at its first zero, or at the end of the field.
    for (uint32_t i = 0; i < kMailboxNameBytes / 2; ++i) {
        const char16_t c = static_cast<char16_t>(LoadLe16(record + kMailboxRequestName + 2 * i));
        if (c == 0) break;
        r.name.push_back(c);
    }
    return r;
}

void VariableMailboxHandler::Handle() {
    PhysicalMemory& mem = machine_.Memory();
    uint8_t record[kVariableMailboxRequestSize];
    if (!mem.Read(buffer_, record, sizeof record)) {
        // The default Request already carries the outcome kNoBuffer, so an unreadable buffer still
        // leaves an entry in the history.
        requests_.push_back(Request{});
        return;
    }
    Request r = Decode(record);
    std::vector<uint8_t> data;
    uint32_t attributes = 0;
    const bool isGet = r.command == kMailboxCommandGet;
    // Clears what the record held: the read below ORs its bytes in, and a read that fails must
    // answer 0.
    if (isGet) r.value = 0;

    if (r.command != kMailboxCommandGet && r.command != kMailboxCommandSet) {
        r.outcome = Outcome::kBadCommand;
    } else if (r.size < 1 || r.size > 4) {
        r.outcome = Outcome::kBadSize;  // the value field holds at most four bytes
    } else if (r.status = services_->GetVariable(r.name, r.guid, &attributes, &data);
               r.status != efi::kSuccess) {
        // The status is stored before it is compared, so the history keeps the exact error behind
        // either outcome.
        r.outcome = r.status == efi::kNotFound ? Outcome::kNoVariable : Outcome::kReadFailed;
    } else if (r.offset > data.size() || data.size() - r.offset < r.size) {
        // The offset is tested first so that the subtraction cannot wrap. With 10 bytes of data,
        // offset 8 and size 4, only 2 bytes remain and the request is refused.
        r.outcome = Outcome::kOutsideData;
    } else if (isGet) {
        // Little-endian: bytes 34 12 with size 2 give 0x1234, and the write below splits the value
        // the same way.
        for (uint32_t i = 0; i < r.size; ++i) r.value |= uint32_t{data[r.offset + i]} << (8 * i);
        r.outcome = Outcome::kRead;
    } else {
        for (uint32_t i = 0; i < r.size; ++i)
            data[r.offset + i] = static_cast<uint8_t>(r.value >> (8 * i));
        r.status = services_->SetVariable(r.name, r.guid, attributes, data);
        r.outcome = r.status == efi::kSuccess ? Outcome::kWritten : Outcome::kWriteFailed;
    }
    // A read always answers, with 0 when there was nothing to read.
    if (isGet) mem.Write32(buffer_ + kMailboxRequestValue, r.value);
    // Comes last because the move empties r, whose value the answer above still needs.
    requests_.push_back(std::move(r));
}

}  // namespace board

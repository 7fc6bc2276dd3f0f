#pragma once
// The firmware's handler of software SMI 0x90: it reads the 272-byte request record at the
// start of the mailbox buffer and reads or writes `size` bytes at `offset` of the named
// variable through the variable interface. A read answers in the record's value field (zero
// extended); a write changes only the field's bytes and keeps the variable's attributes.
#include <cstdint>
#include <string>
#include <vector>

#include "board/firmware/variable_services.h"
#include "contracts/variable_mailbox_request.h"

namespace board {

class Machine;
class SmiDispatcher;

class VariableMailboxHandler {
  public:
    // What the handler made of one request. ReadFailed and WriteFailed: the variable interface
    // answered an error other than "no such variable" (see status).
    enum class Outcome {
        kRead,
        kWritten,
        kNoVariable,
        kReadFailed,
        kWriteFailed,
        kOutsideData,
        kBadSize,
        kBadCommand,
        kNoBuffer
    };

    struct Request {
        uint32_t offset = 0;
        uint32_t size = 0;
        uint32_t value = 0;  // the value written, or the answer of a read
        uint32_t command = 0;
        Guid guid;
        std::u16string name;
        Outcome outcome = Outcome::kNoBuffer;
        // The variable interface's answer to the last call the request made (read, then
        // write), efi::kSuccess when it made none.
        uint64_t status = efi::kSuccess;
    };

    VariableMailboxHandler(Machine& machine, SmiDispatcher& smi, uint64_t bufferAddress,
                           VariableServices* services);
    ~VariableMailboxHandler();

    // The variable interface behind the mailbox; never null (the platform plugs in what serves).
    void SetServices(VariableServices* services) { services_ = services; }
    VariableServices* Services() const { return services_; }

    // Every request handled, in order.
    const std::vector<Request>& Requests() const { return requests_; }
    void ClearRequests() { requests_.clear(); }

    // Decodes a record (exposed for tests of the layout).
    static Request Decode(const uint8_t* record);

  private:
    void Handle();

    Machine& machine_;
    SmiDispatcher& smi_;
    uint64_t buffer_;
    VariableServices* services_;
    std::vector<Request> requests_;
};

}  // namespace board

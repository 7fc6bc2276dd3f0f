#pragma once
// The firmware's secure-flash service behind software SMIs 0x1D-0x1F. The buffer address
// comes in register values 1 (low half) and 2 (high half).
//   0x1E  policy: bytes 0 and 1 of the policy buffer non-zero = secure flash offered.
//   0x1D  upload: a chunk of the capsule, described by the upload record, goes from the
//         transfer buffer into firmware memory; status byte 16 becomes 0 when accepted.
//   0x1F  verify: the capsule received is checked (mode 2 or 4, the constant 7, the size, the
//         board's capsule rules and the check value over its image); status byte 29 is 0
//         when it verifies.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "board/firmware/capsule.h"
#include "board/machine/large_buffer.h"

namespace board {

class Machine;
struct SmiContext;

class SecureFlashService {
  public:
    explicit SecureFlashService(Machine& machine) : machine_(machine) {}

    void Handle(SmiContext& context);

    // Switches for tests.
    void SetOffered(bool offered) { offered_ = offered; }
    void RejectChunk(int index) { rejectChunk_ = index; }  // -1 = accept all
    void FailVerification(bool fail) { failVerification_ = fail; }

    // What the service saw.
    uint32_t PolicyQueries() const { return policyQueries_; }
    uint32_t Chunks() const { return chunks_; }
    const std::vector<uint32_t>& ChunkLengths() const { return chunkLengths_; }
    uint32_t Received() const { return received_; }
    // The bytes received so far in place, zero beyond them.
    std::vector<uint8_t> Capsule() const {
        if (!capsule_) return {};
        std::vector<uint8_t> bytes(::board::capsule::kCapsuleSize, 0);
        std::copy(capsule_.get(), capsule_.get() + received_, bytes.begin());
        return bytes;
    }
    const std::vector<uint8_t>& VerifyModes() const { return verifyModes_; }
    // Why the last verification failed (empty when it passed or none ran).
    const std::string& LastProblem() const { return lastProblem_; }
    bool Verified() const { return verified_; }

  private:
    uint8_t* Buffer(SmiContext& context, uint32_t length);
    void Upload(uint8_t* record);
    void Verify(uint8_t* record);

    Machine& machine_;
    bool offered_ = true;
    int rejectChunk_ = -1;
    bool failVerification_ = false;
    uint32_t policyQueries_ = 0;
    uint32_t chunks_ = 0;
    std::vector<uint32_t> chunkLengths_;
    uint32_t received_ = 0;  // bytes received in order from offset 0
    LargeBuffer capsule_;
    std::vector<uint8_t> verifyModes_;
    std::string lastProblem_;
    bool verified_ = false;
    // The capsule now held is byte for byte the one that last passed verification, so the
    // check value need not be computed again (a check and the update send the same capsule).
    bool sameAsVerified_ = false;
};

}  // namespace board

#pragma once
// The firmware's secure-flash service behind software SMIs 0x1D-0x1F. The buffer address
// comes in register values 1 (low half) and 2 (high half).
//   0x1E  policy: bytes 0 and 1 of the policy buffer non-zero = secure flash offered.
//   0x1D  upload: a chunk of the capsule, described by the upload record, goes from the
//         transfer buffer into firmware memory; status byte 16 becomes 0 when accepted.
//   0x1F  verify: the capsule received is checked (mode 2 or 4, the constant 7, the size, the
//         board's capsule rules and the check value over its image); status byte 29 is 0
//         when it verifies.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/firmware/capsule.h"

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
    // The check value over the image bytes received so far (from the header's image offset).
    uint64_t ReceivedImageValue() const { return image_.Value(); }
    const std::vector<uint8_t>& VerifyModes() const { return verifyModes_; }
    // Why the last verification failed (empty when it passed or none ran).
    const std::string& LastProblem() const { return lastProblem_; }
    bool Verified() const { return verified_; }

  private:
    uint8_t* Buffer(SmiContext& context, uint32_t length);
    void Upload(uint8_t* record);
    void Verify(uint8_t* record);
    void TakeImageBytes(uint32_t offset, const uint8_t* bytes, uint32_t length);

    Machine& machine_;
    bool offered_ = true;
    int rejectChunk_ = -1;
    bool failVerification_ = false;
    uint32_t policyQueries_ = 0;
    uint32_t chunks_ = 0;
    std::vector<uint32_t> chunkLengths_;
    uint32_t received_ = 0;  // bytes received in order from offset 0
    // The capsule is not kept: its header is, and the check value over its image is computed
    // from each chunk while it is still in the transfer buffer, so verification reads nothing
    // twice and no 16 MiB of firmware memory is touched.
    std::array<uint8_t, capsule::kHeaderSize> header_{};
    capsule::CheckValueStream image_;
    std::vector<uint8_t> verifyModes_;
    std::string lastProblem_;
    bool verified_ = false;
};

}  // namespace board

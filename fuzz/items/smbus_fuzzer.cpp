// The input plays a misbehaving bus: every status read of the controller may be replaced by
// an input byte (all but its semaphore bit), and the slave at 0x50 answers block reads with an input-chosen count and
// bytes, byte reads with input bytes, and may refuse transfers. The rest of the input is a
// list of execute, byte, word and block calls. Every buffer is allocated to exactly the
// length the call gives, so a write past it is caught; the controller's semaphore must be free
// after every call, and no mapping may be left.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "board/profile/smbus_part.h"
#include "items/platform/smbus.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

constexpr uint8_t kFuzzAddress = 0x50;

// Hands out input bytes; 0 once they are used up.
class InputBytes {
  public:
    InputBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    uint8_t Next() { return Empty() ? 0 : data_[pos_++]; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class FuzzSlave : public board::SmbusRegisterSlave {
  public:
    InputBytes* input = nullptr;
    bool Acknowledges(uint8_t, bool) override { return (input->Next() & 0x0F) != 0; }
    uint8_t ReadByte(uint8_t) override { return input->Next(); }
    std::vector<uint8_t> ReadBlock(uint8_t) override {
        std::vector<uint8_t> bytes(input->Next());
        for (uint8_t& b : bytes) b = input->Next();
        return bytes;
    }
};

board::Board& FuzzBoard() {
    static board::Board* b = [] {
        auto* created = new board::Board();
        created->Install();
        created->GetMachine().GetLog().SetEnabled(false);
        return created;
    }();
    return *b;
}

void RunCall(InputBytes& in) {
    const uint8_t kind = in.Next() % 5;
    const uint8_t command = in.Next();
    switch (kind) {
        case 0: {  // one execute with any operation code and length
            const uint32_t operation = in.Next() % 11;
            uint32_t length = in.Next();
            uint32_t capacity = length > 32 ? 32 : length;
            std::vector<uint8_t> buffer(capacity == 0 ? 1 : capacity);
            for (uint8_t& b : buffer) b = in.Next();
            SmbusExecute(GetSmbusBase(), kFuzzAddress, command, operation, &length, buffer.data());
            if (operation >= kSmbusReadBlock && operation <= kSmbusWriteBlock && length > capacity)
                std::abort();  // more bytes claimed than the buffer holds
            break;
        }
        case 1:
        case 2: {  // a block wrapper across chunks
            const uint32_t low = in.Next();
            const uint32_t length = low | (in.Next() & 1u) << 8;
            std::vector<uint8_t> buffer(length);
            if (kind == 1) {
                SmbusReadBlock(kFuzzAddress, command, length, buffer.data());
            } else {
                for (uint8_t& b : buffer) b = in.Next();
                SmbusWriteBlock(kFuzzAddress, command, length, buffer.data());
            }
            break;
        }
        case 3:
            SmbusReadByte(kFuzzAddress, command);
            SmbusWriteByte(kFuzzAddress, command, in.Next());
            break;
        default:
            SmbusReadWord(kFuzzAddress, command);
        {
            const uint8_t low = in.Next();
            SmbusWriteWord(kFuzzAddress, command, static_cast<uint16_t>(low | in.Next() << 8));
        }
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    board::Board& b = FuzzBoard();
    board::SmbusController& controller = board::SmbusPart::Of(b)->Controller();
    InputBytes in(data, size);
    FuzzSlave slave;
    slave.input = &in;
    controller.AttachSlave(kFuzzAddress, &slave);
    // Odd bytes let the real status through; even ones are the status the host sees, all but
    // the semaphore bit, which says truly whether the read took the controller.
    controller.SetStatusFilter([&in](uint8_t real) {
        const uint8_t b = in.Next();
        if ((b & 1) || in.Empty()) return real;
        return static_cast<uint8_t>((b & ~0x40) | (real & 0x40));
    });
    for (int calls = 0; calls < 16 && !in.Empty(); ++calls) {
        RunCall(in);
        if (controller.InUse()) std::abort();  // a transaction kept the semaphore
    }
    controller.SetStatusFilter(nullptr);
    controller.AttachSlave(kFuzzAddress, nullptr);
    if (b.GetMachine().Hwax().LiveMappings() != 0) std::abort();
    return 0;
}

/*
 * Builds the SMBus controller with its PCI function and two regulators, and saves them as one
 * versioned blob. SetPresent is the single place that switches the controller on or off, so that
 * the ports and the PCI base register agree; the constructor and Load both go through it.
 */
#include "board/profile/smbus_part.h"

#include "board/devices/voltage_regulators.h"
#include "board/machine/byte_codec.h"
#include "board/profile/default_profile.h"

namespace board {

namespace {

void AddSmbus(Board& board) { board.Add<SmbusPart>(SmbusPart::kPartName, board); }

constexpr uint16_t kDeviceId = 0x7D23;
constexpr uint32_t kClassSmbus = 0x0C0500;
constexpr uint16_t kIoSpaceIndicator = 0x0001;
constexpr uint32_t kStateVersion = 1;

}  // namespace

BSP_BOARD_PART(SmbusPart::kPartName, 6, AddSmbus);

SmbusPart::SmbusPart(Board& board)
    : board_(board), controller_(board.GetMachine().Ports(), kBase) {
    PciFunction& f = board.Pci().Add(kBus, kDevice, kFunction, profile::kVendorId, kDeviceId,
                                     kClassSmbus);
    f.SetReadOnly(kBaseRegister, 2);
    SetPresent(true);
    // The defaults go in before the state is registered, so a loaded state overwrites them.
    for (const vrm::RegisterDefault& d : vrm::kDefaults) vrm_.SetReg(d.reg, d.value);
    // The controller is handed the addresses of members, which must stay in place while it uses
    // them.
    controller_.AttachSlave(vrm::kAddress, &vrm_);
    controller_.AttachSlave(rails::kAddress, &rails_);
    board.GetState().Add(
        kPartName, [this] { return Save(); },
        [this](const std::vector<uint8_t>& blob) { return Load(blob); });
}

void SmbusPart::SetPresent(bool present) {
    controller_.SetPresent(present);
    if (PciFunction* f = board_.Pci().Find(kBus, kDevice, kFunction)) {
        // The low bit marks an I/O address: a present controller shows 0xEFA0 | 1 = 0xEFA1.
        f->Write16(kBaseRegister, present ? uint16_t(kBase | kIoSpaceIndicator) : uint16_t{0});
    }
}

// The order here is the format Load reads: 4 bytes of version, 3 single bytes, then 256 registers
// for each regulator, 519 bytes in all. A change of layout needs a new kStateVersion.
std::vector<uint8_t> SmbusPart::Save() const {
    ByteWriter w;
    w.U32(kStateVersion);
    w.U8(controller_.Present() ? 1 : 0);
    w.U8(static_cast<uint8_t>(controller_.Fault()));
    w.U8(controller_.BlockCountAnswer());
    w.GetBytes(vrm_.Regs().data(), vrm_.Regs().size());
    w.GetBytes(rails_.Regs().data(), rails_.Regs().size());
    return w.Take();
}

std::string SmbusPart::Load(const std::vector<uint8_t>& blob) {
    ByteReader r(blob);
    uint32_t version = 0;
    uint8_t present = 0, fault = 0, count = 0;
    if (!r.U32(version) || version != kStateVersion) return "unknown SMBus state version";
    r.U8(present);
    r.U8(fault);
    r.U8(count);
    if (!r.Ok() || r.Remaining() != 2 * 256) return "size does not match the two regulators";
    // The byte is checked before it becomes an enum value. All checks come before the first
    // register is copied, so a refused blob changes nothing.
    if (fault > static_cast<uint8_t>(SmbusFault::kBlockCount)) return "unknown SMBus fault";
    r.GetBytes(vrm_.Regs().data(), 256);
    r.GetBytes(rails_.Regs().data(), 256);
    SetPresent(present != 0);
    controller_.SetFault(static_cast<SmbusFault>(fault));
    controller_.SetBlockCountAnswer(count);
    return {};
}

SmbusPart* SmbusPart::Of(Board& board) { return board.Get<SmbusPart>(kPartName); }

}  // namespace board

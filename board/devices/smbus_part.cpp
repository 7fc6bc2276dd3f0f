/*
 * Puts the SMBus controller on a board: a PCI function that announces its I/O base, the controller
 * at those ports, and two voltage regulators attached as its slaves. SetPresent keeps the ports
 * and the PCI base register in step. Save and Load carry presence, fault settings and both
 * register files, but not a transaction in progress.
 */
#include "board/devices/smbus_part.h"

#include "board/devices/voltage_regulators.h"
#include "board/profile/byte_codec.h"
#include "board/profile/default_profile.h"

namespace board {

namespace {

void AddSmbus(Board& board) { board.add<SmbusPart>(SmbusPart::kPartName, board); }

constexpr uint16_t kDeviceId = 0x7D23;
constexpr uint32_t kClassSmbus = 0x0C0500;
constexpr uint16_t kIoSpaceIndicator = 0x0001;
constexpr uint32_t kStateVersion = 1;

}  // namespace

BSP_BOARD_PART(SmbusPart::kPartName, 6, AddSmbus);

SmbusPart::SmbusPart(Board& board)
    : board_(board), controller_(board.machine().ports(), kBase) {
    PciFunction& f = board.pci().add(kBus, kDevice, kFunction, profile::kVendorId, kDeviceId,
                                     kClassSmbus);
    // Stops a driver from moving the I/O base; the board-side write in SetPresent still gets
    // through.
    f.setReadOnly(kBaseRegister, 2);
    // Needs the PCI function added above, since SetPresent looks it up and skips the base register
    // if it is not found.
    SetPresent(true);
    for (const vrm::RegisterDefault& d : vrm::kDefaults) vrm_.SetReg(d.reg, d.value);
    controller_.AttachSlave(vrm::kAddress, &vrm_);
    controller_.AttachSlave(rails::kAddress, &rails_);
    board.state().add(
        kPartName, [this] { return Save(); },
        [this](const std::vector<uint8_t>& blob) { return Load(blob); });
}

void SmbusPart::SetPresent(bool present) {
    controller_.SetPresent(present);
    if (PciFunction* f = board_.pci().find(kBus, kDevice, kFunction)) {
        f->write16(kBaseRegister, present ? uint16_t(kBase | kIoSpaceIndicator) : uint16_t{0});
    }
}

// 519 bytes: four of version, three of settings and two files of 256 registers.
std::vector<uint8_t> SmbusPart::Save() const {
    ByteWriter w;
    w.u32(kStateVersion);
    w.u8(controller_.Present() ? 1 : 0);
    w.u8(static_cast<uint8_t>(controller_.Fault()));
    w.u8(controller_.BlockCountAnswer());
    w.bytes(vrm_.Regs().data(), vrm_.Regs().size());
    w.bytes(rails_.Regs().data(), rails_.Regs().size());
    return w.take();
}

std::string SmbusPart::Load(const std::vector<uint8_t>& blob) {
    ByteReader r(blob);
    uint32_t version = 0;
    uint8_t present = 0, fault = 0, count = 0;
    if (!r.u32(version) || version != kStateVersion) return "unknown SMBus state version";
    r.u8(present);
    r.u8(fault);
    r.u8(count);
    // One check covers the three reads above, and nothing is changed until the fault number has
    // passed too.
    if (!r.ok() || r.remaining() != 2 * 256) return "size does not match the two regulators";
    if (fault > static_cast<uint8_t>(SmbusFault::BlockCount)) return "unknown SMBus fault";
    r.bytes(vrm_.Regs().data(), 256);
    r.bytes(rails_.Regs().data(), 256);
    // Goes through SetPresent so that the PCI base register follows the loaded state.
    SetPresent(present != 0);
    controller_.SetFault(static_cast<SmbusFault>(fault));
    controller_.SetBlockCountAnswer(count);
    return {};
}

SmbusPart* SmbusPart::of(Board& board) { return board.get<SmbusPart>(kPartName); }

}  // namespace board

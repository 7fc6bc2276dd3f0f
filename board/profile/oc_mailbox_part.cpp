/*
 * Puts the overclocking mailbox on the processor and ties two pieces of state to the board: the
 * mailbox itself and two graphics-ratio bytes. The bytes live in machine memory rather than in the
 * mailbox, so they are saved and loaded as an entry of their own.
 */
#include "board/profile/oc_mailbox_part.h"

#include "board/profile/cpu_tuning_profile.h"
#include "board/profile/memory_map.h"

namespace board {

namespace {

constexpr uint64_t kGraphicsRatioByte = layout::kMchBarBase + 0x5994;
constexpr uint64_t kGraphicsMaxRatioByte = layout::kMchBarBase + 0x5998;

void AddOcMailbox(Board& board) {
    board.Add<OcMailboxPart>(OcMailboxPart::kPartName, board);
    ApplyCpuTuningProfile(board, CpuTuningProfile{});
}

}  // namespace

BSP_BOARD_PART(OcMailboxPart::kPartName, 6, AddOcMailbox);

OcMailboxPart::OcMailboxPart(Board& board) {
    // The processor gets the address of a member and the state callbacks capture this, so the part
    // must stay in place while either is in use.
    board.GetMachine().Cpu().AttachMsr(OcMailbox::kMsr, &mailbox_);
    board.GetState().Add(
        kPartName, [this] { return mailbox_.Save(); },
        [this](const std::vector<uint8_t>& blob) { return mailbox_.Load(blob); });
    PhysicalMemory& memory = board.GetMachine().Memory();
    board.GetState().Add(
        kGraphicsRatioPart,
        [&memory] {
            return std::vector<uint8_t>{memory.Read8(kGraphicsRatioByte),
                                        memory.Read8(kGraphicsMaxRatioByte)};
        },
        [&memory](const std::vector<uint8_t>& blob) -> std::string {
            // The size is checked before the first write, so a refused blob changes neither byte.
            if (blob.size() != 2) return "size is not the two graphics-ratio bytes";
            memory.Write8(kGraphicsRatioByte, blob[0]);
            memory.Write8(kGraphicsMaxRatioByte, blob[1]);
            return {};
        });
}

OcMailbox* OcMailboxPart::Of(Board& board) {
    OcMailboxPart* part = board.Get<OcMailboxPart>(kPartName);
    return part != nullptr ? &part->Mailbox() : nullptr;
}

}  // namespace board

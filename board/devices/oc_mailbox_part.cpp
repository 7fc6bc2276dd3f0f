/*
 * Joins the mailbox to the board: attaches it to the processor's MSR and registers two pieces of
 * persistent state, the mailbox's own blob and two graphics ratio bytes that live in physical
 * memory.
 */
#include "board/devices/oc_mailbox_part.h"

#include "board/profile/cpu_tuning_profile.h"
#include "board/profile/memory_map.h"

namespace board {

namespace {

constexpr uint64_t kGraphicsRatioByte = layout::kMchBarBase + 0x5994;
constexpr uint64_t kGraphicsMaxRatioByte = layout::kMchBarBase + 0x5998;

void AddOcMailbox(Board& board) {
    board.add<OcMailboxPart>(OcMailboxPart::kPartName, board);
    ApplyCpuTuningProfile(board, CpuTuningProfile{});
}

}  // namespace

BSP_BOARD_PART(OcMailboxPart::kPartName, 6, AddOcMailbox);

OcMailboxPart::OcMailboxPart(Board& board) {
    // The processor and the state handlers are given pointers into this part, so it must stay at
    // its address while they are in use.
    board.machine().cpu().attachMsr(OcMailbox::kMsr, &mailbox_);
    board.state().add(
        kPartName, [this] { return mailbox_.Save(); },
        [this](const std::vector<uint8_t>& blob) { return mailbox_.Load(blob); });
    PhysicalMemory& memory = board.machine().memory();
    board.state().add(
        kGraphicsRatioPart,
        [&memory] {
            return std::vector<uint8_t>{memory.read8(kGraphicsRatioByte),
                                        memory.read8(kGraphicsMaxRatioByte)};
        },
        [&memory](const std::vector<uint8_t>& blob) -> std::string {
            // Checked before either write, so a blob of the wrong size leaves both bytes
            // untouched.
            if (blob.size() != 2) return "size is not the two graphics-ratio bytes";
            memory.write8(kGraphicsRatioByte, blob[0]);
            memory.write8(kGraphicsMaxRatioByte, blob[1]);
            return {};
        });
}

OcMailbox* OcMailboxPart::of(Board& board) {
    OcMailboxPart* part = board.get<OcMailboxPart>(kPartName);
    // Null when the board has no such part, so callers must check.
    return part != nullptr ? &part->mailbox() : nullptr;
}

}  // namespace board

#pragma once
// The overclocking mailbox as a part of every board: attached to the processor at MSR 0x150,
// set up from the built-in processor profile and kept in the board state directory, together
// with the two graphics-ratio bytes of the memory-controller space it works beside.
#include "board/devices/oc_mailbox.h"
#include "board/profile/board.h"

namespace board {

class OcMailboxPart : public BoardPart {
  public:
    static constexpr const char* kPartName = "oc-mailbox";
    static constexpr const char* kGraphicsRatioPart = "graphics-ratio";
    explicit OcMailboxPart(Board& board);
    OcMailbox& Mailbox() { return mailbox_; }
    // The mailbox of a board, or null for a board built without it.
    static OcMailbox* Of(Board& board);

  private:
    OcMailbox mailbox_;
};

}  // namespace board

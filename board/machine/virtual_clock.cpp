/*
 * Time moves before the listeners run, and tick reads truncate start plus elapsed to 32 bits.
 */
#include "board/machine/virtual_clock.h"

namespace board {

void VirtualClock::Advance(uint64_t ms) {
    nowMs_ += ms;
    for (auto& listener : listeners_) listener(nowMs_);
}

uint32_t VirtualClock::ReadTickCount() {
    Advance(readCostMs_);
    return static_cast<uint32_t>(tickStart_ + nowMs_);
}

}  // namespace board

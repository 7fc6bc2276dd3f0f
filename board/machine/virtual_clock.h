#pragma once
// Milliseconds of board time. Nothing waits for real: Sleep advances the clock, and every
// read of the tick counter advances it by the read cost, so a busy-wait on the tick counter
// ends after the right number of board milliseconds.
#include <cstdint>
#include <functional>
#include <vector>

namespace board {

class VirtualClock {
public:
    uint64_t NowMs() const { return nowMs_; }
    void Advance(uint64_t ms);
    // The 32-bit tick counter as GetTickCount reports it (wraps), starting at `start`.
    void SetTickStart(uint32_t start) { tickStart_ = start; }
    uint32_t ReadTickCount();  // advances by readCostMs() first
    void SetReadCostMs(uint32_t ms) { readCostMs_ = ms; }
    uint32_t ReadCostMs() const { return readCostMs_; }
    // Called after every advance with the new time (devices that change with time).
    void OnAdvance(std::function<void(uint64_t)> listener) { listeners_.push_back(std::move(listener)); }

private:
    uint64_t nowMs_ = 0;
    uint32_t tickStart_ = 0;
    uint32_t readCostMs_ = 1;
    std::vector<std::function<void(uint64_t)>> listeners_;
};

}  // namespace board

/*
 * Turns writes to a two-port device into firmware calls. A write to the port after the command
 * port only stores a byte; a write to the command port records the command, runs the entry hooks
 * and then the handler found for it, all inside PortWrite.
 */
#include "board/firmware/smi_dispatcher.h"

#include <algorithm>

#include "board/machine/machine.h"

namespace board {

SmiDispatcher::SmiDispatcher(Machine& machine, uint16_t commandPort)
    : machine_(machine), port_(commandPort) {
    machine_.Ports().Attach(port_, 2, this);
}

SmiDispatcher::~SmiDispatcher() { machine_.Ports().Detach(this); }

void SmiDispatcher::SetHandler(uint8_t command, Handler handler) {
    handlers_[command] = std::move(handler);
}

void SmiDispatcher::RemoveHandler(uint8_t command) { handlers_.erase(command); }

void SmiDispatcher::AddEntryHook(std::function<void(uint8_t)> hook) {
    entryHooks_.push_back(std::move(hook));
}

uint32_t SmiDispatcher::PortRead(uint16_t port, unsigned size) {
    // The bits above the data byte read as ones: a 2-byte read gives 0xFF00 plus the byte, a
    // 1-byte read the byte alone.
    const uint32_t fill = size >= 4 ? 0xFFFFFF00u : ((1u << (8 * size)) - 1) & ~0xFFu;
    return (port == port_ + 1 ? data_ : 0x00) | fill;
}

void SmiDispatcher::PortWrite(uint16_t port, uint32_t value, unsigned) {
    const uint8_t byte = static_cast<uint8_t>(value);
    if (port != port_) {
        data_ = byte;
        return;
    }
    raised_.push_back(byte);
    for (auto& hook : entryHooks_) hook(byte);
    auto it = handlers_.find(byte);
    if (it == handlers_.end()) {
        ++unhandled_;
        return;
    }
    SmiContext context{machine_, byte, data_, machine_.GetSmiRegisters()};
    // Only the handler is timed; the hooks have already run.
    const auto entered = std::chrono::steady_clock::now();
    it->second(context);
    handlerTime_ += std::chrono::steady_clock::now() - entered;
}

uint32_t SmiDispatcher::Count(uint8_t command) const {
    return static_cast<uint32_t>(std::count(raised_.begin(), raised_.end(), command));
}

}  // namespace board

#pragma once
// The first step of each of the twelve registration chains, run in this order at load.
#include "items/framework/item_chain.h"

namespace hwitems {

extern const ItemStep kItemChain01;  // group 0x00: provider identity
extern const ItemStep kItemChain02;  // group 0x03: CPU ratios and voltages
extern const ItemStep kItemChain03;  // group 0x04: fan control
extern const ItemStep kItemChain04;  // empty
extern const ItemStep kItemChain05;  // group 0x06: monitored readings
extern const ItemStep kItemChain06;  // group 0x09: overclocking mode
extern const ItemStep kItemChain07;  // group 0x0B: performance and power management
extern const ItemStep kItemChain08;  // group 0x0E: voltage regulator
extern const ItemStep kItemChain09;  // group 0x10: boot
extern const ItemStep kItemChain10;  // group 0x11: watchdog
extern const ItemStep kItemChain11;  // group 0x13: lighting
extern const ItemStep kItemChain12;  // empty

}  // namespace hwitems

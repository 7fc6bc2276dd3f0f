#pragma once

namespace hwitems {

// Registration chains. A step creates one item and returns the next step of its chain; a
// chain is named by its first step and ends at a null step.

struct NextStep;
using ItemStep = NextStep (*)();
struct NextStep {
    ItemStep step;  // null at the end of the chain
};

// Runs first, then every step it leads to. A null first step does nothing.
void RunItemChain(ItemStep first);

}  // namespace hwitems

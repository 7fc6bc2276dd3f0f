#pragma once
// The JSON documents of `bsp board show`, `set` and `advance`, which the page serves too:
// each setting by name with its value (a number where it is one), the speed it gives now
// (a fan's), and its help.
#include <vector>

#include "tools/bsp/cli/json.h"
#include "tools/core/board_world.h"

namespace bsp {

cli::Json WorldDocument(const std::vector<core::WorldValue>& values);
// The changes made, each value as the world now holds it (`world`), in the form WorldDocument
// gives it.
cli::Json WorldChangeDocument(const std::vector<core::WorldChange>& changes,
                              const std::vector<core::WorldValue>& world);

}  // namespace bsp

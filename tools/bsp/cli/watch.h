#pragma once
// A view repeated every few seconds (--watch): the interval as typed ("2", "0.5"; at least
// 0.1 s, at most an hour, never 0), and the loop that shows the view, on a terminal redrawn in
// place, stopping after `count` views (0: until interrupted) or when output fails. With
// --json each view writes its records through Context::EmitRecord, one JSON Lines record each.
#include <functional>
#include <optional>
#include <string>

namespace bsp::cli {

class Context;

std::optional<double> ParseInterval(const std::string& text, std::string& error);

// view() renders one view and returns the exit code; a non-zero code ends the loop.
int Watch(Context& context, double seconds, unsigned count, const std::function<int()>& view);

}  // namespace bsp::cli

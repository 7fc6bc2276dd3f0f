#pragma once
// The frame's entry: builds the command tree from the registered declarations, parses the
// command line, and runs the action it names (or prints help, the version or a usage error).
namespace bsp::cli {

int Main(int argc, char** argv);

}  // namespace bsp::cli

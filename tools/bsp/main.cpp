// bsp: runs the board-support deliverables on the board model and on real image files. The
// commands declare themselves (cli/command.h); the frame parses and dispatches.
#include "tools/bsp/cli/frame.h"

int main(int argc, char** argv) { return bsp::cli::Main(argc, argv); }

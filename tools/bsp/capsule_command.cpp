// bsp capsule: wraps a 16 MiB firmware image in the board's capsule header.
#include <string>
#include <vector>

#include "board/firmware/capsule.h"
#include "board/profile/firmware_image.h"
#include "tools/bsp/cli/command.h"
#include "tools/bsp/cli/files.h"
#include "tools/bsp/cli/terminal_text.h"

namespace bsp {
namespace {

struct CapsuleArgs {
    std::string image, output;
    bool force = false;
};

int Write(cli::Context& c, const CapsuleArgs& a, const std::vector<uint8_t>& bytes,
          const char* action, const char* what) {
    std::string error;
    if (!cli::WriteOutput(c, a.output, bytes, a.force, error)) return c.Fail(error);
    if (cli::IsStdio(a.output)) return cli::kExitDone;
    if (c.WantsJson()) {
        c.Emit({{"action", action}, {"output", a.output}, {"bytes", bytes.size()}});
    } else {
        c.Line(cli::Escaped(a.output) + ": " + what + ", " + std::to_string(bytes.size()) +
               " bytes");
    }
    return cli::kExitDone;
}

int Make(cli::Context& c, const CapsuleArgs& a) {
    std::vector<uint8_t> image;
    std::string error;
    if (a.image == "default") {
        image = board::image::DefaultImage();
    } else if (!cli::ReadInput(a.image, board::capsule::kImageSize, image, error)) {
        return c.Fail(error);
    }
    if (image.size() != board::capsule::kImageSize) {
        return c.Fail(cli::InputName(a.image) + " is " + std::to_string(image.size()) +
                      " bytes; a firmware image is " + std::to_string(board::capsule::kImageSize) +
                      " bytes (16 MiB)");
    }
    return Write(c, a, board::capsule::Make(image), "make", "capsule");
}

void Declare(cli::Command& capsule) {
    CapsuleArgs& a = capsule.Keep<CapsuleArgs>();
    auto output = [&a](cli::Command& sub) -> cli::Command& {
        return sub
            .Option("-o,--output", "FILE", a.output, "the file to write ('-': standard output)")
            .Flag("--force", a.force, "replace a read-only output file");
    };
    output(capsule.Sub("make", "wrap a firmware image in the capsule header the plug-in checks"))
        .Argument("IMAGE", a.image,
                  "a 16 MiB firmware image ('default': the board's own; '-': standard input)")
        .Synopsis("IMAGE -o FILE [--force]")
        .Describe("The header carries the check value the board's secure-flash service verifies.")
        .Run([&a](cli::Context& c) {
            if (a.output.empty()) return c.Usage("missing -o FILE");
            return Make(c, a);
        });
    output(capsule.Sub("image", "write the board's default firmware image"))
        .Synopsis("-o FILE [--force]")
        .Run([&a](cli::Context& c) {
            if (a.output.empty()) return c.Usage("missing -o FILE");
            return Write(c, a, board::image::DefaultImage(), "image", "firmware image");
        });
}

}  // namespace

BSP_COMMAND("capsule", "build a firmware capsule (.CAP) from an image", Declare);

}  // namespace bsp

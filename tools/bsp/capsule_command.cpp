// bsp capsule: wraps a 16 MiB firmware image in the board's capsule header.
#include <cstdio>
#include <string>
#include <vector>

#include "board/firmware/capsule.h"
#include "board/profile/firmware_image.h"
#include "board/profile/file_io.h"
#include "tools/bsp/cli/command.h"

namespace bsp {
namespace {

const char kUsage[] =
    "usage: bsp capsule make IMAGE -o FILE.CAP [--force]\n"
    "       bsp capsule image -o FILE.bin [--force]\n"
    "\n"
    "  make    wrap a 16 MiB firmware image (a file, or 'default' for the board's own\n"
    "          image) in the capsule header the update plug-in checks, with the check\n"
    "          value the board's secure-flash service verifies\n"
    "  image   write the board's default firmware image\n"
    "\n"
    "  --force  replace a read-only output file\n";

int Run(const std::vector<std::string>& args) {
    std::string action, input, output;
    board::AtomicWriteOptions writeOptions;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-o" || args[i] == "--output") && i + 1 < args.size()) {
            output = args[++i];
        } else if (args[i] == "--force") {
            writeOptions.replaceReadOnly = true;
        } else if (args[i] == "-h" || args[i] == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (action.empty()) {
            action = args[i];
        } else if (input.empty()) {
            input = args[i];
        } else {
            std::fprintf(stderr, "bsp capsule: unexpected argument '%s'\n%s", args[i].c_str(),
                         kUsage);
            return 2;
        }
    }
    const bool make = action == "make";
    if ((!make && action != "image") || output.empty() || (make == input.empty())) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    std::vector<uint8_t> image;
    if (!make || input == "default") {
        image = board::image::DefaultImage();
    } else if (!board::ReadRegularFile(input, board::capsule::kImageSize, image, error)) {
        std::fprintf(stderr, "bsp capsule: %s\n", error.c_str());
        return 1;
    }
    if (image.size() != board::capsule::kImageSize) {
        std::fprintf(stderr,
                     "bsp capsule: %s is %zu bytes; a firmware image is %u bytes (16 MiB)\n",
                     input.c_str(), image.size(), board::capsule::kImageSize);
        return 1;
    }
    const std::vector<uint8_t> bytes = make ? board::capsule::Make(image) : image;
    if (!(error = board::WriteFileAtomically(output, bytes, writeOptions)).empty()) {
        std::fprintf(stderr, "bsp capsule: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %s, %zu bytes\n", output.c_str(), make ? "capsule" : "firmware image",
                bytes.size());
    return 0;
}

}  // namespace

BSP_COMMAND("capsule", "build a firmware capsule (.CAP) from an image", [](::bsp::cli::Command& c) {
    ::bsp::cli::DeclarePassthrough(c, kUsage, Run);
});

}  // namespace bsp

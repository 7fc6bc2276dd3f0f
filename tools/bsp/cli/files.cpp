/*
 * Reads whole inputs under a size limit and writes outputs, choosing between a standard stream and
 * a named file by IsStdio. Named files are left to the board helpers, and standard input is
 * collected by the loop here. Errors come back as false with a text, except a failed write to
 * standard output, which the writer keeps until the end.
 */
#include "tools/bsp/cli/files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/profile/file_io.h"
#include "tools/bsp/cli/context.h"
#include "tools/bsp/cli/output.h"

namespace bsp::cli {
namespace {

bool ReadStdin(uint64_t limit, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR) continue;
            error = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        // Tested before the bytes are added, so `out` never exceeds the limit. With a limit of 100
        // and 90 bytes held, 10 more are accepted and 11 are refused.
        if (out.size() + static_cast<size_t>(n) > limit) {
            error = "standard input is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
}

}  // namespace

std::string InputName(const std::string& path) { return IsStdio(path) ? "standard input" : path; }

bool ReadInput(const std::string& path, uint64_t limit, std::vector<uint8_t>& out,
               std::string& error) {
    if (IsStdio(path)) return ReadStdin(limit, out, error);
    return board::ReadRegularFile(path, limit, out, error);
}

bool InputBytes::Read(const std::string& path, uint64_t limit, std::string& error) {
    if (IsStdio(path)) return ReadStdin(limit, piped_, error);
    return file_.Open(path, limit, error);
}

bool WriteOutput(Context& context, const std::string& path, std::span<const uint8_t> bytes,
                 bool force, std::string& error) {
    if (IsStdio(path)) {
        if (Output::IsTerminal()) {
            error =
                "refusing to write binary data to a terminal; redirect standard output or "
                "name a file";
            return false;
        }
        context.WriteBytes(bytes);
        return true;  // a failed write is reported when the command ends
    }
    board::AtomicWriteOptions options;
    options.replaceReadOnly = force;
    // The helper reports success as an empty error text.
    error = board::WriteFileAtomically(path, bytes.data(), bytes.size(), options);
    return error.empty();
}

}  // namespace bsp::cli

#include "tools/bsp/cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace bsp::cli {

bool Output::Write(std::string_view bytes) {
    return Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool Output::Write(const uint8_t* bytes, size_t size) {
    if (error_ != 0) return false;
    if (size == 0) return true;
    errno = 0;
    if (std::fwrite(bytes, 1, size, stdout) != size) Note(errno);
    return error_ == 0;
}

bool Output::Flush() {
    if (error_ == 0) {
        errno = 0;
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) Note(errno);
    }
    return error_ == 0;
}

bool Output::ReaderGone() const { return error_ == EPIPE; }

bool Output::IsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void Output::Note(int error) { error_ = error != 0 ? error : EIO; }

Output& Stdout() {
    static Output out;
    return out;
}

}  // namespace bsp::cli

#include "support/board_fixture.h"

#include <stdlib.h>

#include <cstdio>
#if defined(_WIN32)
#include <process.h>
#endif

namespace bsp_test {

TempDir::TempDir() {
#if defined(_WIN32)
    // No mkdtemp: a name from the process and a counter, created only if it is new.
    static unsigned counter = 0;
    const auto base = std::filesystem::temp_directory_path();
    do {
        path_ = base / ("bsp-test-" + std::to_string(_getpid()) + "-" + std::to_string(counter++));
    } while (!std::filesystem::create_directory(path_));
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "bsp-test-XXXXXX").string();
    // Never a shared folder in its place: a test's files are the test's own.
    if (!mkdtemp(pattern.data())) {
        std::perror("cannot make a private temporary directory");
        std::abort();
    }
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace bsp_test

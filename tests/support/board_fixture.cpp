#include "support/board_fixture.h"

#include <stdlib.h>

namespace bsp_test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bsp-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace bsp_test

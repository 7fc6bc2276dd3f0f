#pragma once
// Shared fixtures: every test gets a fresh board with the built-in profile, installed as the
// machine the stand-in libraries forward to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "board/profile/board.h"

namespace bsp_test {

class BoardTest : public ::testing::Test {
  protected:
    BoardTest() { board_.install(); }

    board::Board& board() { return board_; }
    board::Machine& machine() { return board_.machine(); }
    board::AccessLog& accessLog() { return board_.machine().log(); }
    board::HwaxDriver& driver() { return board_.machine().hwax(); }

  private:
    board::Board board_;
};

// A directory under the system's temporary directory, removed with everything in it at the
// end of the test.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace bsp_test

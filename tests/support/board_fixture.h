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
    BoardTest() { board_.Install(); }

    board::Board& GetBoard() { return board_; }
    board::Machine& GetMachine() { return board_.GetMachine(); }
    board::AccessLog& GetAccessLog() { return board_.GetMachine().GetLog(); }
    board::HwaxDriver& Driver() { return board_.GetMachine().Hwax(); }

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
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace bsp_test

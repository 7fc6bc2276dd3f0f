#pragma once
// The board of a long-running host (the efivarfs and hwmon bridges). It holds the board as
// every command does, with the exclusive lock, but only while it serves: the first request of a
// burst opens it (booted on to the operating system's phase when the host needs the variable
// services), the board's clock runs on with real time while it is held, and once requests
// stop for a moment, or after a long burst, it is let go. A request that changes the board
// saves it before it answers; nothing else is saved, as the next opening runs the board on
// from its saved state by the time that passed. So a `bsp` command on the same board waits at
// most for one burst, and sees what the host did.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/core/board_session.h"
#include "tools/core/running_board.h"

namespace bsp::core {

class HeldBoard {
  public:
    enum class Needs { kMachine, kVariables };
    // The board of --board (empty: the default).
    HeldBoard(std::string boardOption, Needs needs);
    ~HeldBoard();  // lets go
    HeldBoard(const HeldBoard&) = delete;
    HeldBoard& operator=(const HeldBoard&) = delete;

    // Opens the board once, boots it on to the phase the host serves, saves it and lets it go,
    // so a board that cannot be used is refused before the host starts; false with `error`.
    // Then Directory() is known.
    bool Start(std::string& error);
    const std::filesystem::path& Directory() const { return directory_; }

    // What a request works on, valid during Use().
    class Access {
      public:
        board::Board& Board() { return *board_; }
        // Only for Needs::kVariables.
        RunningBoard& Variables() { return *running_; }
        // Writes the board's state; a request that changed it calls this before it answers.
        bool Save(std::string& error);

      private:
        friend class HeldBoard;
        board::Board* board_ = nullptr;
        RunningBoard* running_ = nullptr;
    };
    // Runs `work` with the board held (opened when it is not); false with `error` when it
    // cannot be opened now, and then `work` does not run.
    bool Use(const std::function<void(Access&)>& work, std::string& error);
    // Lets go now.
    void Release();

  private:
    bool OpenLocked(std::string& error);
    void ReleaseLocked();
    void WatchIdle();

    std::string boardOption_;
    Needs needs_;
    std::filesystem::path directory_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::unique_ptr<RunningBoard> running_;
    BoardSession session_;
    std::chrono::steady_clock::time_point heldSince_, lastUse_, reopenAfter_;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace bsp::core

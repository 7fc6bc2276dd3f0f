#include "tools/core/held_board.h"

#include "board/profile/board_time.h"

namespace bsp::core {
namespace {

using Clock = std::chrono::steady_clock;
// A pause this long ends a burst: a tool's reads of one directory come closer together.
constexpr std::chrono::milliseconds kIdle{10};
// A burst that goes on longer lets the board go between two requests, and takes it again only
// after a few of a waiting command's lock polls.
constexpr std::chrono::milliseconds kLongestHold{500};
constexpr std::chrono::milliseconds kGapForOthers{20};

}  // namespace

bool HeldBoard::Access::Save(std::string& error) { return board_->Save(error); }

HeldBoard::HeldBoard(std::string boardOption, Needs needs)
    : boardOption_(std::move(boardOption)), needs_(needs) {}

HeldBoard::~HeldBoard() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    Release();
}

bool HeldBoard::Start(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!OpenLocked(error)) return false;
    directory_ = session_.board ? session_.directory : running_->Directory();
    // Booted on to the phase the host serves, once: later openings find it there.
    board::Board& b = running_ ? running_->Board() : *session_.board;
    if (!b.Save(error)) return false;
    ReleaseLocked();
    if (!watcher_.joinable()) watcher_ = std::thread([this] { WatchIdle(); });
    return true;
}

bool HeldBoard::OpenLocked(std::string& error) {
    if (needs_ == Needs::kVariables) {
        auto running = std::make_unique<RunningBoard>(boardOption_, RunningBoard::Phase::kRuntime);
        if (!running->Ok()) {
            error = running->Error();
            return false;
        }
        running_ = std::move(running);
    } else {
        BoardSession session = OpenBoard(boardOption_, board::LockMode::kExclusive, error);
        if (!session.board) return false;
        session.board->Install();
        session_ = std::move(session);
    }
    heldSince_ = Clock::now();
    return true;
}

// What requests changed was saved before they answered; what else moved while the board was
// held (its clock, the fans it turns) the next opening runs on to again from the saved state.
void HeldBoard::ReleaseLocked() {
    running_.reset();
    session_ = BoardSession{};
}

void HeldBoard::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseLocked();
}

bool HeldBoard::Use(const std::function<void(Access&)>& work, std::string& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool held = running_ || session_.board;
    if (!held) {
        const Clock::time_point now = Clock::now();
        if (now < reopenAfter_) std::this_thread::sleep_until(reopenAfter_);
        if (!OpenLocked(error)) return false;
    }
    Access access;
    access.board_ = running_ ? &running_->Board() : session_.board.get();
    access.running_ = running_.get();
    // Opening caught up with the time since the last save; a held board runs on here.
    if (held) {
        if (board::BoardTime* time = board::BoardTime::Of(*access.board_)) time->CatchUp();
    }
    work(access);
    lastUse_ = Clock::now();
    lock.unlock();
    wake_.notify_all();
    return true;
}

void HeldBoard::WatchIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const bool held = running_ || session_.board;
        if (!held) {
            wake_.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        const Clock::time_point idleEnd = lastUse_ + kIdle;
        const Clock::time_point holdEnd = heldSince_ + kLongestHold;
        if (now >= idleEnd || now >= holdEnd) {
            ReleaseLocked();
            if (now >= holdEnd && now < idleEnd) reopenAfter_ = now + kGapForOthers;
            continue;
        }
        wake_.wait_until(lock, std::min(idleEnd, holdEnd));
    }
}

}  // namespace bsp::core

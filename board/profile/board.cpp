#include "board/profile/board.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "board/profile/board_time.h"
#include "board/profile/default_profile.h"
#include "board/profile/memory_map.h"

namespace board {

namespace {

struct Registered {
    const char* name;
    int order;
    BoardPartBuilder build;
};

std::vector<Registered>& Registry() {
    static std::vector<Registered> builders;
    return builders;
}

}  // namespace

BoardPartRegistration::BoardPartRegistration(const char* name, int order, BoardPartBuilder build) {
    Registry().push_back({name, order, build});
}

Board::Board() { Build(); }

Board::Board(DeferDefaults) {
    state_.DeferFallbacks();
    Build();
}

void Board::Build() {
    pci_ = std::make_unique<PciConfigSpace>(machine_.Memory(), layout::kPcieConfigBase,
                                            layout::kPcieBusCount);
    ApplyDefaultProfile(*this);
    std::vector<Registered> builders = Registry();
    std::sort(builders.begin(), builders.end(), [](const Registered& a, const Registered& b) {
        if (a.order != b.order) return a.order < b.order;
        return std::string_view(a.name) < std::string_view(b.name);
    });
    for (const Registered& r : builders) r.build(*this);
}

Board::~Board() {
    if (Installed()) Machine::SetCurrent(nullptr);
    // Parts may still talk to the machine while they go.
    while (!parts_.empty()) parts_.pop_back();
}

std::unique_ptr<Board> Board::Open(const std::filesystem::path& dir, std::string& error,
                                   LockMode mode) {
    std::unique_ptr<Board> b(new Board(DeferDefaults{}));
    std::error_code ec;
    if (mode == LockMode::kExclusive) std::filesystem::create_directories(dir, ec);
    const bool exists = std::filesystem::exists(dir, ec);
    if (mode == LockMode::kExclusive || exists) {
        if (exists && !std::filesystem::is_directory(dir, ec)) {
            error = "board state directory " + dir.string() + ": not a directory";
            return nullptr;
        }
        if (!b->lock_.Acquire(dir, mode, LockWait(), error)) {
            error = "board state directory " + dir.string() + ": " + error;
            return nullptr;
        }
        error = b->state_.LoadFrom(dir);
        if (!error.empty()) return nullptr;
        if (BoardTime* time = BoardTime::Of(*b)) time->CatchUp();  // it ran on meanwhile
    } else {
        b->state_.RunFallbacks();
    }
    b->stateDir_ = dir;
    return b;
}

bool Board::Save(std::string& error) const {
    if (stateDir_.empty()) {
        error = "the board was not opened from a state directory";
        return false;
    }
    return SaveTo(stateDir_, error);
}

bool Board::SaveTo(const std::filesystem::path& dir, std::string& error) const {
    error = state_.SaveTo(dir);
    return error.empty();
}

}  // namespace board

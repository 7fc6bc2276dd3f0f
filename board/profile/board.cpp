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
    // Created on first use, so registrations made by static objects in other source files work
    // whatever their initialization order.
    static std::vector<Registered> builders;
    return builders;
}

}  // namespace

BoardPartRegistration::BoardPartRegistration(const char* name, int order, BoardPartBuilder build) {
    Registry().push_back({name, order, build});
}

Board::Board() { Build(); }

Board::Board(DeferDefaults) {
    // Must precede Build, whose builders may add persistent parts to the registry.
    state_.DeferFallbacks();
    Build();
}

void Board::Build() {
    pci_ = std::make_unique<PciConfigSpace>(machine_.Memory(), layout::kPcieConfigBase,
                                            layout::kPcieBusCount);
    ApplyDefaultProfile(*this);
    // Sorts a copy, leaving the shared list as registered; equal orders are decided by name text,
    // not by pointer.
    std::vector<Registered> builders = Registry();
    std::sort(builders.begin(), builders.end(), [](const Registered& a, const Registered& b) {
        if (a.order != b.order) return a.order < b.order;
        return std::string_view(a.name) < std::string_view(b.name);
    });
    for (const Registered& r : builders) r.build(*this);
}

Board::~Board() {
    // Clears the current machine only if it is this board's, so another installed board stays
    // current.
    if (Installed()) Machine::SetCurrent(nullptr);
    // Parts may still talk to the machine while they go.
    while (!parts_.empty()) parts_.pop_back();
}

std::unique_ptr<Board> Board::Open(const std::filesystem::path& dir, std::string& error,
                                   LockMode mode) {
    std::unique_ptr<Board> b(new Board(DeferDefaults{}));
    board::StateDirectory& directory = b->directory_;
    if (!directory.Open(dir, mode == LockMode::kExclusive, error)) return nullptr;
    if (directory.Exists()) {
        if (!directory.Lock(mode, error)) return nullptr;
        if (mode == LockMode::kExclusive) directory.RemoveStaleTemporaries();
        error = b->state_.LoadFrom(directory);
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
    if (directory_.Exists() && dir == stateDir_) {
        error = state_.SaveTo(directory_);
        return error.empty();
    }
    board::StateDirectory directory;
    if (!directory.Open(dir, true, error) || !directory.Lock(LockMode::kExclusive, error))
        return false;
    directory.RemoveStaleTemporaries();
    error = state_.SaveTo(directory);
    return error.empty();
}

}  // namespace board

#include "board/profile/board.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "board/profile/default_profile.h"
#include "board/profile/memory_map.h"

namespace board {

namespace {

struct Registered {
    const char* name;
    int order;
    BoardPartBuilder build;
};

std::vector<Registered>& registry() {
    static std::vector<Registered> builders;
    return builders;
}

}  // namespace

BoardPartRegistration::BoardPartRegistration(const char* name, int order, BoardPartBuilder build) {
    registry().push_back({name, order, build});
}

Board::Board() { build(); }

Board::Board(DeferDefaults) {
    state_.deferFallbacks();
    build();
}

void Board::build() {
    pci_ = std::make_unique<PciConfigSpace>(machine_.memory(), layout::kPcieConfigBase,
                                            layout::kPcieBusCount);
    applyDefaultProfile(*this);
    std::vector<Registered> builders = registry();
    std::sort(builders.begin(), builders.end(), [](const Registered& a, const Registered& b) {
        if (a.order != b.order) return a.order < b.order;
        return std::string_view(a.name) < std::string_view(b.name);
    });
    for (const Registered& r : builders) r.build(*this);
}

Board::~Board() {
    if (installed()) Machine::setCurrent(nullptr);
    // Parts may still talk to the machine while they go.
    while (!parts_.empty()) parts_.pop_back();
}

std::unique_ptr<Board> Board::open(const std::filesystem::path& dir, std::string& error,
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
        error = b->state_.loadFrom(dir);
        if (!error.empty()) return nullptr;
    } else {
        b->state_.runFallbacks();
    }
    b->stateDir_ = dir;
    return b;
}

bool Board::save(std::string& error) const {
    if (stateDir_.empty()) {
        error = "the board was not opened from a state directory";
        return false;
    }
    return saveTo(stateDir_, error);
}

bool Board::saveTo(const std::filesystem::path& dir, std::string& error) const {
    error = state_.saveTo(dir);
    return error.empty();
}

}  // namespace board

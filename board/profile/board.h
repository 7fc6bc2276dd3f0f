#pragma once
// The board: a machine with the built-in profile's memory map, processor and devices. Devices
// and firmware pieces join through BSP_BOARD_PART (each in its own source file) and may add a
// named persistent part to the state registry. install() makes the board the one the stand-in
// libraries forward to.
//
// Floors: machine/ (memory map, port bus, processor, virtual clock) at the bottom; devices/
// (the chips on the machine's buses) on it, knowing nothing of a board; profile/ on both: the
// board's default state compiled in, so that every command works with no set-up, and its
// persistent copy in a board state directory. A device joins the board through its part here
// (super_io_part.h, smbus_part.h, ...), which gives it its built-in state and its file.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "board/devices/pci_config_space.h"
#include "board/machine/machine.h"
#include "board/profile/file_lock.h"
#include "board/profile/state_directory.h"
#include "board/profile/state_registry.h"

namespace board {

// Anything the board owns besides the machine core (a device, a firmware piece).
class BoardPart {
  public:
    virtual ~BoardPart() = default;
};

class Board {
  public:
    Board();  // the built-in profile
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    Machine& GetMachine() { return machine_; }
    PciConfigSpace& Pci() { return *pci_; }
    StateRegistry& GetState() { return state_; }

    // Makes this board the current one for the stand-in libraries.
    void Install() { Machine::SetCurrent(&machine_); }
    bool Installed() const { return Machine::Current() == &machine_; }

    // The board with the state kept in `dir`. The board holds the directory open and locked
    // for its lifetime: exclusive (the directory is created when missing) for a command that
    // changes the board, shared for one that only reads it (a missing directory is the
    // built-in board). Null with a message in `error` when the directory is not a usable board
    // state, is one that others could change (see StateDirectory), or its lock is not free
    // within LockWait().
    static std::unique_ptr<Board> Open(const std::filesystem::path& dir, std::string& error,
                                       LockMode mode = LockMode::kExclusive);
    // Writes every persistent part to the directory the board was opened from.
    bool Save(std::string& error) const;
    // Writes them to another directory, locked for the while.
    bool SaveTo(const std::filesystem::path& dir, std::string& error) const;
    const std::filesystem::path& StateDirectory() const { return stateDir_; }

    // Parts by name. add() takes ownership; get() is null when absent or of another type.
    template <typename T, typename... Args>
    T& Add(const std::string& name, Args&&... args) {
        auto part = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *part;
        parts_.emplace_back(name, std::move(part));
        return ref;
    }
    template <typename T>
    T* Get(const std::string& name) {
        for (auto& [n, p] : parts_) {
            if (n == name) return dynamic_cast<T*>(p.get());
        }
        return nullptr;
    }

  private:
    struct DeferDefaults {};
    // A board whose parts take their built-in state only after a saved state was loaded.
    explicit Board(DeferDefaults);
    void Build();

    Machine machine_;
    StateRegistry state_;
    std::unique_ptr<PciConfigSpace> pci_;
    std::vector<std::pair<std::string, std::unique_ptr<BoardPart>>> parts_;
    std::filesystem::path stateDir_;
    board::StateDirectory directory_;
};

// Registers a builder that adds a part to every new board. Builders run in ascending `order`
// (then by name) after the machine core of the profile is set up.
using BoardPartBuilder = void (*)(Board&);
struct BoardPartRegistration {
    BoardPartRegistration(const char* name, int order, BoardPartBuilder build);
};

#define BSP_BOARD_PART_CONCAT2(a, b) a##b
#define BSP_BOARD_PART_CONCAT(a, b) BSP_BOARD_PART_CONCAT2(a, b)
#define BSP_BOARD_PART(name, order, builder)                                                    \
    static const ::board::BoardPartRegistration BSP_BOARD_PART_CONCAT(bspBoardPart_, __LINE__)( \
        name, order, builder)

}  // namespace board

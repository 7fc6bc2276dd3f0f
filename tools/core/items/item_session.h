#pragma once
// One load of the item provider on a board, in the companion: the registered items, then
// calls to them in the order given, each answered with the provider's trace lines it caused.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/items/companion_process.h"
#include "tools/core/items/companion_wire.h"
#include "tools/core/items/item_record.h"

namespace bsp::core {

struct SessionOptions {
    std::string board;                          // --board: empty for $BSP_BOARD or the default
    std::optional<std::filesystem::path> image;  // another provider image than the default
    bool write = false;                         // the calls change the board
};

class ItemSession {
  public:
    // Null with the reason in `error` when the companion cannot be found, started, or loads
    // no provider.
    static std::unique_ptr<ItemSession> Open(const SessionOptions& options, std::string& error);

    const std::vector<ItemInfo>& Items() const { return items_; }
    const ItemInfo* Find(uint32_t id) const;
    // The provider's trace lines while it was loaded.
    const std::vector<std::string>& LoadTrace() const { return loadTrace_; }

    std::optional<ItemAnswer> Get(uint32_t id, uint32_t input, std::string& error);
    std::optional<ItemAnswer> Set(uint32_t id, uint32_t value, uint32_t operation, std::string& error);
    std::optional<ItemAnswer> SetBlock(uint32_t id, const std::vector<int32_t>& words,
                                       uint32_t operation, std::string& error);
    // Gets and plain sets sent ahead of their answers, answered in order: a listing costs a
    // few exchanges with the companion instead of one per call.
    struct Request {
        uint32_t id = 0;
        std::optional<uint32_t> setValue;  // a set of this value; else a get
    };
    std::optional<std::vector<ItemAnswer>> CallAll(const std::vector<Request>& calls,
                                                   std::string& error);
    // Saves the board and ends the companion. A session ended without it leaves the board
    // state directory as it was.
    bool Finish(std::string& error);
    // The board state directory, and whether this session made it (the first command on a new
    // directory says so).
    const std::filesystem::path& BoardDirectory() const { return board_; }
    bool CreatedBoard() const;

  private:
    explicit ItemSession(std::unique_ptr<CompanionProcess> process) : process_(std::move(process)) {}
    // The next line that is not a trace, the traces before it appended to `trace`.
    std::optional<CompanionLine> Next(std::vector<std::string>& trace, std::string& error);
    std::optional<ItemAnswer> Call(const std::string& call, std::string& error);
    std::optional<ItemAnswer> Answer(std::string& error);
    std::string Failure(std::string error) const;

    std::unique_ptr<CompanionProcess> process_;
    std::filesystem::path board_;
    bool boardExisted_ = true;
    std::vector<ItemInfo> items_;
    std::vector<std::string> loadTrace_;
};

}  // namespace bsp::core

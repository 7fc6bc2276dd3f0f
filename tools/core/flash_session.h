#pragma once
// The firmware-update plug-in as the host updater runs it, on the board model: the board with
// its lock, the plug-in loaded (after the loadable-code check), and each action as a record:
// the plug-in's identity and the running firmware's, a capsule's check with the flash ranges
// an update would change (found by running the update on the board in memory, never saved),
// the update itself with progress events by stage, and the read-back of the image.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/profile/firmware_image.h"
#include "tools/core/board_session.h"
#include "tools/core/romwriter_host.h"

namespace bsp::core {

// A plug-in answer: its code, the code's name and meaning, and QUOR_message.
struct PluginResult {
    uint32_t code = 0;
    std::string name;   // "capsule_header_not_recognised"
    std::string words;  // "the capsule header is not recognised"
    std::string message;
    bool Ok() const { return code == 0; }
};

struct PluginInfo {
    uint32_t interfaceVersion = 0;
    uint32_t callerId = 0, flashSize = 0, systemflag = 0, pmbase = 0, aS5Pkg = 0, logo = 0;
    uint8_t product = 0;
    std::array<uint8_t, 4> bootBlockVersion{};
    std::string mb, modelString, customer, majorVersion, minorVersion, hardwareCompatibleVersion,
        date;
    std::optional<board::image::Identity> running;  // none: no information block in the flash
    PluginResult managementEngine;
    bool backUpRecoveryKey = false;  // the engine's advice before an update
};

// Flash bytes an update changes, by area, in whole 4 KiB blocks.
struct ChangedRange {
    std::string area;
    uint32_t start = 0, end = 0;  // end inclusive
};

struct CheckResult {
    PluginResult check;
    uint32_t blocks = 0;  // QUOR_block_count after the check: the blocks an update would touch
    std::vector<ChangedRange> changes;
    std::optional<PluginResult> trial;  // the trial update's answer when it failed
};

enum class UpdateStage { kReading, kComparing, kErasing, kWriting, kVerifying, kDone };
const char* StageName(UpdateStage stage);

struct UpdateEvent {
    UpdateStage stage = UpdateStage::kComparing;
    uint32_t blocksTotal = 0, blocksLeft = 0;
    uint64_t bytesRead = 0, bytesErased = 0, bytesWritten = 0, bytesVerified = 0;
};
using UpdateObserver = std::function<void(const UpdateEvent&)>;

struct UpdateResult {
    PluginResult check;
    std::optional<PluginResult> update;  // none when the check refused the capsule
    uint32_t blocks = 0;
    // Success without a write: the firmware verified the capsule and applies it itself.
    bool leftToFirmware = false;
};

class FlashSession {
  public:
    FlashSession();
    ~FlashSession();
    // Opens the board (exclusive for an update) and loads the plug-in: `pluginPath` empty for
    // the default (BSP_ROMWRITER_PLUGIN, else the one beside bsp). False with `error`.
    bool Open(const std::string& boardOption, const std::string& pluginPath, bool forUpdate,
              uint32_t callerId, std::string& error);
    bool Created() const { return session_.created; }
    const std::filesystem::path& Directory() const { return session_.directory; }

    // A warning when an earlier update stopped part-way; empty when none did.
    std::string InterruptedUpdate();
    // Info: false when the flash holds no information block (the rest is filled in).
    PluginInfo Info();
    CheckResult Check(std::span<uint8_t> capsule, uint32_t flags);
    UpdateResult Update(std::span<uint8_t> capsule, uint32_t flags, const UpdateObserver& observer);
    PluginResult ReadImage(std::vector<uint8_t>& image);
    // A board that could not serve its variables answered the plug-in wrongly: the reason.
    std::string BoardFailure();
    bool Save(std::string& error);

  private:
    BoardSession session_;
    RomwriterPlugin plugin_;
};

// The capsule checks the tool makes before the plug-in sees the bytes: its size and GUID.
bool CheckCapsuleBytes(std::span<const uint8_t> capsule, const std::string& name,
                       std::string& error);

}  // namespace bsp::core

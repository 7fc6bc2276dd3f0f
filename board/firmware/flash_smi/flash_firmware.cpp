#include "board/firmware/flash_smi/flash_firmware.h"

#include <cstring>
#include <stdexcept>

#include "board/firmware/acpi/acpi_layout.h"
#include "board/firmware/flash_smi/flash_layout.h"
#include "board/firmware/platform_firmware.h"
#include "board/profile/byte_codec.h"
#include "board/profile/firmware_image.h"
#include "contracts/flash_smi.h"
#include "contracts/variable_smi.h"

namespace board {

namespace {

void addFlashFirmware(Board& board) { board.add<FlashFirmware>(FlashFirmware::kPartName, board); }

}  // namespace

BSP_BOARD_PART(FlashFirmware::kPartName, 20, addFlashFirmware);

bool FlashFirmware::ChipMedium::erase(uint32_t offset, uint32_t length) {
    const uint64_t first = offset & ~uint64_t{FlashChip::kBlockSize - 1};
    bool ok = true;
    for (uint64_t b = first; b < uint64_t{offset} + length; b += FlashChip::kBlockSize)
        ok = chip_.eraseBlock(b) && ok;
    return ok;
}

bool FlashFirmware::ChipMedium::program(uint32_t offset, const uint8_t* data, uint32_t length) {
    return chip_.program(offset, data, length);
}

FlashFirmware::FlashFirmware(Board& board)
    : board_(board),
      flash_(board.machine(), medium_),
      secure_(board.machine()),
      variables_(board.machine(), [&board]() -> VariableServices* {
          PlatformFirmware* platform = PlatformFirmware::of(board);
          return platform ? &platform->variables() : nullptr;
      }) {
    board.machine().memory().addWindow(contracts::flash_smi::kFlashWindowBase,
                                       contracts::flash_smi::kFlashSize,
                                       chip_.bytes(), nullptr, "flash");
    publishHandoffs(true);
    if (PlatformFirmware* platform = PlatformFirmware::of(board)) {
        SmiDispatcher& smi = platform->smi();
        for (uint8_t s = contracts::flash_smi::kBegin; s <= contracts::flash_smi::kEnd; ++s)
            smi.setHandler(s, [this](SmiContext& c) { flash_.handle(c); });
        for (uint8_t s : {contracts::flash_smi::kUpload, contracts::flash_smi::kPolicy,
                          contracts::flash_smi::kVerify})
            smi.setHandler(s, [this](SmiContext& c) { secure_.handle(c); });
        smi.setHandler(contracts::variable_smi::kSmi, [this](SmiContext& c) { variables_.handle(c); });
    }
    StateRegistry::FilePart part;
    part.load = [this](int fd, uint64_t size) -> std::string {
        if (size != chip_.size()) return "the flash image is not 16 MiB";
        std::string error;
        if (!chip_.backByFile(fd, error)) return error;
        return {};
    };
    part.bytes = [this] { return std::pair<const uint8_t*, size_t>(chip_.bytes(), chip_.size()); };
    part.unchanged = [this] { return chip_.matchesBackingFile(); };
    part.saved = [this](int fd, uint64_t size) {
        std::string error;
        return size == chip_.size() && chip_.backByFile(fd, error);
    };
    part.fallback = [this] { loadImage(image::defaultImage()); };
    board.state().addFile("flash", std::move(part));
}

FlashFirmware::~FlashFirmware() {
    if (PlatformFirmware* platform = PlatformFirmware::of(board_)) {
        SmiDispatcher& smi = platform->smi();
        namespace fs = contracts::flash_smi;
        for (uint8_t s : {fs::kUpload, fs::kPolicy, fs::kVerify, fs::kBegin, fs::kRead,
                          fs::kErase, fs::kWrite, fs::kEnd, contracts::variable_smi::kSmi})
            smi.removeHandler(s);
    }
    board_.machine().memory().remove(contracts::flash_smi::kFlashWindowBase);
}

std::vector<uint8_t> FlashFirmware::image() const {
    return std::vector<uint8_t>(chip_.bytes(), chip_.bytes() + chip_.size());
}

void FlashFirmware::loadImage(const std::vector<uint8_t>& image) {
    if (image.size() != chip_.size()) throw std::invalid_argument("flash image size");
    std::memcpy(chip_.bytes(), image.data(), image.size());
}

void FlashFirmware::publishHandoffs(bool on) {
    using namespace flash_layout;
    namespace fs = contracts::flash_smi;
    namespace vs = contracts::variable_smi;
    PhysicalMemory& memory = board_.machine().memory();
    uint8_t* flash = memory.pointer(acpi::kFlashHandoffAddress, fs::kHandoffSize);
    uint8_t* variable = memory.pointer(acpi::kVariableHandoffAddress, vs::kHandoffSize);
    if (!flash || !variable) return;
    std::memset(flash, 0, fs::kHandoffSize);
    std::memset(variable, 0, vs::kHandoffSize);
    if (!on) return;
    // The first 8 bytes are the firmware's own; the plug-in does not read them.
    std::memcpy(flash, "$NQFL\0\1\0", 8);
    StoreLe32(flash + fs::kHandoffDataBuffer, kDataBuffer);
    StoreLe32(flash + fs::kHandoffRequestRecord, kRequestRecord);
    StoreLe32(flash + fs::kHandoffPolicyBuffer, kPolicyBuffer);
    StoreLe32(flash + fs::kHandoffUploadBuffer, kUploadBuffer);
    StoreLe32(flash + fs::kHandoffTransferBuffer, kTransferBuffer);
    StoreLe32(flash + fs::kHandoffVerifyBuffer, kVerifyBuffer);
    std::memcpy(variable, "$NQVM\0\1\0", 8);
    StoreLe32(variable + vs::kHandoffCommandBuffer, kVarCommandBuffer);
    StoreLe32(variable + vs::kHandoffRequestBuffer, kVarRequestBuffer);
    StoreLe32(variable + vs::kHandoffNameBuffer, kVarNameBuffer);
    StoreLe32(variable + vs::kHandoffDataBuffer, kVarDataBuffer);
}

}  // namespace board

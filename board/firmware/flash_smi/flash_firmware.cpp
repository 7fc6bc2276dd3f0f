#include "board/firmware/flash_smi/flash_firmware.h"

#include <cstring>
#include <stdexcept>

#include "board/firmware/acpi/acpi_layout.h"
#include "board/firmware/flash_smi/flash_layout.h"
#include "board/firmware/platform_firmware.h"
#include "board/profile/firmware_image.h"

namespace board {

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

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
    board.machine().memory().addWindow(flash_layout::kFlashWindowBase, flash_layout::kFlashSize,
                                       chip_.bytes(), nullptr, "flash");
    publishHandoffs(true);
    if (PlatformFirmware* platform = PlatformFirmware::of(board)) {
        SmiDispatcher& smi = platform->smi();
        for (uint8_t s = FlashService::kBegin; s <= FlashService::kEnd; ++s)
            smi.setHandler(s, [this](SmiContext& c) { flash_.handle(c); });
        for (uint8_t s : {SecureFlashService::kUpload, SecureFlashService::kPolicy,
                          SecureFlashService::kVerify})
            smi.setHandler(s, [this](SmiContext& c) { secure_.handle(c); });
        smi.setHandler(VariableSmiService::kSmi, [this](SmiContext& c) { variables_.handle(c); });
    }
    board.state().add(
        "flash", [this] { return image(); },
        [this](const std::vector<uint8_t>& blob) -> std::string {
            if (blob.size() != chip_.size()) return "the flash image is not 16 MiB";
            loadImage(blob);
            return {};
        },
        [this] { loadImage(image::defaultImage()); },
        [this](const std::vector<uint8_t>& blob) {
            return blob.size() == chip_.size() &&
                   std::memcmp(blob.data(), chip_.bytes(), blob.size()) == 0;
        });
}

FlashFirmware::~FlashFirmware() {
    if (PlatformFirmware* platform = PlatformFirmware::of(board_)) {
        SmiDispatcher& smi = platform->smi();
        for (uint8_t s : {0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0xEF})
            smi.removeHandler(s);
    }
    board_.machine().memory().remove(flash_layout::kFlashWindowBase);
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
    PhysicalMemory& memory = board_.machine().memory();
    uint8_t* flash = memory.pointer(acpi::kFlashHandoffAddress, 32);
    uint8_t* variable = memory.pointer(acpi::kVariableHandoffAddress, 24);
    if (!flash || !variable) return;
    std::memset(flash, 0, 32);
    std::memset(variable, 0, 24);
    if (!on) return;
    std::memcpy(flash, "$NQFL\0\1\0", 8);
    put32(flash + 8, kDataBuffer);
    put32(flash + 12, kRequestRecord);
    put32(flash + 16, kPolicyBuffer);
    put32(flash + 20, kUploadBuffer);
    put32(flash + 24, kTransferBuffer);
    put32(flash + 28, kVerifyBuffer);
    std::memcpy(variable, "$NQVM\0\1\0", 8);
    put32(variable + 8, kVarCommandBuffer);
    put32(variable + 12, kVarRequestBuffer);
    put32(variable + 16, kVarNameBuffer);
    put32(variable + 20, kVarDataBuffer);
}

}  // namespace board

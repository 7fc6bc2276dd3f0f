#pragma once
// The board's flash and the firmware services the update plug-in talks to: the 16 MiB flash
// chip with its read window at 0xFF000000 (holding the default firmware image), the flash
// service (SMIs 0x20-0x24), the secure-flash service (0x1D-0x1F) and the variable service
// (0xEF), their shared buffers, and the NQFL and NQVM hand-off records the DSDT points at.
// The flash contents persist in the board state directory as the part "flash".
#include <cstdint>
#include <vector>

#include "board/devices/flash_chip.h"
#include "board/firmware/flash_smi/flash_service.h"
#include "board/firmware/flash_smi/variable_smi_service.h"
#include "board/firmware/secure_flash.h"
#include "board/profile/board.h"

namespace board {

class FlashFirmware : public BoardPart {
  public:
    static constexpr const char* kPartName = "flash-firmware";

    explicit FlashFirmware(Board& board);
    ~FlashFirmware() override;

    static FlashFirmware* Of(Board& board) { return board.Get<FlashFirmware>(kPartName); }

    FlashChip& Chip() { return chip_; }
    FlashService& Flash() { return flash_; }
    SecureFlashService& SecureFlash() { return secure_; }
    VariableSmiService& VariableService() { return variables_; }

    // The flash contents (16 MiB).
    std::vector<uint8_t> Image() const;
    void LoadImage(const std::vector<uint8_t>& image);  // throws std::invalid_argument on size

    // Writes (or clears to zero) the two hand-off records. Cleared records name no buffers.
    void PublishHandoffs(bool on);

  private:
    class ChipMedium : public FlashMedium {
      public:
        explicit ChipMedium(FlashChip& chip) : chip_(chip) {}
        uint32_t Size() const override { return static_cast<uint32_t>(chip_.Size()); }
        const uint8_t* GetBytes() const override { return chip_.GetBytes(); }
        bool Erase(uint32_t offset, uint32_t length) override;
        bool Program(uint32_t offset, const uint8_t* data, uint32_t length) override;

      private:
        FlashChip& chip_;
    };

    Board& board_;
    // Filled at once: from the saved flash file, else with the default image.
    FlashChip chip_{FlashChip::Unfilled{}};
    ChipMedium medium_{chip_};
    FlashService flash_;
    SecureFlashService secure_;
    VariableSmiService variables_;
};

}  // namespace board

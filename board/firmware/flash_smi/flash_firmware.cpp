#include "board/firmware/flash_smi/flash_firmware.h"

#include <cstring>
#include <stdexcept>

#include "board/firmware/acpi/acpi_layout.h"
#include "board/firmware/flash_smi/flash_layout.h"
#include "board/firmware/platform_firmware.h"
#include "board/machine/byte_codec.h"
#include "board/profile/firmware_image.h"
#include "contracts/flash_smi.h"
#include "contracts/variable_smi.h"

namespace board {

namespace {

void AddFlashFirmware(Board& board) { board.Add<FlashFirmware>(FlashFirmware::kPartName, board); }

}  // namespace

BSP_BOARD_PART(FlashFirmware::kPartName, 20, AddFlashFirmware);

bool FlashFirmware::ChipMedium::Erase(uint32_t offset, uint32_t length) {
    // Rounds down to a block start, which needs a power-of-two block size. With 0x1000-byte
    // blocks, 0x1000 bytes at offset 0x1800 erase the blocks at 0x1000 and 0x2000. The 64-bit
    // arithmetic keeps the end from wrapping.
    const uint64_t first = offset & ~uint64_t{FlashChip::kBlockSize - 1};
    // A failed block makes the result false but does not stop the loop: the erase call stands
    // before "&& ok", so it runs for the remaining blocks too.
    bool ok = true;
    for (uint64_t b = first; b < uint64_t{offset} + length; b += FlashChip::kBlockSize)
        ok = chip_.EraseBlock(b) && ok;
    return ok;
}

bool FlashFirmware::ChipMedium::Program(uint32_t offset, const uint8_t* data, uint32_t length) {
    return chip_.Program(offset, data, length);
}

FlashFirmware::FlashFirmware(Board& board)
    : board_(board),
      flash_(board.GetMachine(), medium_),
      secure_(board.GetMachine()),
      variables_(board.GetMachine(), [&board]() -> VariableServices* {
          PlatformFirmware* platform = PlatformFirmware::Of(board);
          return platform ? &platform->Variables() : nullptr;
      }) {
    board.GetMachine().Memory().AddWindow(contracts::flash_smi::kFlashWindowBase,
                                       contracts::flash_smi::kFlashSize,
                                       chip_.GetBytes(), nullptr, "flash");
    PublishHandoffs(true);
    if (PlatformFirmware* platform = PlatformFirmware::Of(board)) {
        SmiDispatcher& smi = platform->Smi();
        for (uint8_t s = contracts::flash_smi::kBegin; s <= contracts::flash_smi::kEnd; ++s)
            smi.SetHandler(s, [this](SmiContext& c) { flash_.Handle(c); });
        for (uint8_t s : {contracts::flash_smi::kUpload, contracts::flash_smi::kPolicy,
                          contracts::flash_smi::kVerify})
            smi.SetHandler(s, [this](SmiContext& c) { secure_.Handle(c); });
        smi.SetHandler(contracts::variable_smi::kSmi, [this](SmiContext& c) { variables_.Handle(c); });
    }
    StateRegistry::FilePart part;
    part.load = [this](int fd, uint64_t size) -> std::string {
        if (size != chip_.Size()) return "the flash image is not 16 MiB";
        std::string error;
        if (!chip_.BackByFile(fd, error)) return error;
        return {};
    };
    part.bytes = [this] { return std::pair<const uint8_t*, size_t>(chip_.GetBytes(), chip_.Size()); };
    part.unchanged = [this] { return chip_.MatchesBackingFile(); };
    part.saved = [this](int fd, uint64_t size) {
        std::string error;
        return size == chip_.Size() && chip_.BackByFile(fd, error);
    };
    part.update = [this](int fd, std::string& error) {
        using Update = StateRegistry::FilePart::Update;
        switch (chip_.UpdateBackingFile(fd, error)) {
            case MappedBytes::CatchUp::kDone:
                return Update::kDone;
            case MappedBytes::CatchUp::kNotExplained:
                return Update::kWholeFile;
            case MappedBytes::CatchUp::kFailed:
                break;
        }
        return Update::kFailed;
    };
    part.fallback = [this] { LoadImage(image::DefaultImage()); };
    board.GetState().AddFile("flash", std::move(part));
}

FlashFirmware::~FlashFirmware() {
    // The handlers capture this object, so they must be gone before its members are destroyed.
    if (PlatformFirmware* platform = PlatformFirmware::Of(board_)) {
        SmiDispatcher& smi = platform->Smi();
        namespace fs = contracts::flash_smi;
        for (uint8_t s : {fs::kUpload, fs::kPolicy, fs::kVerify, fs::kBegin, fs::kRead,
                          fs::kErase, fs::kWrite, fs::kEnd, contracts::variable_smi::kSmi})
            smi.RemoveHandler(s);
    }
    // The window was given the chip's own byte pointer, so it has to go while the chip still
    // exists.
    board_.GetMachine().Memory().Remove(contracts::flash_smi::kFlashWindowBase);
}

std::vector<uint8_t> FlashFirmware::Image() const {
    return std::vector<uint8_t>(chip_.GetBytes(), chip_.GetBytes() + chip_.Size());
}

void FlashFirmware::LoadImage(const std::vector<uint8_t>& image) {
    if (image.size() != chip_.Size()) throw std::invalid_argument("flash image size");
    // Overwrites the bytes in place, without erase or program steps, so the pointer given to the
    // memory window stays the right one. A wrong size throws before anything changes.
    std::memcpy(chip_.GetBytes(), image.data(), image.size());
}

void FlashFirmware::PublishHandoffs(bool on) {
    using namespace flash_layout;
    namespace fs = contracts::flash_smi;
    namespace vs = contracts::variable_smi;
    PhysicalMemory& memory = board_.GetMachine().Memory();
    uint8_t* flash = memory.Pointer(acpi::kFlashHandoffAddress, fs::kHandoffSize);
    uint8_t* variable = memory.Pointer(acpi::kVariableHandoffAddress, vs::kHandoffSize);
    // Both records are needed: if either address has no memory behind it, neither is touched.
    if (!flash || !variable) return;
    // Clearing first leaves zeros in fields not set below, and is all that happens when the
    // handoffs are switched off.
    std::memset(flash, 0, fs::kHandoffSize);
    std::memset(variable, 0, vs::kHandoffSize);
    if (!on) return;
    // The first 8 bytes are the firmware's own; the plug-in does not read them.
    std::memcpy(flash, "$NQFL\0\1\0", 8);
    // Each field holds a 32-bit little-endian physical address, so the buffers must lie below 4
    // GiB.
    StoreLe32(flash + fs::kHandoffDataBuffer, kDataBuffer);
    StoreLe32(flash + fs::kHandoffRequestRecord, kRequestRecord);
    StoreLe32(flash + fs::kHandoffPolicyBuffer, kPolicyBuffer);
    StoreLe32(flash + fs::kHandoffUploadBuffer, kUploadBuffer);
    StoreLe32(flash + fs::kHandoffTransferBuffer, kTransferBuffer);
    StoreLe32(flash + fs::kHandoffVerifyBuffer, kVerifyBuffer);
    // The tag contains zero bytes, so it is copied by count: five characters and three more bytes.
    std::memcpy(variable, "$NQVM\0\1\0", 8);
    StoreLe32(variable + vs::kHandoffCommandBuffer, kVarCommandBuffer);
    StoreLe32(variable + vs::kHandoffRequestBuffer, kVarRequestBuffer);
    StoreLe32(variable + vs::kHandoffNameBuffer, kVarNameBuffer);
    StoreLe32(variable + vs::kHandoffDataBuffer, kVarDataBuffer);
}

}  // namespace board

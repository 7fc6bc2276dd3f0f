#pragma once
// NVRAM image files for `bsp nvram`: an NVRAM area image or a whole firmware image, the store
// areas found in it, and the store code set up over the file's bytes as the flash.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/devices/flash_chip.h"
#include "board/firmware/flash_access.h"
#include "board/profile/file_lock.h"
#include "varsmm/store/nvram_store.h"

namespace bsp::nvram {

struct AreaLayout {
    uint64_t main = 0;  // file offset of the main area
    std::optional<uint64_t> backup;
    uint64_t size = 0;
};

// Finds the store areas by their volume header and NVRAM file GUID; an empty area of the same
// size next to a single store is its partner. Error text in error when nothing usable is found.
std::optional<AreaLayout> FindAreas(const std::vector<uint8_t>& file, std::string& error);

// The locks a command holds on an image file for the whole of its work: the file's, and when
// the file is the flash image of a board state directory, the directory's too, so that a
// change made here and one made through the board never interleave.
struct ImageLock {
    board::FileLock directory;
    board::FileLock file;
};
bool LockImage(const std::string& path, board::LockMode mode, ImageLock& lock, std::string& error);

// A regular file of at most the flash size.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
// Writes a temporary file in the same directory and renames it over the file path names;
// force replaces a read-only file.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error, bool force = false);

// The store code running over the file's bytes as flash. read_only keeps every change in memory.
class Session {
  public:
    Session(std::vector<uint8_t>& bytes, const AreaLayout& layout, bool read_only);
    ~Session();
    EFI_STATUS status() const { return status_; }
    varsmm::NVRAM_CONTEXT& ctx() { return ctx_; }
    board::FlashChip& chip() { return chip_; }
    uint64_t flashAddress(uint64_t offset) const { return kBase + offset; }
    uint64_t fileOffset(uint64_t address) const { return address - kBase; }
    static constexpr uint64_t kBase = board::FlashChip::kWindowBase;

  private:
    board::FlashChip chip_;
    board::FlashAccess access_;
    board::SmramPool pool_;
    board::StatusCodeSink codes_;
    varsmm::NVRAM_CONTEXT ctx_{};
    EFI_STATUS status_ = EFI_SUCCESS;
};

std::string StatusName(EFI_STATUS status);
std::string GuidText(const EFI_GUID& guid);
std::optional<EFI_GUID> ParseGuid(const std::string& text);
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace bsp::nvram

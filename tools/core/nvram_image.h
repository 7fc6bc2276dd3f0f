#pragma once
// An NVRAM store image as `bsp nvram` works on it: a file of one or two NVRAM areas or a whole
// 16 MiB firmware image, changed through the variable driver's own store code with the image
// as the flash, so the result is what a later boot reads. A file is locked for as long as the
// image is open (with its board's state directory when it is that board's flash) and replaced
// as a whole; an image given as bytes (standard input) is changed in memory.
//
// An image that the check finds broken is never changed: opening it for a change fails with the
// reason, opening it to read succeeds with the reason in BrokenReason().
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/nvram/flash_store.h"
#include "board/profile/file_lock.h"
#include "board/profile/mapped_file.h"
#include "tools/core/variable_names.h"

namespace bsp::core {

// The largest file the tool takes as an image: the flash.
inline constexpr uint64_t kImageLimit = 0x1000000;

// What is wrong with a requested change before the image is touched.
struct WriteProblem {
    enum class Kind { kNone, kBadRequest, kRefused } kind = Kind::kNone;
    std::string message;
};
WriteProblem CheckImageWrite(const VariableName& name, uint32_t attributes,
                             const std::vector<uint8_t>& data);

class NvramImage {
  public:
    enum class Mode { kRead, kChange };
    NvramImage();
    ~NvramImage();
    NvramImage(const NvramImage&) = delete;
    NvramImage& operator=(const NvramImage&) = delete;

    bool OpenFile(const std::string& path, Mode mode, std::string& error);
    bool OpenBytes(std::vector<uint8_t> bytes, Mode mode, std::string& error);
    const std::string& BrokenReason() const { return brokenReason_; }

    std::vector<board::nvram::Variable> Variables();
    EFI_STATUS Read(const VariableName& name, std::vector<uint8_t>& data, uint32_t& attributes);
    EFI_STATUS Write(const VariableName& name, uint32_t attributes,
                     const std::vector<uint8_t>& data);
    EFI_STATUS Delete(const VariableName& name);
    // Rewrites the store without dead records; bytes in use before and after.
    EFI_STATUS Compact(uint64_t& usedBefore, uint64_t& usedAfter);

    bool Changed() const;
    // Replaces the file with the changed image (force: also a read-only file). Nothing to do
    // for an unchanged image or one given as bytes.
    bool Save(bool force, std::string& error);
    std::span<const uint8_t> Bytes() const { return image_; }

  private:
    bool Load(Mode mode, const std::string& name, std::string& error);

    std::string path_;
    board::FileLock directoryLock_, fileLock_;
    board::MappedFile mapped_;    // a file only read
    std::vector<uint8_t> bytes_;  // a file that may change, or the bytes given
    std::vector<uint8_t> original_;
    std::span<uint8_t> image_;
    std::unique_ptr<board::nvram::FlashStore> store_;
    std::string brokenReason_;
};

// The health report of an image, read without changing a byte.
std::optional<board::nvram::StoreReport> CheckImageFile(const std::string& path,
                                                        std::string& error);
board::nvram::StoreReport CheckImageBytes(std::span<const uint8_t> bytes);
// What an area's state byte says, in words ("valid", "valid, superseded", ...).
std::string AreaStateText(uint8_t state);

}  // namespace bsp::core

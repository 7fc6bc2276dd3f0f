#include "tools/core/nvram_image.h"

#include <algorithm>
#include <filesystem>

#include "board/profile/file_io.h"
#include "board/profile/firmware_image.h"
#include "board/profile/state_registry.h"
#include "tools/core/efi_status.h"

namespace bsp::core {
namespace {

// The file's lock and, when the file is the flash image of a board state directory, the
// directory's too (first, as the board takes it), so that a change made here and one made
// through the board never interleave.
bool LockImage(const std::string& path, board::LockMode mode, board::FileLock& directory,
               board::FileLock& file, std::string& error) {
    const std::filesystem::path target = board::FollowLinks(path, error);
    if (target.empty()) return false;
    const std::filesystem::path dir =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    if (std::filesystem::exists(dir / board::StateRegistry::kMarkerFile, ec) &&
        !directory.Acquire(dir, mode, error)) {
        return false;
    }
    if (!std::filesystem::exists(target, ec)) return true;  // the read says what is wrong
    return file.Acquire(target, mode, error);
}

// A whole firmware image holds its NVRAM areas where its layout puts them and nowhere else:
// reading them alone is reading all that a reader of the store looks at.
board::MappedFile::Part StorePart(uint64_t size) {
    if (size != board::image::kImageSize) return {0, size};
    const board::image::Area& main = board::image::GetArea("NVRAM");
    const board::image::Area& backup = board::image::GetArea("NVRAM_BACKUP");
    const uint64_t first = std::min(main.offset, backup.offset);
    const uint64_t end = std::max(main.offset + main.size, backup.offset + backup.size);
    return {first, end - first};
}

}  // namespace

WriteProblem CheckImageWrite(const VariableName& name, uint32_t attributes,
                             const std::vector<uint8_t>& data) {
    using Kind = WriteProblem::Kind;
    const uint32_t required = kAttributeNonVolatile | kAttributeBootService;
    if ((attributes & required) != required)
        return {Kind::kBadRequest, "a stored variable needs the attributes nv and bs"};
    if (attributes & 0x30)
        return {Kind::kRefused,
                "authenticated variables need signed data; the tool does not write them"};
    if (data.empty() && !(attributes & kAttributeAppend))
        return {Kind::kBadRequest, "an empty value would delete the variable; use delete"};
    const uint64_t limit = board::nvram::FlashStore::MaximumDataSize(name.name);
    if (data.size() > limit) {
        return {Kind::kRefused, "a value of " + std::to_string(data.size()) +
                                    " bytes is over the size limit of " + std::to_string(limit) +
                                    " bytes for one variable of this name"};
    }
    return {};
}

NvramImage::NvramImage() = default;
NvramImage::~NvramImage() = default;

bool NvramImage::OpenFile(const std::string& path, Mode mode, std::string& error) {
    path_ = path;
    const board::LockMode lock =
        mode == Mode::kRead ? board::LockMode::kShared : board::LockMode::kExclusive;
    if (!LockImage(path, lock, directoryLock_, fileLock_, error)) return false;
    if (mode == Mode::kRead) {
        if (!mapped_.Open(path, kImageLimit, error, StorePart)) return false;
        image_ = {mapped_.Data(), mapped_.Size()};
    } else {
        if (!board::ReadRegularFile(path, kImageLimit, bytes_, error)) return false;
        image_ = bytes_;
    }
    return Load(mode, path, error);
}

bool NvramImage::OpenBytes(std::vector<uint8_t> bytes, Mode mode, std::string& error) {
    bytes_ = std::move(bytes);
    image_ = bytes_;
    return Load(mode, "standard input", error);
}

bool NvramImage::Load(Mode mode, const std::string& name, std::string& error) {
    const std::optional<board::nvram::Areas> areas = board::nvram::LocateAreas(image_, error);
    if (!areas) {
        error = name + ": " + error;
        return false;
    }
    // Whether it may change needs only the headers and the current store's first record.
    const board::nvram::StoreReport report = board::nvram::InspectAreas(image_);
    if (report.broken) {
        brokenReason_ = report.problems.empty() ? "broken store" : report.problems.front();
        if (mode == Mode::kChange) {
            error = name + ": " + brokenReason_ +
                    "; refusing to change the image (`bsp nvram check` shows more)";
            return false;
        }
    }
    // Only an image that may change needs its first state to compare against.
    if (mode == Mode::kChange) original_ = bytes_;
    store_ = std::make_unique<board::nvram::FlashStore>(image_.data(), image_.size());
    const EFI_STATUS s = store_->Load(*areas, mode == Mode::kRead);
    if (EFI_ERROR(s)) {
        error =
            name + ": no usable NVRAM area (" + StatusText(s) + "); `bsp nvram check` shows why";
        return false;
    }
    return true;
}

std::vector<board::nvram::Variable> NvramImage::Variables() { return store_->Variables(); }

EFI_STATUS NvramImage::Read(const VariableName& name, std::vector<uint8_t>& data,
                            uint32_t& attributes) {
    return store_->Read(name.name, name.guid, data, attributes);
}

EFI_STATUS NvramImage::Write(const VariableName& name, uint32_t attributes,
                             const std::vector<uint8_t>& data) {
    return store_->Write(name.name, name.guid, attributes, data);
}

EFI_STATUS NvramImage::Delete(const VariableName& name) {
    return store_->Delete(name.name, name.guid);
}

EFI_STATUS NvramImage::Compact(uint64_t& usedBefore, uint64_t& usedAfter) {
    usedBefore = store_->UsedBytes();
    const EFI_STATUS s = store_->Compact();
    usedAfter = store_->UsedBytes();
    return s;
}

bool NvramImage::Changed() const { return !original_.empty() && bytes_ != original_; }

bool NvramImage::Save(bool force, std::string& error) {
    if (!Changed() || path_.empty()) return true;
    board::AtomicWriteOptions options;
    options.replaceReadOnly = force;
    error = board::WriteFileAtomically(path_, bytes_, options);
    return error.empty();
}

std::optional<board::nvram::StoreReport> CheckImageFile(const std::string& path,
                                                        std::string& error) {
    board::FileLock directory, file;
    if (!LockImage(path, board::LockMode::kShared, directory, file, error)) return std::nullopt;
    board::MappedFile mapped;
    if (!mapped.Open(path, kImageLimit, error, StorePart)) return std::nullopt;
    return board::nvram::InspectImage({mapped.Data(), mapped.Size()});
}

board::nvram::StoreReport CheckImageBytes(std::span<const uint8_t> bytes) {
    return board::nvram::InspectImage(bytes);
}

std::string AreaStateText(uint8_t state) {
    if (state >= 0x20) return "no store";
    if ((state & 0x04) == 0) return (state & 0x03) == 0x03 ? "under construction" : "not valid";
    if (state & 0x10) return "valid, superseded";
    return (state & 0x08) ? "valid" : "valid, not yet adopted";
}

}  // namespace bsp::core

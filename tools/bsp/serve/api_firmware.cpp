// The routes of the board's firmware as it lies in the flash: bsp nvram check, list and get of
// the board's flash, bsp flash layout, and bsp secureboot status through the running driver.
#include <filesystem>

#include "board/firmware/flash_smi/flash_firmware.h"
#include "tools/bsp/documents/flash_document.h"
#include "tools/bsp/documents/nvram_document.h"
#include "tools/bsp/documents/secure_boot_document.h"
#include "tools/bsp/documents/variable_document.h"
#include "tools/bsp/serve/api_routes.h"
#include "tools/core/board_session.h"
#include "tools/core/efi_status.h"
#include "tools/core/nvram_image.h"
#include "tools/core/running_board.h"
#include "tools/core/secure_boot.h"

namespace bsp::serve {
namespace {

// The board's flash as it is now (the caller holds the lock on board work).
bool FlashBytes(ApiState& s, std::vector<uint8_t>& image, std::string& error) {
    core::BoardSession session = core::OpenBoard(s.board, board::LockMode::kShared, error);
    if (!session.board) return false;
    board::FlashFirmware* flash = board::FlashFirmware::Of(*session.board);
    if (!flash) {
        error = "this board has no flash";
        return false;
    }
    image = flash->Image();
    return true;
}

}  // namespace

ApiResponse CheckNvram(ApiState& s, const ApiRequest&) {
    std::lock_guard<std::mutex> hold(s.work);
    std::vector<uint8_t> image;
    std::string error;
    if (!FlashBytes(s, image, error)) return ApiError(500, error);
    return {200, NvramCheckDocument(core::CheckImageBytes(image)), ""};
}

ApiResponse ListNvram(ApiState& s, const ApiRequest&) {
    std::lock_guard<std::mutex> hold(s.work);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!FlashBytes(s, bytes, error)) return ApiError(500, error);
    core::NvramImage image;
    if (!image.OpenBytes(std::move(bytes), core::NvramImage::Mode::kRead, error))
        return ApiError(500, error);
    return {200, NvramListDocument(image.Variables()), ""};
}

ApiResponse ShowNvramVariable(ApiState& s, const ApiRequest& r) {
    const auto id = r.query.find("id");
    if (id == r.query.end()) return ApiError(400, "name the variable: ?id=GUID-Name");
    std::string error;
    const std::optional<core::VariableName> name = core::ParseVariableName(id->second, "", error);
    if (!name) return ApiError(400, error);
    std::lock_guard<std::mutex> hold(s.work);
    std::vector<uint8_t> bytes;
    if (!FlashBytes(s, bytes, error)) return ApiError(500, error);
    core::NvramImage image;
    if (!image.OpenBytes(std::move(bytes), core::NvramImage::Mode::kRead, error))
        return ApiError(500, error);
    std::vector<uint8_t> data;
    uint32_t attributes = 0;
    const EFI_STATUS status = image.Read(*name, data, attributes);
    if (status != EFI_SUCCESS)
        return ApiError(404,
                        core::VariableId(name->guid, name->text) + ": " + core::StatusText(status));
    return {200, VariableValueJson(name->guid, name->text, attributes, data), ""};
}

ApiResponse ShowFlashLayout(ApiState& s, const ApiRequest&) {
    std::lock_guard<std::mutex> hold(s.work);
    std::vector<uint8_t> image;
    std::string error;
    if (!FlashBytes(s, image, error)) return ApiError(500, error);
    return {200, FlashLayoutDocument(core::FlashLayout(image)), ""};
}

// Read as the operating system reads it, and not saved: looking changes nothing. Booting a
// board that has no state directory yet makes an empty one, which is removed again.
ApiResponse ShowSecureBoot(ApiState& s, const ApiRequest&) {
    std::lock_guard<std::mutex> hold(s.work);
    std::filesystem::path made;
    ApiResponse answer;
    {
        core::RunningBoard board(s.board, core::RunningBoard::Phase::kRuntime);
        if (board.Created()) made = board.Directory();
        answer = board.Ok() ? ApiResponse{200, SecureBootDocument(core::ReadSecureBoot(board)), ""}
                            : ApiError(500, board.Error());
    }
    std::error_code ignored;
    if (!made.empty()) std::filesystem::remove(made, ignored);  // only when it is still empty
    return answer;
}

}  // namespace bsp::serve

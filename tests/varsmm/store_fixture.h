#pragma once
// A varsmm store context over a small flash chip holding the two NVRAM areas (the board's
// store over a flash image).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/nvram/flash_store.h"
#include "varsmm/store/nvram_store.h"
#include "varsmm/store/store_access.h"

namespace nvram_test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint64_t kMainArea = 0xFF500000;
inline constexpr uint64_t kBackupArea = 0xFF530000;
inline constexpr uint32_t kStoreSize = 0x30000;

inline constexpr EFI_GUID kVendor = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
inline constexpr uint32_t kNvBsRt = 0x07;

std::u16string U16(const std::string& s);
EFI_GUID GuidNumber(uint32_t n);  // distinct vendor GUIDs
EFI_GUID Guid(const char* text);  // from the registry form 8-4-4-4-12
Bytes Pattern(size_t n, uint8_t seed);

class StoreTest : public ::testing::Test {
  protected:
    StoreTest();
    ~StoreTest() override;

    varsmm::VARSMM_ENV Env();
    // A "boot": a fresh context loaded from the flash areas.
    EFI_STATUS Boot(bool backup = true, uint32_t mode = 0);
    void Shutdown();

    EFI_STATUS Set(const std::string& name, const EFI_GUID& guid, uint32_t attributes,
                   const Bytes& data);
    EFI_STATUS Remove(const std::string& name, const EFI_GUID& guid);
    std::optional<Bytes> Get(const std::string& name, const EFI_GUID& guid,
                             uint32_t* attributes = nullptr);
    // Every visible variable by enumeration: "name/guid-Data1" -> value.
    std::map<std::string, Bytes> All();

    varsmm::NVRAM_STORE& Nv() { return *ctx_.NvStore; }
    varsmm::NVRAM_CONTEXT& Ctx() { return ctx_; }
    uint8_t* GetArea(uint64_t address) { return chip_.GetBytes() + (address - kMainArea); }

    Bytes flash_ = Bytes(2 * kStoreSize, 0xFF);
    board::nvram::FlashStore store_{flash_.data(), flash_.size(), kMainArea};
    board::FlashChip& chip_ = store_.Chip();
    board::FlashAccess& access_ = store_.Access();
    board::StatusCodeSink& codes_ = store_.StatusCodes();
    board::FirmwareVolumes& volumes_ = store_.Volumes();
    varsmm::NVRAM_CONTEXT& ctx_ = store_.Context();
};

}  // namespace nvram_test

// The `bsp nvram` image reader and writer over arbitrary file bytes: the first input byte
// chooses what to do, the rest is the file. The check report, the area search, a read-only
// session with its variable listing, and a writable session that sets, deletes and compacts.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bsp/nvram_image.h"
#include "tools/bsp/nvram_report.h"
#include "varsmm/store/store_commit.h"
#include "varsmm/store/store_copy.h"
#include "varsmm/store/store_write.h"

namespace {

constexpr EFI_GUID kVendor = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

void Change(varsmm::NVRAM_CONTEXT& ctx, uint8_t action) {
    const uint8_t value[3] = {action, 0x5A, 0xA5};
    varsmm::StoreWriteVariable(ctx, u"A", kVendor, 0x07, value, 1 + action % 3, nullptr);
    varsmm::StoreWriteVariable(ctx, u"Fuzz", kVendor, 0x03, value, 3, nullptr);
    if (action & 0x04) varsmm::StoreWriteVariable(ctx, u"A", kVendor, 0, nullptr, 0, nullptr);
    if (action & 0x08) {
        varsmm::NVRAM_STORE& nv = *ctx.NvStore;
        varsmm::NVRAM_STORE temp;
        if (!EFI_ERROR(varsmm::CreateTempStore(ctx, nv.Size, nv.DataOffset, nv.Flags, &temp))) {
            if (!EFI_ERROR(varsmm::CopyStore(ctx, nv, temp, nullptr, nullptr, nullptr)))
                varsmm::StoreCommit(ctx, nv, temp);
            varsmm::FreeTempStore(ctx, temp);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t action = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    {
        std::vector<uint8_t> copy = file;
        bsp::nvram::CheckImage(copy);
    }
    std::string error;
    const std::optional<bsp::nvram::AreaLayout> layout = bsp::nvram::FindAreas(file, error);
    if (!layout) return 0;
    const bool readOnly = (action & 0x01) == 0;
    bsp::nvram::Session session(file, *layout, readOnly);
    if (EFI_ERROR(session.status())) return 0;
    bsp::nvram::CollectVariables(session.ctx());
    if (!readOnly) {
        Change(session.ctx(), action);
        bsp::nvram::CollectVariables(session.ctx());
    }
    return 0;
}

#pragma once
// CPU tuning item tests: a board whose processor follows a profile the test sets, the chain of
// group 0x03 loaded on it, and helpers to reach its items and the mailbox's state.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board/profile/cpu_tuning_profile.h"
#include "board/profile/oc_mailbox_part.h"
#include "items/families/cpu_tuning_state.h"
#include "items/families/item_chains.h"
#include "items/framework/item_chain.h"
#include "platform_firmware_host.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

class CpuTuningTest : public FirmwareItemTest {
  protected:
    void SetUp() override {
        FirmwareItemTest::SetUp();
        // The lists are process-wide, as in the provider; every test starts from a fresh load.
        cpu_tuning::State() = {0, {}, {}, 0, 1};
    }

    board::OcMailbox& Mailbox() { return *board::OcMailboxPart::Of(GetBoard()); }
    board::Processor& Cpu() { return GetMachine().Cpu(); }

    void Load(const board::CpuTuningProfile& profile = {}) {
        board::ApplyCpuTuningProfile(GetBoard(), profile);
        RunItemChain(kItemChain02);
    }
    // The registration index of a registered item.
    std::optional<size_t> Find(uint32_t id) {
        const std::vector<uint32_t> ids = RegisteredIds();
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == id) return i;
        }
        return std::nullopt;
    }
    size_t At(uint32_t id) {
        const std::optional<size_t> i = Find(id);
        EXPECT_TRUE(i.has_value()) << std::hex << id << " is not registered";
        return i.value_or(0);
    }
    ITEM_INFO InfoById(uint32_t id) { return ItemTestHost::InfoById(At(id)); }
    ITEM_STATUS GetItem(uint32_t id) { return Get(At(id)); }
    ITEM_STATUS SetItem(uint32_t id, uint32_t value, uint32_t operation) {
        return Set(At(id), value, operation);
    }
    // Per-core ratio protocol: select core `core` with the selector, then set the ratio item.
    ITEM_STATUS SetCore(uint32_t selector, uint32_t core, uint32_t ratioItem, uint32_t value,
                        uint32_t operation) {
        EXPECT_EQ(SetItem(selector, core, 0).status, ITEM_STATUS_OK);
        return SetItem(ratioItem, value, operation);
    }
    std::vector<uint8_t> OcmrSettings() {
        return GetVariable(u"VARSTORE_OCMR_SETTINGS_NAME", board::kOcmrGuidText);
    }
    void SetApData(uint32_t offset, uint8_t value) {
        SetVariableByte(u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", offset, value,
                        board::kOcmrGuidText);
    }
    bool Traced(const std::string& line) {
        for (const std::string& t : GetTraces()) {
            if (t == line) return true;
        }
        return false;
    }
    // Mailbox commands sent since the last clear, by command number.
    size_t RequestsOf(uint8_t command, size_t since = 0) {
        size_t n = 0;
        const auto& r = Mailbox().Requests();
        for (size_t i = since; i < r.size(); ++i) n += static_cast<uint8_t>(r[i] >> 32) == command;
        return n;
    }
};

// Item identifiers, as the host knows them.
namespace cpu_ids {
inline constexpr uint32_t kBclk = 0x03010011;
inline constexpr uint32_t kGraphics = 0x03010060;
inline constexpr uint32_t kPSelect = 0x030600F0;
inline constexpr uint32_t kESelect = 0x030600F5;
inline constexpr uint32_t kDefaultP = 0x030600F9;
inline constexpr uint32_t kPRatio = 0x03060013;
inline constexpr uint32_t kERatio = 0x03060015;
inline constexpr uint32_t kRing = 0x030600FD;
inline constexpr uint32_t kAvx = 0x03060F0A;
inline constexpr uint32_t kCoreVolt = 0x030D0012;
inline constexpr uint32_t kSaVolt = 0x030D0022;
inline constexpr uint32_t kL2Volt = 0x030D0026;
inline constexpr uint32_t kCacheVolt = 0x030D0028;
}  // namespace cpu_ids

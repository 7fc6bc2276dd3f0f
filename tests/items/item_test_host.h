#pragma once
// A host for item tests: a fresh installed board (traces land in its machine's debug output)
// and an empty plimo registration list, with helpers to call registered items.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "board/standins/plimo/plimo_host.h"
#include "contracts/item_types.h"
#include "support/board_fixture.h"

class ItemTestHost : public bsp_test::BoardTest {
  protected:
    void SetUp() override { plimo::ClearRegistrations(); }
    void TearDown() override { plimo::ClearRegistrations(); }

    const std::vector<std::string>& GetTraces() { return GetMachine().DebugOutput(); }

    ITEM_INFO InfoById(size_t index) {
        ITEM_INFO info;
        std::memset(static_cast<void*>(&info), 0xCC, sizeof info);
        EXPECT_TRUE(plimo::CallInfo(index, &info));
        return info;
    }
    std::vector<uint32_t> RegisteredIds() {
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < plimo::RegistrationCount(); ++i) ids.push_back(InfoById(i).id);
        return ids;
    }
    // A host record with every word set, so untouched words stay visible.
    static ITEM_STATUS GetRecord(uint32_t value, uint32_t operation = 0) {
        ITEM_STATUS s;
        std::memset(&s, 0x5A, sizeof s);
        s.value = value;
        s.operation = operation;
        return s;
    }
    ITEM_STATUS Get(size_t index) {
        ITEM_STATUS s = GetRecord(0x12345678);
        EXPECT_TRUE(plimo::CallGet(index, &s));
        return s;
    }
    ITEM_STATUS Set(size_t index, uint32_t value, uint32_t operation) {
        ITEM_STATUS s = GetRecord(value, operation);
        EXPECT_TRUE(plimo::CallSet(index, &s));
        return s;
    }
};

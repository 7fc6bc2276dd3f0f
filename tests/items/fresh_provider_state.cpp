// Every test case starts from the provider state a freshly loaded library has (empty item
// slots and arena, no cached ACPI or FACS addresses), so the binary run as a whole behaves as one process per
// case does.
#include <gtest/gtest.h>

#include "common/acpi_tables.h"
#include "items/framework/item_arena.h"
#include "items/framework/item_registration.h"
#include "items/platform/global_lock.h"

// The item provider's code lives in hwitems.
using namespace hwitems;

namespace {

class FreshProviderState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!ItemSlotsReset()) ADD_FAILURE() << "an item slot was left filled";
        ItemArenaReset();
        ForgetGlobalLock();
        ForgetAcpiTables();
    }
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProviderState);
    return true;
}();

}  // namespace

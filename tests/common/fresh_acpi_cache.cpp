// Every test case starts with the ACPI discovery caches empty, as in a fresh process, so the
// binary run as a whole behaves as one process per case does.
#include <gtest/gtest.h>

#include "common/acpi_tables.h"

namespace {

class FreshAcpiCache : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ForgetAcpiTables(); }
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshAcpiCache);
    return true;
}();

}  // namespace

// Start-up of the driver in the SMM environment: what it publishes, the hand-over with the
// boot-time half, and the failures that end the entry.
#include <dlfcn.h>

#include <cstring>

#include "board/firmware/smm/smm_variables.h"
#include "tests/varsmm/driver_fixture.h"
#include "varsmm/store/guids.h"

namespace varsmm_test {
namespace {

using StartupTest = DriverTest;

TEST_F(StartupTest, PublishesInterfacesAndTakesOverTheMailbox) {
    ASSERT_EQ(Start(), EFI_SUCCESS);
    EXPECT_EQ(Env().ProtocolCount(SMM_VARIABLE_PROTOCOL_GUID), 1u);
    EXPECT_EQ(Env().ProtocolCount(VARIABLE_SMI_GUID), 1u);
    EXPECT_EQ(Env().ProtocolCount(NVRAM_UPDATE_PROTOCOL_GUID), 1u);
    EXPECT_TRUE(Env().HasSmiHandler(VARIABLE_SMI_GUID));
    // The four runtime services entries of the SMM runtime table lead into the driver.
    EFI_RUNTIME_SERVICES* rt = Env().SmmRuntimeServices();
    ASSERT_NE(rt->SetVariable, nullptr);
    uint8_t v = 5;
    EXPECT_EQ(rt->SetVariable(u"Rt", &kVendor, kNvBsRt, 1, &v), EFI_SUCCESS);
    uint8_t back = 0;
    UINTN size = 1;
    EXPECT_EQ(rt->GetVariable(u"Rt", &kVendor, nullptr, &size, &back), EFI_SUCCESS);
    EXPECT_EQ(back, 5);
    // The mailbox was read, its callback called once and the variable deleted.
    EXPECT_EQ(Env().BootStack().CallbackCalls(), 1);
    EXPECT_FALSE(Env().BootStack().HasVariable(u"NvramMailBox"));
    // The runtime switch table holds the address of a function.
    auto* table = static_cast<uint64_t*>(Env().SmmConfigurationTable(RUNTIME_SWITCH_GUID));
    ASSERT_NE(table, nullptr);
    EXPECT_NE(*table, 0u);
}

TEST_F(StartupTest, WithoutSmmRuntimeTableWritesTheBootTimeRuntimeServices) {
    board::SmmOptions o;
    o.smmRuntimeTable = false;
    ASSERT_EQ(Start(o), EFI_SUCCESS);
    uint8_t v = 1;
    EXPECT_EQ(Env().BootRuntimeServices()->SetVariable(u"X", &kVendor, kNvBsRt, 1, &v),
              EFI_SUCCESS);
    Bytes data;
    EXPECT_EQ(Get("X", kVendor, &data), EFI_SUCCESS);
}

TEST_F(StartupTest, EntryFailuresLeaveNothingPublished) {
    struct Case {
        const char* what;
        void (*prepare)(board::SmmEnvironment&);
        EFI_STATUS expected;
    };
    const Case cases[] = {
        {"no mailbox", [](board::SmmEnvironment& e) { e.BootStack().RemoveMailbox(); },
         EFI_NOT_FOUND},
        {"callback fails",
         [](board::SmmEnvironment& e) { e.BootStack().SetCallbackStatus(EFI_DEVICE_ERROR); },
         EFI_DEVICE_ERROR},
        // The mailbox is exactly 24 bytes: shorter is refused, longer does not fit the read.
        {"short mailbox",
         [](board::SmmEnvironment& e) {
             uint8_t b[24] = {};  // the real context and callback, no status block
             UINTN size = sizeof b;
             auto* rt = e.BootRuntimeServices();
             rt->GetVariable(u"NvramMailBox", &VARIABLE_SMI_GUID, nullptr, &size, b);
             rt->SetVariable(u"NvramMailBox", &VARIABLE_SMI_GUID, kBs, 16, b);
         },
         EFI_INVALID_PARAMETER},
        {"long mailbox",
         [](board::SmmEnvironment& e) {
             uint8_t b[32] = {};
             auto* rt = e.BootRuntimeServices();
             rt->SetVariable(u"NvramMailBox", &VARIABLE_SMI_GUID, kBs, sizeof b, b);
         },
         EFI_BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare(Prepare());
        EXPECT_EQ(Start(), c.expected);
        EXPECT_EQ(Env().ProtocolCount(SMM_VARIABLE_PROTOCOL_GUID), 0u);
    }
}

TEST_F(StartupTest, BootTimeCopiesOfAnotherSizeEndTheEntry) {
    Prepare().BootStack().SetDescribedVolatileSize(0x8000);
    EXPECT_EQ(Start(), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Env().ProtocolCount(SMM_VARIABLE_PROTOCOL_GUID), 0u);
    // In memory-only mode the non-volatile copy must match too.
    board::SmmOptions o;
    o.modeFlags = 0x08;
    Prepare(o).BootStack().SetDescribedNvSize(0x20000);
    EXPECT_EQ(Start(), EFI_INVALID_PARAMETER);
}

TEST_F(StartupTest, StoreLivesInFlashAndSurvivesARestart) {
    ASSERT_EQ(Start(), EFI_SUCCESS);
    ASSERT_EQ(Set("Persist", kVendor, kNvBsRt, {1, 2, 3}), EFI_SUCCESS);
    ASSERT_EQ(Set("Gone", kVendor, kBsRt, {9}), EFI_SUCCESS);  // volatile
    // A new boot: fresh environment over the same flash.
    Prepare();
    ASSERT_EQ(Start(), EFI_SUCCESS);
    Bytes data;
    EXPECT_EQ(Get("Persist", kVendor, &data), EFI_SUCCESS);
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
    EXPECT_EQ(Get("Gone", kVendor, &data), EFI_NOT_FOUND);
}

TEST_F(StartupTest, WithoutHobTheStoreIsMemoryOnlyAndFlashStaysUntouched) {
    board::SmmOptions o;
    o.nvramHob = false;
    ASSERT_EQ(Start(o), EFI_SUCCESS);
    Bytes before = NvramAreas();
    EXPECT_EQ(Set("Mem", kVendor, kNvBsRt, {7}), EFI_SUCCESS);
    EXPECT_EQ(NvramAreas(), before);
    uint64_t maximum = 0, remaining = 0, variable = 0;
    EXPECT_EQ(Smi().QueryVariableInfo(kNvBsRt, &maximum, &remaining, &variable), EFI_SUCCESS);
    EXPECT_EQ(maximum, 0x30000u);
}

TEST_F(StartupTest, TheDriverImageExportsOnlyItsEntryPointAndStartsFromIt) {
    const std::string path = board::SmmVariables::SharedObjectPath();
    void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(image, nullptr) << dlerror();
    EXPECT_NE(dlsym(image, "VarsmmDriverEntry"), nullptr);
    for (const char* internal :
         {"_ZN6varsmm6DriverEv",
          "_ZN6varsmm17SetVariableCheckedERNS_13VARSMM_DRIVEREPKDsPK8EFI_GUIDjmPKv",
          "_ZN6varsmm12FindVariableERNS_13NVRAM_CONTEXTEPKDsRK8EFI_GUIDPNS_12VARIABLE_REFES8_"}) {
        EXPECT_EQ(dlsym(image, internal), nullptr) << internal;
    }
    dlclose(image);
    std::string error;
    ASSERT_EQ(Prepare().DispatchImage(path, "VarsmmDriverEntry", &error), EFI_SUCCESS) << error;
    ASSERT_EQ(Set("FromImage", kVendor, kNvBsRt, {1}), EFI_SUCCESS);
    Bytes data;
    EXPECT_EQ(Get("FromImage", kVendor, &data), EFI_SUCCESS);
}

}  // namespace
}  // namespace varsmm_test

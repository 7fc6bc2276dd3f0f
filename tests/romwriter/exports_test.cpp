// The plug-in's outer contract: the symbols of the shared object, its file marker, the
// exported variables' initial values, the caller and flag rules and the pre-check types.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "board/pe/pe_file.h"
#include "romwriter_fixture.h"
#include "support/sanitized_build.h"

namespace romwriter_test {
namespace {

constexpr bool kSanitized = kSanitizedBuild;

// Runs nm on the dynamic symbol table and collects the names; which selects defined or undefined
// symbols. If the command cannot be started the set is empty, which then fails the comparison in
// the caller.
std::set<std::string> DynamicSymbols(const std::string& path, const char* which) {
    std::set<std::string> out;
    // The quotes keep a path with spaces together as one shell argument.
    const std::string command = "nm -D " + std::string(which) + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        // The name is the last word of a line: "0000000000001139 T QUOR_mb" yields QUOR_mb.
        // Undefined symbols have no address, so counting columns from the left would not work for
        // both listings.
        const size_t space = s.find_last_of(' ');
        std::string name = space == std::string::npos ? s : s.substr(space + 1);
        // nm may append a version to a symbol, as in name@VERSION. It is cut off because the
        // expected sets hold bare names.
        const size_t at = name.find('@');
        if (at != std::string::npos) name = name.substr(0, at);
        out.insert(name);
    }
    pclose(pipe);
    return out;
}

// The sets are compared for equality, so an additional export or import fails just as a missing
// one does. A new symbol has to be entered here too.
TEST(RomwriterImage, ExportsAndImportsExactlyTheContract) {
    const std::string path = bsp::RomwriterPlugin::DefaultPath();
    const std::set<std::string> exports = {"QUOR_mb",
                                           "QUOR_customer",
                                           "QUOR_major_version",
                                           "QUOR_minor_version",
                                           "QUOR_hardware_compatible_version",
                                           "QUOR_date",
                                           "QUOR_flash_size",
                                           "QUOR_caller_id",
                                           "QUOR_systemflag",
                                           "QUOR_Model_String",
                                           "QUOR_pmbase",
                                           "QUOR_A_S5_Pkg",
                                           "QUOR_logo",
                                           "QUOR_product",
                                           "QUOR_boot_block_version",
                                           "QUOR_block_count",
                                           "QUOR_message",
                                           "QUOR_check_bios_sw_version",
                                           "QUOR_platform_specific_update_pre_check",
                                           "QUOR_get_bios_image",
                                           "QUOR_check_bios_image",
                                           "QUOR_update_bios_firmware"};
    const std::set<std::string> imports = {
        "SEG32_CALLBACK", "SetPortValReg",      "UnmapPhysicalMemory",
        "SetPortVal",     "AllocatePhysMemory", "MapPhysToLin",
        "FreePhysMemory", "LoadLibraryA",       "GetProcAddress"};
    // The same test serves both kinds of image: a Windows image is read through its own tables and
    // returns early, while a shared object goes on to nm.
    if (pe::IsPeImageFile(path)) {  // the Windows image: its export and import tables
        std::string error;
        auto file = pe::PeFile::Read(path, &error);
        ASSERT_TRUE(file) << error;
        auto names = file->ExportNames(&error);
        auto libraries = file->Imports(&error);
        ASSERT_TRUE(names && libraries) << error;
        EXPECT_EQ(std::set<std::string>(names->begin(), names->end()), exports);
        std::set<std::string> imported;
        // The functions of all libraries are merged, so the test does not check which library an
        // import is bound to.
        for (const pe::ImportedLibrary& l : *libraries) imported.insert(l.functions.begin(), l.functions.end());
        EXPECT_EQ(imported, imports);
        return;
    }
    EXPECT_EQ(DynamicSymbols(path, "--defined-only"), exports);
    // The exports have already been compared at this point; only the import comparison is skipped.
    if (kSanitized) GTEST_SKIP() << "imports of a sanitizer build include its runtime";
    EXPECT_EQ(DynamicSymbols(path, "--undefined-only"), imports);
}

TEST(RomwriterImage, CarriesTheFileMarkerAndModuleName) {
    std::ifstream in(bsp::RomwriterPlugin::DefaultPath(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The file is read whole, in binary, so that the searches also cross NUL bytes.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool wide = sizeof(void*) == 8;
    // The marker sits in the usual DOS stub sentence without changing its length: the 10
    // characters $QUORFIRM$ stand in for "is program", and the 12 of $64QUORFIRM$ for "is program
    // c".
    EXPECT_NE(bytes.find(wide ? "Th$64QUORFIRM$annot be run in DOS mode."
                              : "Th$QUORFIRM$ cannot be run in DOS mode."),
              std::string::npos);
    EXPECT_NE(bytes.find(wide ? "romwriter64.dll" : "romwriter32.dll"), std::string::npos);
}

using RomwriterExports = RomwriterTest;

TEST_F(RomwriterExports, VariablesHoldTheirInitialValues) {
    // The value saved by the fixture is compared, not the live variable, since validation needs an
    // accepted caller to be set there.
    EXPECT_EQ(initialCaller_, 0xFFFFFFFFu);
    // Takes a fixed width instead of stopping at the first NUL, so the padding is compared as
    // well: the 18-character board name must be followed by two zero bytes.
    auto text = [](const char* p, size_t width) { return std::string(p, width); };
    EXPECT_EQ(text(plugin_.mb, 20), std::string("ORBIT-K410-MAXI-X5\0\0", 20));
    EXPECT_EQ(text(plugin_.customer, 8), std::string("ORVO\0\0\0\0", 8));
    EXPECT_EQ(text(plugin_.majorVersion, 4), std::string("90\0\0", 4));
    EXPECT_EQ(text(plugin_.minorVersion, 4), std::string("16\0\0", 4));
    EXPECT_EQ(text(plugin_.hardwareCompatibleVersion, 4), std::string("2\0\0\0", 4));
    EXPECT_EQ(text(plugin_.date, 12), std::string("11/10/2025\0\0", 12));
    EXPECT_EQ(text(plugin_.modelString, 20), std::string("ORBIT K410-MAXI X5\0\0", 20));
    EXPECT_EQ(*plugin_.flashSize, 0x01000000u);
    EXPECT_EQ(*plugin_.systemflag, 6u);
    EXPECT_EQ(*plugin_.pmbase, 0x1800u);
    EXPECT_EQ(*plugin_.aS5Pkg, 7u);
    EXPECT_EQ(*plugin_.logo, 1u);
    EXPECT_EQ(*plugin_.product, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plugin_.bootBlockVersion), 4),
              std::string(4, '\0'));
    EXPECT_EQ(*plugin_.blockCount, 0u);
    EXPECT_EQ(std::string(plugin_.message, 128), std::string(128, '\0'));
}

TEST_F(RomwriterExports, CallerStartsUnsetAndIsRefusedWithoutAMessage) {
    *plugin_.callerId = 0xFFFFFFFF;
    // A text and a count from an earlier call are planted to see what a refusal touches: the
    // message survives, but the block count is reset to 0.
    std::strcpy(plugin_.message, "earlier");
    *plugin_.blockCount = 99;
    EXPECT_EQ(Validate(), 0x80000022u);
    EXPECT_EQ(Message(), "earlier");
    EXPECT_EQ(*plugin_.blockCount, 0u);
    // No policy query means that the caller is refused before the firmware is asked anything.
    EXPECT_EQ(firmware_->SecureFlash().PolicyQueries(), 0u);
}

TEST_F(RomwriterExports, InterfaceVersionIsFourAndChangesNothing) {
    std::strcpy(plugin_.message, "kept");
    // Drops the accesses made while the fixture was set up, so that the empty log below speaks for
    // this call alone.
    GetAccessLog().Clear();
    EXPECT_EQ(plugin_.checkBiosSwVersion(), 4u);
    EXPECT_EQ(Message(), "kept");
    EXPECT_TRUE(GetAccessLog().Entries().empty());
}

struct CallerCase {
    uint32_t caller;
    bool accepted;
};

class CallerRule : public RomwriterTest, public ::testing::WithParamInterface<CallerCase> {};

// Accepted callers finish a full validation, with its message and block count. Refused ones get
// one common code, and the message stays empty because the refusal writes none.
TEST_P(CallerRule, CheckAcceptsOnlyTheKnownTools) {
    *plugin_.callerId = GetParam().caller;
    const uint32_t result = Validate();
    if (GetParam().accepted) {
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(Message(), "Image validation sucessfully completed. ");
        EXPECT_EQ(*plugin_.blockCount, 2773u);
    } else {
        EXPECT_EQ(result, 0x80000022u);
        EXPECT_EQ(Message(), "");
    }
}

// Any low byte is accepted with 0x01 above it, as 0x01FF shows. The others are single values:
// 0x0200 and 0x0202 pass but 0x0201 does not, and 0x2101 passes but 0x2102 does not. 0x0002 shows
// that the low byte alone is not enough.
INSTANTIATE_TEST_SUITE_P(Callers, CallerRule,
                         ::testing::Values(CallerCase{0x0102, true}, CallerCase{0x0101, true},
                                           CallerCase{0x01FF, true}, CallerCase{0x2101, true},
                                           CallerCase{0x0200, true}, CallerCase{0x0202, true},
                                           CallerCase{0x0300, true}, CallerCase{0x2102, false},
                                           CallerCase{0x0201, false}, CallerCase{0x0000, false},
                                           CallerCase{0x0002, false},
                                           CallerCase{0xFFFFFFFF, false}));

TEST_F(RomwriterExports, CallerZeroMakesTheUpdateIgnoreItsFlags) {
    // 0x10 would make the plug-in write and ask for mode 4; 0x8 would skip the identity checks.
    ASSERT_EQ(Validate(), 0u);
    *plugin_.callerId = 0;
    // Validation has to run first under the accepted caller, because the check refuses caller 0.
    // Clearing the log then leaves only what the update does.
    firmware_->Chip().ClearLog();
    std::vector<uint8_t> changed = running_;
    changed[AreaOffset("FV_MAIN") + 0x10000] ^= 0xFF;
    SetRunningImage(changed);  // the capsule now differs from the flash
    EXPECT_EQ(Update(0x10 | 0x8), 0u);
    // Mode 2 instead of 4 shows that 0x10 was dropped, and the empty program log confirms it.
    EXPECT_EQ(firmware_->SecureFlash().VerifyModes().back(), 2);
    EXPECT_TRUE(Programs().empty());
    EXPECT_EQ(Message(), "Image integrity check failed.");
}

TEST_F(RomwriterExports, PreCheckTypes) {
    uint32_t out = 77;
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(2, &out), 0u);
    EXPECT_EQ(out, 1u);
    // Values on both sides of the known types 1 to 3, with a negative one. out is set to 77 again
    // for each, so the 0 must come from that very call.
    for (int32_t type : {0, 4, -1, 1000}) {
        out = 77;
        EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(type, &out), 0xFFFFFFFFu) << type;
        EXPECT_EQ(out, 0u);
    }
}

// A null capsule is reported as a format error, with the usual message. Either null pointer to
// getBiosImage gives 0x80000021, and a null result pointer fails the pre-check even for the valid
// type 2.
TEST_F(RomwriterExports, NullArgumentsGiveCodesNotCrashes) {
    EXPECT_EQ(plugin_.checkBiosImage(nullptr, 0, 0), 0x80001000u);
    EXPECT_EQ(Message(),
              "The file format is not correct. Ensure that the filename extension is .CAP.");
    EXPECT_EQ(plugin_.updateBiosFirmware(nullptr, 0, 0x10), 0x80001000u);
    uint32_t length = 0x1000000;
    std::vector<uint8_t> buffer(0x1000000);
    EXPECT_EQ(plugin_.getBiosImage(nullptr, &length), 0x80000021u);
    EXPECT_EQ(plugin_.getBiosImage(buffer.data(), nullptr), 0x80000021u);
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(2, nullptr), 0xFFFFFFFFu);
    // The early exits must not leak: no allocation is left, and no mapping beyond the secure-flash
    // buffers.
    EXPECT_EQ(Driver().LiveMappings(), kSecureFlashBuffers);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
}

const board::Guid kKvlGuid = *board::Guid::Parse("C61C31A3-CB5D-46DD-9FE5-8A82BBC72483");

// The answer is the fourth byte without bit 1: 0x07 & ~0x02 is 0x05. The second value, 0xFF, gives
// 0xFD and so shows that the other seven bits pass through.
TEST_F(RomwriterExports, PreCheckThreeClearsBitOneOfTheVariablesFourthByte) {
    platform_->Variables().SetVariable(u"KvlWrapperSetup", kKvlGuid, 7, {0x11, 0x22, 0x33, 0x07});
    uint32_t out = 77;
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(3, &out), 0u);
    EXPECT_EQ(out, 5u);
    platform_->Variables().SetVariable(u"KvlWrapperSetup", kKvlGuid, 7, {0, 0, 0, 0xFF});
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(3, &out), 0u);
    EXPECT_EQ(out, 0xFDu);
}

TEST_F(RomwriterExports, PreCheckThreeWithoutVariableInterfaceAnswersZero) {
    platform_->Variables().SetVariable(u"KvlWrapperSetup", kKvlGuid, 7, {0, 0, 0, 0x07});
    // Any one buffer of the variable interface that cannot be mapped: what the open mapped
    // before it is released.
    for (uint32_t refused :
         {board::flash_layout::kVarCommandBuffer, board::flash_layout::kVarRequestBuffer,
          board::flash_layout::kVarNameBuffer, board::flash_layout::kVarDataBuffer}) {
        SCOPED_TRACE(refused);
        Driver().SetMapFilter(
            [refused](uint64_t physical, uint64_t) { return physical != refused; });
        uint32_t out = 77;
        EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(3, &out), 0u);
        EXPECT_EQ(out, 0u);
        EXPECT_EQ(firmware_->VariableService().Requests(), 0u);
        EXPECT_EQ(Driver().LiveMappings(), 0u);
        EXPECT_EQ(Driver().LiveAllocations(), 0u);
    }
}

// The FACP copy's buffer cannot be mapped: no NQVM is found, and the plug-in's own buffers
// carry the request.
TEST_F(RomwriterExports, PreCheckThreeWithoutTheHandoffUsesItsOwnBuffers) {
    platform_->Variables().SetVariable(u"KvlWrapperSetup", kKvlGuid, 7, {0, 0, 0, 0x07});
    Driver().SetMapFilter([](uint64_t physical, uint64_t length) {
        return !(length == 0x1000 && physical >= 0x10000000 && physical < 0x10800000);
    });
    uint32_t out = 77;
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(3, &out), 0u);
    EXPECT_EQ(out, 5u);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
}

// A message is its text and terminator over the start of QUOR_message; the bytes after stay.
TEST_F(RomwriterExports, MessagesAreWrittenOverTheStartOfTheBuffer) {
    std::memset(plugin_.message, 'x', 127);
    plugin_.message[127] = 0;
    ASSERT_EQ(Validate(), 0u);
    const std::string text = "Image validation sucessfully completed. ";
    std::string expected = text + '\0' + std::string(127 - text.size() - 1, 'x') + '\0';
    EXPECT_EQ(std::string(plugin_.message, 128), expected);
}

TEST_F(RomwriterExports, PreCheckThreeWithoutTheVariableAnswersZero) {
    uint32_t out = 77;
    EXPECT_EQ(plugin_.platformSpecificUpdatePreCheck(3, &out), 0u);
    EXPECT_EQ(out, 0u);
    // The return value and out are the same as without the interface; the one request shows that
    // this time the firmware was really asked.
    EXPECT_EQ(firmware_->VariableService().Requests(), 1u);
    // The pre-check opens the variable interface for itself, so its mappings and allocations must
    // be gone when it returns.
    EXPECT_EQ(Driver().LiveMappings(), 0u);
    EXPECT_EQ(Driver().LiveAllocations(), 0u);
}

}  // namespace
}  // namespace romwriter_test

// The driver's firmware image, varsmm.efi, as the board's SMM loader sees it: an EFI
// boot-service driver (PE32+ on x86-64, PE32 on ia32) that imports nothing, can be placed anywhere, and starts in SMRAM.
#ifdef BSP_VARSMM_EFI
#include <filesystem>
#include <fstream>

#include "board/firmware/smm/smm_variables.h"
#include "board/pe/pe_file.h"
#include "board/pe/pe_format.h"
#include "board/pe/pe_loader.h"
#include "common/byte_order.h"
#include "tests/varsmm/driver_fixture.h"

namespace varsmm_test {
namespace {

using EfiImageTest = DriverTest;

pe::PeFile ReadImage() {
    std::string error;
    auto file = pe::PeFile::Read(board::SmmVariables::EfiImagePath(), &error);
    EXPECT_TRUE(file) << error;
    return std::move(*file);
}

TEST_F(EfiImageTest, HeadersAreThoseOfARelocatableBootServiceDriverWithNoImports) {
    const pe::PeFile file = ReadImage();
    EXPECT_EQ(file.Machine(), pe::HostMachine());
    // The test program has the driver's word size, so its pointer width tells which format to
    // expect.
    EXPECT_EQ(file.IsPe32Plus(), sizeof(void*) == 8);
    EXPECT_EQ(file.Subsystem(), pe::kSubsystemEfiBootServiceDriver);
    // Loading at any address needs both: relocations not marked as stripped, and a relocation
    // directory that is not empty.
    EXPECT_EQ(file.FileCharacteristics() & pe::kFileRelocsStripped, 0);
    EXPECT_NE(file.Directory(pe::kDirBaseRelocation).size, 0u);
    for (uint32_t dir : {pe::kDirImport, pe::kDirDelayImport, pe::kDirExport}) {
        EXPECT_EQ(file.Directory(dir).rva, 0u) << dir;
        EXPECT_EQ(file.Directory(dir).size, 0u) << dir;
    }
    bool entryInText = false;
    for (const pe::Section& s : file.Sections()) {
        EXPECT_FALSE((s.characteristics & pe::kSectionWrite) && (s.characteristics & pe::kSectionExecute))
            << s.name << " is writable and executable";
        if (s.name == ".text" && file.EntryPointRva() >= s.virtualAddress &&
            file.EntryPointRva() < s.virtualAddress + s.virtualSize)
            entryInText = true;
    }
    EXPECT_TRUE(entryInText);
}

TEST_F(EfiImageTest, TheBoardRunsTheImageFromSmram) {
    // Start loads EfiImagePath directly, so the board's own choice of driver is checked separately
    // here.
    EXPECT_EQ(board::SmmVariables::DriverPath(), board::SmmVariables::EfiImagePath());
    ASSERT_EQ(Start(), EFI_SUCCESS);
    // The protocol is the driver's own data, so it lies in the loaded image, in SMRAM.
    ASSERT_NE(Variables(), nullptr);
    EXPECT_TRUE(Env().GetSmram().Contains(Variables(), sizeof *Variables()));
    ASSERT_EQ(Set("FromEfi", kVendor, kNvBsRt, {1, 2}), EFI_SUCCESS);
    Bytes data;
    EXPECT_EQ(Get("FromEfi", kVendor, &data), EFI_SUCCESS);
    EXPECT_EQ(data, (Bytes{1, 2}));
}

TEST_F(EfiImageTest, AnImageTheLoaderRefusesEndsTheDispatchWithItsReason) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "efi_image_test";
    std::filesystem::create_directories(dir);
    struct Case {
        const char* what;
        uint16_t subsystem;
        bool truncate;
        const char* reason;
    } cases[] = {
        {"an EFI application", pe::kSubsystemEfiApplication, false, "not an EFI driver"},
        {"a Windows program", pe::kSubsystemWindowsCui, false, "not an EFI driver"},
        {"a truncated driver", pe::kSubsystemEfiBootServiceDriver, true, "past the end of the file"},
    };
    for (const Case& c : cases) {
        // Each case patches a fresh copy, so no change carries over to the next.
        Bytes bytes = ReadImage().Bytes();
        // The DOS header stores the file offset of the PE signature. Skipping its 4 bytes and the
        // COFF header reaches the optional header: a signature at 0x80 with a 20-byte COFF header
        // gives 0x98.
        const uint32_t opt = hw::LoadLe32(bytes.data() + pe::kDosNewHeaderOffset) + 4 + pe::kCoffHeaderSize;
        // For the truncated case this writes the value the image already has, so the cut is the
        // only difference.
        hw::StoreLe16(bytes.data() + opt + pe::kOptSubsystem, c.subsystem);
        if (c.truncate) bytes.resize(bytes.size() / 2);
        const std::string path = (dir / "varsmm.efi").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the loader opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        std::string error;
        // A new environment per case keeps the checks below from seeing anything left by the case
        // before.
        EXPECT_EQ(Prepare().DispatchImage(path, {}, &error), EFI_LOAD_ERROR) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(Variables(), nullptr) << c.what;
        // A refused image must also give back any SMRAM taken while loading it.
        EXPECT_EQ(Env().GetSmram().LiveAllocations(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace varsmm_test
#endif

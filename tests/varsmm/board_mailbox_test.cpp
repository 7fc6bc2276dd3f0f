// The board's variable mailbox (SMI 0x90) served by the variable driver: what an item writes
// lands as an NVAR record in the board's flash, and survives in the board state directory.
#include <cstring>
#include <filesystem>
#include <string>

#include "board/firmware/acpi/acpi_layout.h"
#include "board/firmware/flash_smi/flash_firmware.h"
#include "board/firmware/platform_firmware.h"
#include "board/firmware/smm/smm_variables.h"
#include "board/profile/board.h"
#include "tests/support/board_fixture.h"
#include "varsmm/store/nvar_record.h"
#include "varsmm/store/store_access.h"
#include "varsmm/store/store_header.h"
#include "varsmm/store/store_walk.h"

namespace varsmm_test {
namespace {

constexpr EFI_GUID kSetupEfi = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

constexpr EFI_GUID kDefaultsEfi = {
    0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};

// The data of a variable in a store, or nothing.
std::vector<uint8_t> StoreVariable(varsmm::NVRAM_STORE& s, const char16_t* name,
                                   const EFI_GUID& guid) {
    UINT8* head = varsmm::FindInStore(s, name, guid);
    const UINT8* data = nullptr;
    UINTN size = 0;
    if (head == nullptr || !varsmm::RecordData(varsmm::ChainLast(s, head), &data, &size)) return {};
    return std::vector<uint8_t>(data, data + size);
}

// What a later boot finds in the flash image: the variable in the current of the two areas
// (fromDefaults false), or else its default in the StdDefaults container (true).
std::vector<uint8_t> FlashVariable(board::Board& b, const char16_t* name, bool fromDefaults = false,
                                   const EFI_GUID& guid = kSetupEfi) {
    board::FlashChip& chip = board::FlashFirmware::Of(b)->Chip();
    uint8_t* main = chip.GetBytes() + 0x500000;
    uint8_t* backup = chip.GetBytes() + 0x530000;
    int pick =
        varsmm::SelectArea(varsmm::StoreState(main, 0x30000), varsmm::StoreState(backup, 0x30000));
    if (pick < 0) return {};
    varsmm::NVRAM_STORE s{};
    s.Image = pick == 0 ? main : backup;
    s.Size = 0x30000;
    s.DataOffset = static_cast<UINT32>(varsmm::HeaderDataOffset(s.Image, 0x30000));
    varsmm::OpenStore(s);
    if (!fromDefaults) return StoreVariable(s, name, guid);
    std::vector<uint8_t> container = StoreVariable(s, u"StdDefaults", kDefaultsEfi);
    varsmm::NVRAM_STORE d{};
    d.Image = container.data();
    d.Size = container.size();
    varsmm::OpenStore(d);
    return StoreVariable(d, name, guid);
}

uint32_t Mailbox(board::Board& b, uint32_t command, uint32_t offset, uint32_t size, uint32_t value,
                 const std::u16string& name) {
    std::vector<uint8_t> record(272, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(record.data() + at, &v, 4); };
    put(0, offset);
    put(4, size);
    put(8, value);
    put(12, command);
    std::memcpy(record.data() + 16, &kSetupEfi, 16);
    std::memcpy(record.data() + 32, name.data(), name.size() * 2);
    b.GetMachine().Memory().Write(board::acpi::kMailboxAddress, record.data(), record.size());
    b.GetMachine().PortOut(board::acpi::kSmiCommandPort, 0x90, 1);
    return b.GetMachine().Memory().Read32(board::acpi::kMailboxAddress + 8);
}

class BoardMailboxTest : public bsp_test::BoardTest {};

TEST_F(BoardMailboxTest, MailboxWritesLandInTheFlashStore) {
    board::SmmVariables* smm = board::SmmVariables::Of(GetBoard());
    ASSERT_NE(smm, nullptr);
    // The driver starts with the first request and takes the setup defaults from the
    // firmware volume's defaults file into the StdDefaults container in flash.
    EXPECT_EQ(Mailbox(GetBoard(), 0x80000006, 0x50, 1, 0, u"Setup"), 1u);
    ASSERT_TRUE(smm->Running()) << smm->Error();
    EXPECT_TRUE(FlashVariable(GetBoard(), u"Setup").empty());
    std::vector<uint8_t> setup = FlashVariable(GetBoard(), u"Setup", true);
    ASSERT_EQ(setup.size(), 0x1000u);
    EXPECT_EQ(setup[0x50], 1);
    constexpr EFI_GUID kCpuSetup = {
        0xB08F97FF, 0xE6E8, 0x4193, {0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32}};
    EXPECT_EQ(FlashVariable(GetBoard(), u"CpuSetup", true, kCpuSetup).size(), 0x800u);

    Mailbox(GetBoard(), 0x80000007, 0x20, 2, 0xA55A, u"Setup");
    EXPECT_EQ(Mailbox(GetBoard(), 0x80000006, 0x20, 2, 0, u"Setup"), 0xA55Au);
    std::vector<uint8_t> after = FlashVariable(GetBoard(), u"Setup");
    ASSERT_EQ(after.size(), setup.size());
    EXPECT_EQ(after[0x20], 0x5A);
    EXPECT_EQ(after[0x21], 0xA5);
    after[0x20] = setup[0x20];
    after[0x21] = setup[0x21];
    EXPECT_EQ(after, setup);  // the default with the two bytes changed
    EXPECT_EQ(FlashVariable(GetBoard(), u"Setup", true), setup);  // the default itself stays
    // The watchdog bracket ran on the board's Super I/O and left it stopped.
    bool touched = false;
    for (const board::Access& a : GetAccessLog().Only(board::AccessKind::kPortWrite)) {
        touched = touched || a.address == 0x2E;
    }
    EXPECT_TRUE(touched);
}

TEST(BoardMailboxState, TheFlashCarriesTheVariablesToTheNextBoard) {
    bsp_test::TempDir dir;
    std::string error;
    {
        auto b = board::Board::Open(dir.Path(), error);
        ASSERT_TRUE(b) << error;
        b->Install();
        Mailbox(*b, 0x80000007, 0x10, 1, 0x77, u"Setup");
        ASSERT_TRUE(b->Save(error)) << error;
    }
    // The flash is the only copy of the variables: none is written beside it.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "firmware-variables.bin"));
    auto b = board::Board::Open(dir.Path(), error);
    ASSERT_TRUE(b) << error;
    b->Install();
    EXPECT_EQ(FlashVariable(*b, u"Setup").at(0x10), 0x77);
    EXPECT_EQ(Mailbox(*b, 0x80000006, 0x10, 1, 0, u"Setup"), 0x77u);
}

TEST(BoardMailboxDriver, ADriverThatCannotStartIsAnErrorNotAFallback) {
    const std::string bin = std::filesystem::path(board::SmmVariables::DriverPath()).parent_path();
    struct Case {
        std::string image;
        std::string reason;
    };
    const Case cases[] = {
        {bin + "/no-such-driver.so", "the variable driver " + bin + "/no-such-driver.so was not found"},
        {bin + "/libhwax.so", "VarsmmDriverEntry"},  // an image without the driver's entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        board::Board b;
        b.Install();
        board::SmmVariables::Of(b)->SetDriverPath(c.image);
        EXPECT_EQ(board::SmmVariables::StartFailure(b), "") << "nothing asked for a variable yet";
        EXPECT_EQ(Mailbox(b, 0x80000006, 0x10, 1, 0, u"Setup"), 0u);
        Mailbox(b, 0x80000007, 0x10, 1, 0x22, u"Setup");
        const auto& requests = board::PlatformFirmware::Of(b)->Mailbox().Requests();
        ASSERT_EQ(requests.size(), 2u);
        for (const auto& r : requests) {
            EXPECT_EQ(r.outcome, board::VariableMailboxHandler::Outcome::kReadFailed);
            EXPECT_EQ(r.status, board::efi::kNotReady);
        }
        const std::string failure = board::SmmVariables::StartFailure(b);
        EXPECT_EQ(failure.rfind("the board's variable driver cannot start: ", 0), 0u) << failure;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    }
}

TEST(BoardMailboxTwoBoards, OnlyOneBoardOfAProcessRunsTheDriver) {
    board::Board first;
    first.Install();
    Mailbox(first, 0x80000007, 0x10, 1, 0x11, u"Setup");
    ASSERT_TRUE(board::SmmVariables::Of(first)->Running());
    board::Board second;
    second.Install();
    Mailbox(second, 0x80000007, 0x10, 1, 0x22, u"Setup");
    // The second board has no variables to serve, and says so: nothing stands in quietly.
    EXPECT_FALSE(board::SmmVariables::Of(second)->Running());
    EXPECT_EQ(board::PlatformFirmware::Of(second)->Mailbox().Requests().back().status,
              board::efi::kNotReady);
    EXPECT_NE(board::SmmVariables::StartFailure(second).find("another board of this process"),
              std::string::npos);
    EXPECT_EQ(board::SmmVariables::StartFailure(first), "");
    first.Install();
    EXPECT_EQ(Mailbox(first, 0x80000006, 0x10, 1, 0, u"Setup"), 0x11u);
}

}  // namespace
}  // namespace varsmm_test

// Pieces of the plug-in's firmware interface driven in-process through its static core (the
// same sources as the image): variable service limits and status mapping, the function-block
// checksum.
#include "romwriter/smi_flash.h"
#include "romwriter/variable_service.h"
#include "romwriter_fixture.h"
#include "support/in_memory_variables.h"

namespace romwriter_test {
namespace {

using romwriter::VarChar;

// Opens the variable interface before each test and closes it afterwards. The tests call the
// plug-in's functions on one side and look into the board's store through platform_ on the other.
class VariableServiceCore : public bsp_test::BoardTest {
  protected:
    // If the open fails, the assertion skips the test body, but TearDown still runs and closes the
    // interface.
    void SetUp() override {
        platform_ = board::PlatformFirmware::Of(GetBoard());
        ASSERT_TRUE(romwriter::OpenVariableInterface());
    }
    void TearDown() override { romwriter::CloseVariableInterface(); }
    board::PlatformFirmware* platform_ = nullptr;
    const board::Guid guid_ = *board::Guid::Parse("11111111-2222-3333-4444-555555555555");
};

// A name of 600 characters is stored under its first 255. The call still reports success, so a
// caller is not told that the name was cut.
TEST_F(VariableServiceCore, LongNamesAreCutToTheNameBuffer) {
    std::vector<VarChar> name(600, 'N');
    name.push_back(0);
    const uint8_t value = 9;
    EXPECT_EQ(romwriter::SetVariable(name.data(), guid_.bytes.data(), 7, 1, &value), 0u);
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(
        platform_->Variables().GetVariable(std::u16string(255, u'N'), guid_, &attributes, &data), 0u);
    EXPECT_EQ(data, std::vector<uint8_t>{9});
}

TEST_F(VariableServiceCore, LargeSetSendsItsSizeButCopiesTheLimit) {
    bsp_test::InMemoryVariablesOnBoard anySize(GetBoard());  // the driver's store has a limit
    std::vector<VarChar> name = {'B', 'i', 'g', 0};
    std::vector<uint8_t> value(0x20000, 0xAB);
    EXPECT_EQ(romwriter::SetVariable(name.data(), guid_.bytes.data(), 7, 0x20000, value.data()), 0u);
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(platform_->Variables().GetVariable(u"Big", guid_, &attributes, &data), 0u);
    ASSERT_EQ(data.size(), 0x20000u);
    // Only the first 0x1A000 bytes come from the caller. The stored variable has the full 0x20000,
    // and its last 0x6000 bytes do not hold the caller's 0xAB.
    EXPECT_EQ(std::count(data.begin(), data.end(), 0xAB), 0x1A000);
}

TEST_F(VariableServiceCore, GetAnswersSizeAttributesAndStatus) {
    std::vector<VarChar> name = {'V', 0};
    platform_->Variables().SetVariable(u"V", guid_, 3, {1, 2, 3, 4, 5});
    uint8_t out[8] = {};
    // size is read and written: it goes in as the room in out and comes back as the length of the
    // variable.
    uint32_t attributes = 0, size = sizeof out;
    EXPECT_EQ(romwriter::GetVariable(name.data(), guid_.bytes.data(), &attributes, &size, out), 0u);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(attributes, 3u);
    EXPECT_EQ(out[4], 5);
    // Two bytes are too few for five. The status is the UEFI buffer-too-small error, and size
    // returns the 5 that a retry needs.
    size = 2;
    EXPECT_EQ(romwriter::GetVariable(name.data(), guid_.bytes.data(), &attributes, &size, out),
              0x8000000000000005ull);
    EXPECT_EQ(size, 5u);
    std::vector<VarChar> missing = {'W', 0};
    EXPECT_EQ(romwriter::GetVariable(missing.data(), guid_.bytes.data(), &attributes, &size, out),
              0x800000000000000Eull);
    // A size beyond the firmware's data buffer is asked as the buffer's size.
    std::vector<uint8_t> large(0x30000);
    size = 0x30000;
    EXPECT_EQ(
        romwriter::GetVariable(missing.data(), guid_.bytes.data(), &attributes, &size, large.data()),
        0x800000000000000Eull);
    // The reduced size is written back to the caller even though the variable was not found.
    EXPECT_EQ(size, 0x20000u);
    EXPECT_EQ(romwriter::GetVariable(nullptr, guid_.bytes.data(), &attributes, &size, out),
              0x8000000000000002ull);
    // A firmware that never takes the command.
    board::FlashFirmware::Of(GetBoard())->VariableService().SetAnswering(false);
    // All ones is kept for a firmware that does not respond, apart from the statuses it can report
    // itself.
    EXPECT_EQ(romwriter::GetVariable(name.data(), guid_.bytes.data(), &attributes, &size, out),
              0xFFFFFFFFFFFFFFFFull);
}

// The result is not just the low bits of the byte: 0x85 becomes 5, but 0x86 becomes 3. Bytes
// without an entry of their own, such as 0x80 and 0x01, give 21.
TEST(VariableStatus, FirmwareStatusBytesMapToUefiStatus) {
    const std::pair<uint8_t, uint64_t> table[] = {{0x82, 2},  {0x85, 5},  {0x86, 3}, {0x87, 7},
                                                  {0x8E, 14}, {0x80, 21}, {0x01, 21}};
    // The byte is converted to int because a uint8_t would be printed as a character.
    for (const auto& [byte, n] : table)
        EXPECT_EQ(romwriter::VariableErrorStatus(byte), 0x8000000000000000ull | n) << int(byte);
}

TEST(FunctionBlock, ChecksumIsTheComplementOfTheWordSum) {
    const uint8_t one[4] = {1, 0, 0, 0};
    EXPECT_EQ(romwriter::FunctionBlockChecksum(one, 4), 0xFFFFFFFEu);
    const uint8_t words[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0};  // wraps to 1
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, and the complement of 1 is 0xFFFFFFFE, the same as for
    // the single word above.
    EXPECT_EQ(romwriter::FunctionBlockChecksum(words, 8), 0xFFFFFFFEu);
    // Three bytes hold no complete word, so the sum is 0 and its complement is all ones.
    EXPECT_EQ(romwriter::FunctionBlockChecksum(words, 3), 0xFFFFFFFFu);  // no whole word
}

}  // namespace
}  // namespace romwriter_test

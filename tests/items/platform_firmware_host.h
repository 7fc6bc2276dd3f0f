#pragma once
// Item tests that reach the firmware: the board's ACPI platform, the variable store behind the
// mailbox, and the mailbox requests the firmware saw.
#include <ostream>
#include <string>
#include <vector>

#include "board/firmware/platform_firmware.h"
#include "board/firmware/setup_variables.h"
#include "item_test_host.h"

// Ways the mailbox becomes unusable.
enum class MailboxBreakage { kNoRsdp, kNoRamb, kNoSmiPort, kBufferUnmappable };
inline void PrintTo(MailboxBreakage b, std::ostream* os) {
    static const char* const kNames[] = {"NoRsdp", "NoRamb", "NoSmiPort", "BufferUnmappable"};
    *os << kNames[static_cast<int>(b)];
}

class FirmwareItemTest : public ItemTestHost {
  protected:
    board::PlatformFirmware& Fw() { return *board::PlatformFirmware::Of(GetBoard()); }
    const std::vector<board::VariableMailboxHandler::Request>& MailboxRequests() {
        return Fw().Mailbox().Requests();
    }
    // A variable's data as the firmware keeps it, through its variable interface (whichever
    // store serves the mailbox).
    std::vector<uint8_t> GetVariable(const std::u16string& name,
                                  const char* guid = board::kSetupGuidText) {
        std::vector<uint8_t> data;
        EXPECT_EQ(Fw().Variables().GetVariable(name, *board::Guid::Parse(guid), nullptr, &data),
                  board::efi::kSuccess);
        return data;
    }
    // Changes one byte of a variable the firmware holds, keeping its attributes.
    void SetVariableByte(const std::u16string& name, uint32_t offset, uint8_t value,
                         const char* guid = board::kSetupGuidText) {
        const board::Guid g = *board::Guid::Parse(guid);
        uint32_t attributes = 0;
        std::vector<uint8_t> data;
        ASSERT_EQ(Fw().Variables().GetVariable(name, g, &attributes, &data), board::efi::kSuccess);
        ASSERT_LT(offset, data.size());
        data[offset] = value;
        ASSERT_EQ(Fw().Variables().SetVariable(name, g, attributes, data), board::efi::kSuccess);
    }

    using Breakage = MailboxBreakage;
    void BreakMailbox(Breakage how) {
        board::acpi::AcpiTables& t = Fw().Acpi();
        switch (how) {
            case Breakage::kNoRsdp:
                t.PlaceRsdp(std::nullopt);
                break;
            case Breakage::kNoRamb:
                t.SetDsdtAml(board::acpi::AmlNameDword("NQFL", 0x7AE61000));
                break;
            case Breakage::kNoSmiPort:
                t.SetFacpField(board::acpi::kFacpSmiCmd, 0);
                break;
            case Breakage::kBufferUnmappable:
                Driver().SetMapFilter([](uint64_t physical, uint64_t) {
                    return physical != board::acpi::kMailboxAddress;
                });
                break;
        }
        t.Publish();
    }
    void RepairMailbox() {
        Driver().SetMapFilter(nullptr);
        Fw().Acpi().Reset();
    }
};

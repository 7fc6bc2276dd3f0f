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
enum class MailboxBreakage { NoRsdp, NoRamb, NoSmiPort, BufferUnmappable };
inline void PrintTo(MailboxBreakage b, std::ostream* os) {
    static const char* const kNames[] = {"NoRsdp", "NoRamb", "NoSmiPort", "BufferUnmappable"};
    *os << kNames[static_cast<int>(b)];
}

class FirmwareItemTest : public ItemTestHost {
  protected:
    board::PlatformFirmware& fw() { return *board::PlatformFirmware::of(board()); }
    const std::vector<board::VariableMailboxHandler::Request>& mailboxRequests() {
        return fw().mailbox().requests();
    }
    // A variable's data as the firmware keeps it, through its variable interface (whichever
    // store serves the mailbox).
    std::vector<uint8_t> variable(const std::u16string& name,
                                  const char* guid = board::kSetupGuidText) {
        std::vector<uint8_t> data;
        EXPECT_EQ(fw().variables().getVariable(name, *board::Guid::parse(guid), nullptr, &data),
                  board::efi::kSuccess);
        return data;
    }
    // Changes one byte of a variable the firmware holds, keeping its attributes.
    void setVariableByte(const std::u16string& name, uint32_t offset, uint8_t value,
                         const char* guid = board::kSetupGuidText) {
        const board::Guid g = *board::Guid::parse(guid);
        uint32_t attributes = 0;
        std::vector<uint8_t> data;
        ASSERT_EQ(fw().variables().getVariable(name, g, &attributes, &data), board::efi::kSuccess);
        ASSERT_LT(offset, data.size());
        data[offset] = value;
        ASSERT_EQ(fw().variables().setVariable(name, g, attributes, data), board::efi::kSuccess);
    }

    using Breakage = MailboxBreakage;
    void breakMailbox(Breakage how) {
        board::acpi::AcpiTables& t = fw().acpi();
        switch (how) {
            case Breakage::NoRsdp:
                t.placeRsdp(std::nullopt);
                break;
            case Breakage::NoRamb:
                t.setDsdtAml(board::acpi::amlNameDword("NQFL", 0x7AE61000));
                break;
            case Breakage::NoSmiPort:
                t.setFacpField(board::acpi::kFacpSmiCmd, 0);
                break;
            case Breakage::BufferUnmappable:
                driver().setMapFilter([](uint64_t physical, uint64_t) {
                    return physical != board::acpi::kMailboxAddress;
                });
                break;
        }
        t.publish();
    }
    void repairMailbox() {
        driver().setMapFilter(nullptr);
        fw().acpi().reset();
    }
};

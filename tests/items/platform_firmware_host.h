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
    // These tests look into the interim store's bytes, so the mailbox is served from it rather
    // than from the SMM variable driver (whose own tests cover the mailbox path).
    FirmwareItemTest() { fw().setVariableServices(nullptr); }
    board::PlatformFirmware& fw() { return *board::PlatformFirmware::of(board()); }
    const std::vector<board::VariableMailboxHandler::Request>& mailboxRequests() {
        return fw().mailbox().requests();
    }
    // The bytes of a seeded variable in the interim store, changeable in place.
    std::vector<uint8_t>& variable(const std::u16string& name,
                                   const char* guid = board::kSetupGuidText) {
        return const_cast<std::vector<uint8_t>&>(
            *fw().interimStore().data(name, *board::Guid::parse(guid)));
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

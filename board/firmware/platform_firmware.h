#pragma once
// The board's ACPI platform and the firmware behind it: the ACPI tables, the PM1a event
// block, CMOS, the software SMI dispatcher with the variable mailbox handler, the variable
// interface, and firmware as the other party of the global lock. Every board gets one under
// the name kPartName; CMOS persists in the board state directory, the variables in the flash.
// Until the variable driver (or a test's double) is plugged in, every variable request
// answers EFI_NOT_READY: nothing serves variables quietly in the driver's place.
#include <memory>

#include "board/devices/cmos.h"
#include "board/devices/pm1a_event_block.h"
#include "board/firmware/acpi/acpi_tables.h"
#include "board/firmware/global_lock_party.h"
#include "board/firmware/smi_dispatcher.h"
#include "board/firmware/variable_mailbox_handler.h"
#include "board/firmware/variable_services.h"
#include "board/profile/board.h"

namespace board {

// What answers while nothing serves the variables.
class UnservedVariables : public VariableServices {
  public:
    uint64_t GetVariable(const std::u16string&, const Guid&, uint32_t*,
                         std::vector<uint8_t>*) override {
        return efi::kNotReady;
    }
    uint64_t SetVariable(const std::u16string&, const Guid&, uint32_t,
                         const std::vector<uint8_t>&) override {
        return efi::kNotReady;
    }
};

class PlatformFirmware : public BoardPart {
  public:
    static constexpr const char* kPartName = "platform-firmware";

    explicit PlatformFirmware(Board& board);
    ~PlatformFirmware() override;

    // The part of a board (null for a board built without it). Out of line, so that code built
    // without RTTI (the item tests) can use it.
    static PlatformFirmware* Of(Board& board);

    acpi::AcpiTables& Acpi() { return acpi_; }
    Pm1aEventBlock& Pm1a() { return pm1a_; }
    Cmos& GetCmos() { return cmos_; }
    SmiDispatcher& Smi() { return smi_; }
    VariableMailboxHandler& Mailbox() { return mailbox_; }
    GlobalLockParty& LockParty() { return lockParty_; }

    // The variable interface the mailbox and the variable service SMI use. Null unplugs.
    VariableServices& Variables() { return *mailbox_.Services(); }
    void SetVariableServices(VariableServices* services) {
        mailbox_.SetServices(services ? services : &unserved_);
    }

  private:
    Machine& machine_;
    acpi::AcpiTables acpi_;
    Pm1aEventBlock pm1a_;
    Cmos cmos_;
    SmiDispatcher smi_;
    UnservedVariables unserved_;
    VariableMailboxHandler mailbox_;
    GlobalLockParty lockParty_;
};

}  // namespace board

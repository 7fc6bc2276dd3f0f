#pragma once
// What the board's boot manager leaves for the operating system in the variable store, as
// real firmware does:
// - load options Boot0000 "UEFI OS" (the removable-media loader \EFI\BOOT\BOOTX64.EFI on the
//   EFI system partition of the first disk, short-form hard-drive path) and Boot0001 "Enter
//   Setup" (the firmware's setup application in its firmware volume: hidden, an application),
//   BootOrder 0000,0001, Timeout, and the console paths ConIn (a USB keyboard), ConOut and
//   ErrOut (the integrated graphics' display), all non-volatile;
// - BootCurrent, volatile, at every boot: the option BootNext names (BootNext is used up), else
//   the first active option of BootOrder.
// The load options are made when the NVRAM has no BootOrder (a new board, or every option
// deleted: the firmware finds its disk again), the other variables whenever one is missing.
#include <cstdint>
#include <string>
#include <vector>

#include "uefi/variable_protocols.h"

namespace board {

// The first disk's EFI system partition: GPT partition 1, from LBA 2048, 512 MiB.
inline constexpr uint32_t kEspPartitionNumber = 1;
inline constexpr uint64_t kEspStartLba = 0x800;
inline constexpr uint64_t kEspSizeLbas = 0x100000;
// Unique partition GUID 6E3A1C52-9B47-4D08-8F2E-5A1D3C7B9E04 in memory order.
extern const uint8_t kEspPartitionGuid[16];
inline constexpr const char16_t* kRemovableLoaderPath = u"\\EFI\\BOOT\\BOOTX64.EFI";

// A device path of nodes, ended when Take() is called.
class DevicePathBuilder {
  public:
    DevicePathBuilder& PciRoot(uint32_t uid);
    DevicePathBuilder& Pci(uint8_t device, uint8_t function);
    DevicePathBuilder& AcpiAdr(uint32_t adr);
    DevicePathBuilder& UsbClass(uint16_t vendor, uint16_t product, uint8_t deviceClass,
                                uint8_t subClass, uint8_t protocol);
    DevicePathBuilder& HardDrive(uint32_t partition, uint64_t startLba, uint64_t sizeLbas,
                                 const uint8_t (&gptGuid)[16]);
    DevicePathBuilder& FilePath(const std::u16string& path);
    DevicePathBuilder& FirmwareVolume(const EFI_GUID& volume);
    DevicePathBuilder& FirmwareFile(const EFI_GUID& file);
    std::vector<uint8_t> Take();  // appends the end node

  private:
    void Node(uint8_t type, uint8_t subType, const std::vector<uint8_t>& data);
    std::vector<uint8_t> bytes_;
};

// The bytes of an EFI_LOAD_OPTION.
std::vector<uint8_t> LoadOption(uint32_t attributes, const std::u16string& description,
                                const std::vector<uint8_t>& devicePath,
                                const std::vector<uint8_t>& optionalData = {});

// Writes the boot manager's non-volatile variables that are missing (see above).
void SeedBootManagerVariables(const SMM_VARIABLE_PROTOCOL& variables);
// Publishes BootCurrent for this boot.
void PublishBootCurrent(const SMM_VARIABLE_PROTOCOL& variables);

}  // namespace board

#include "board/firmware/smm/boot_manager.h"

#include <cstdio>
#include <cstring>

#include "board/firmware/smm/secure_boot_platform.h"
#include "board/machine/byte_codec.h"
#include "uefi/device_path.h"

namespace board {

const uint8_t kEspPartitionGuid[16] = {0x52, 0x1C, 0x3A, 0x6E, 0x47, 0x9B, 0x08, 0x4D,
                                       0x8F, 0x2E, 0x5A, 0x1D, 0x3C, 0x7B, 0x9E, 0x04};

namespace {

constexpr UINT32 kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kBsRt = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The firmware volume that holds the setup application, and the application's file.
// {8C3F5B21-6D4E-4A97-B0C8-1E2F3A4B5C6D}
constexpr EFI_GUID kSetupVolumeGuid = {
    0x8C3F5B21, 0x6D4E, 0x4A97, {0xB0, 0xC8, 0x1E, 0x2F, 0x3A, 0x4B, 0x5C, 0x6D}};
// {D1E2F3A4-B5C6-4D7E-8F90-A1B2C3D4E5F6}
constexpr EFI_GUID kSetupApplicationGuid = {
    0xD1E2F3A4, 0xB5C6, 0x4D7E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};

constexpr uint32_t kGraphicsDisplayAdr = 0x80010100;  // the internal display of device 0:2.0
constexpr uint8_t kGraphicsDevice = 0x02, kUsbDevice = 0x14;
constexpr uint16_t kTimeoutSeconds = 1;

struct BootOption {
    uint16_t number;
    uint32_t attributes;
    const char16_t* description;
    std::vector<uint8_t> (*path)();
};

std::vector<uint8_t> RemovableLoaderPath() {
    return DevicePathBuilder()
        .HardDrive(kEspPartitionNumber, kEspStartLba, kEspSizeLbas, kEspPartitionGuid)
        .FilePath(kRemovableLoaderPath)
        .Take();
}

std::vector<uint8_t> SetupApplicationPath() {
    return DevicePathBuilder()
        .FirmwareVolume(kSetupVolumeGuid)
        .FirmwareFile(kSetupApplicationGuid)
        .Take();
}

std::vector<uint8_t> DisplayPath() {
    return DevicePathBuilder()
        .PciRoot(0)
        .Pci(kGraphicsDevice, 0)
        .AcpiAdr(kGraphicsDisplayAdr)
        .Take();
}

std::vector<uint8_t> KeyboardPath() {
    // Any USB keyboard with the boot protocol.
    return DevicePathBuilder()
        .PciRoot(0)
        .Pci(kUsbDevice, 0)
        .UsbClass(0xFFFF, 0xFFFF, 3, 1, 1)
        .Take();
}

const BootOption kBootOptions[] = {
    {0x0000, LOAD_OPTION_ACTIVE, u"UEFI OS", &RemovableLoaderPath},
    {0x0001, LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN | LOAD_OPTION_CATEGORY_APP, u"Enter Setup",
     &SetupApplicationPath},
};

std::u16string OptionName(uint16_t number) {
    char text[9];
    std::snprintf(text, sizeof text, "Boot%04X", number);
    return std::u16string(text, text + 8);
}

bool Read(const SMM_VARIABLE_PROTOCOL& v, const std::u16string& name, std::vector<uint8_t>* data) {
    UINTN size = 0;
    UINT32 attributes = 0;
    if (v.SmmGetVariable(name.c_str(), &kGlobalVariableGuid, &attributes, &size, nullptr) !=
        EFI_BUFFER_TOO_SMALL) {
        return false;
    }
    data->resize(size);
    return v.SmmGetVariable(name.c_str(), &kGlobalVariableGuid, &attributes, &size, data->data()) ==
           EFI_SUCCESS;
}

void Write(const SMM_VARIABLE_PROTOCOL& v, const std::u16string& name, UINT32 attributes,
           const std::vector<uint8_t>& data) {
    v.SmmSetVariable(name.c_str(), &kGlobalVariableGuid, attributes, data.size(), data.data());
}

void WriteWhenMissing(const SMM_VARIABLE_PROTOCOL& v, const std::u16string& name,
                      const std::vector<uint8_t>& data) {
    std::vector<uint8_t> current;
    if (!Read(v, name, &current)) Write(v, name, kNvBsRt, data);
}

std::vector<uint8_t> Le16(uint16_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

constexpr uint32_t kCategoryMask = 0x00001F00;

// BootNext may name any active option; BootOrder's walk skips applications.
bool Bootable(const SMM_VARIABLE_PROTOCOL& v, uint16_t number, bool fromBootOrder) {
    std::vector<uint8_t> option;
    if (!Read(v, OptionName(number), &option) || option.size() < 6) return false;
    const uint32_t attributes = LoadLe32(option, 0);
    return (attributes & LOAD_OPTION_ACTIVE) != 0 &&
           (!fromBootOrder || (attributes & kCategoryMask) == 0);
}

}  // namespace

void DevicePathBuilder::Node(uint8_t type, uint8_t subType, const std::vector<uint8_t>& data) {
    const size_t length = EFI_DEVICE_PATH_HEADER_SIZE + data.size();
    bytes_.push_back(type);
    bytes_.push_back(subType);
    bytes_.push_back(static_cast<uint8_t>(length));
    bytes_.push_back(static_cast<uint8_t>(length >> 8));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

DevicePathBuilder& DevicePathBuilder::PciRoot(uint32_t uid) {
    ByteWriter w;
    w.U32(EISA_PNP_ID_PCI_ROOT);
    w.U32(uid);
    Node(ACPI_DEVICE_PATH, ACPI_DP, w.Take());
    return *this;
}

DevicePathBuilder& DevicePathBuilder::Pci(uint8_t device, uint8_t function) {
    Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {function, device});
    return *this;
}

DevicePathBuilder& DevicePathBuilder::AcpiAdr(uint32_t adr) {
    ByteWriter w;
    w.U32(adr);
    Node(ACPI_DEVICE_PATH, ACPI_ADR_DP, w.Take());
    return *this;
}

DevicePathBuilder& DevicePathBuilder::UsbClass(uint16_t vendor, uint16_t product,
                                               uint8_t deviceClass, uint8_t subClass,
                                               uint8_t protocol) {
    ByteWriter w;
    w.U16(vendor);
    w.U16(product);
    w.U8(deviceClass);
    w.U8(subClass);
    w.U8(protocol);
    Node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, w.Take());
    return *this;
}

DevicePathBuilder& DevicePathBuilder::HardDrive(uint32_t partition, uint64_t startLba,
                                                uint64_t sizeLbas, const uint8_t (&gptGuid)[16]) {
    ByteWriter w;
    w.U32(partition);
    w.U64(startLba);
    w.U64(sizeLbas);
    w.GetBytes(gptGuid, sizeof gptGuid);
    w.U8(MBR_TYPE_EFI_PARTITION_TABLE_HEADER);
    w.U8(SIGNATURE_TYPE_GUID);
    Node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, w.Take());
    return *this;
}

DevicePathBuilder& DevicePathBuilder::FilePath(const std::u16string& path) {
    ByteWriter w;
    for (char16_t c : path) w.U16(c);
    w.U16(0);
    Node(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, w.Take());
    return *this;
}

DevicePathBuilder& DevicePathBuilder::FirmwareVolume(const EFI_GUID& volume) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&volume);
    Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, {bytes, bytes + sizeof volume});
    return *this;
}

DevicePathBuilder& DevicePathBuilder::FirmwareFile(const EFI_GUID& file) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&file);
    Node(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {bytes, bytes + sizeof file});
    return *this;
}

std::vector<uint8_t> DevicePathBuilder::Take() {
    Node(END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {});
    return std::move(bytes_);
}

std::vector<uint8_t> LoadOption(uint32_t attributes, const std::u16string& description,
                                const std::vector<uint8_t>& devicePath,
                                const std::vector<uint8_t>& optionalData) {
    ByteWriter w;
    w.U32(attributes);
    w.U16(static_cast<uint16_t>(devicePath.size()));
    for (char16_t c : description) w.U16(c);
    w.U16(0);
    w.GetBytes(devicePath.data(), devicePath.size());
    w.GetBytes(optionalData.data(), optionalData.size());
    return w.Take();
}

void SeedBootManagerVariables(const SMM_VARIABLE_PROTOCOL& v) {
    std::vector<uint8_t> order;
    if (!Read(v, u"BootOrder", &order)) {
        for (const BootOption& o : kBootOptions) {
            WriteWhenMissing(v, OptionName(o.number),
                             LoadOption(o.attributes, o.description, o.path()));
            const std::vector<uint8_t> number = Le16(o.number);
            order.insert(order.end(), number.begin(), number.end());
        }
        Write(v, u"BootOrder", kNvBsRt, order);
    }
    WriteWhenMissing(v, u"Timeout", Le16(kTimeoutSeconds));
    WriteWhenMissing(v, u"ConIn", KeyboardPath());
    WriteWhenMissing(v, u"ConOut", DisplayPath());
    WriteWhenMissing(v, u"ErrOut", DisplayPath());
}

void PublishBootCurrent(const SMM_VARIABLE_PROTOCOL& v) {
    std::vector<uint8_t> next, order;
    if (Read(v, u"BootNext", &next) && next.size() == 2) {
        Write(v, u"BootNext", kNvBsRt, {});  // a one-time choice: gone once taken
        if (Bootable(v, LoadLe16(next, 0), false)) {
            Write(v, u"BootCurrent", kBsRt, next);
            return;
        }
    }
    if (!Read(v, u"BootOrder", &order)) return;
    for (size_t at = 0; at + 1 < order.size(); at += 2) {
        if (Bootable(v, LoadLe16(order, at), true)) {
            Write(v, u"BootCurrent", kBsRt, Le16(LoadLe16(order, at)));
            return;
        }
    }
}

}  // namespace board

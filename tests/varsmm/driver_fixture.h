#pragma once
// The variable driver dispatched into the board's SMM environment over a flash chip holding
// the two NVRAM areas, reached through its SMI buffer and its protocols.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/devices/flash_chip.h"
#include "board/devices/super_io.h"
#include "board/firmware/flash_access.h"
#include "board/firmware/smm/smm_environment.h"
#include "board/firmware/smm/variable_smi_client.h"
#include "board/machine/machine.h"

namespace varsmm_test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kNvBsRt = 0x07;
inline constexpr uint32_t kBsRt = 0x06;
inline constexpr uint32_t kNvBs = 0x03;
inline constexpr uint32_t kBs = 0x02;
inline constexpr EFI_GUID kVendor = {
    0x5EC0A1B2, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}};
inline constexpr EFI_GUID kGlobal = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

Bytes Text(const std::string& s);  // the bytes of s and a terminating 0

struct ImageVariable {
    std::string name;
    EFI_GUID guid;
    uint32_t attributes;
    Bytes data;
    bool authenticated = false;  // written with authentication data (attributes & 0x30)
    uint64_t authValue = 0;      // its monotonic count or time stamp
    Bytes keyDigest = {};        // its key's SHA-256 (32 bytes), else zeros
};
// A headerless store image (as carried by a defaults container) of size bytes.
Bytes StoreImage(const std::vector<ImageVariable>& variables, size_t size = 0x2000);
// A flash store image: volume and file header, then the records.
Bytes VolumeImage(const std::vector<ImageVariable>& variables, size_t size = 0x30000);
inline constexpr EFI_GUID kDefaults = {
    0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};

class DriverTest : public ::testing::Test {
  protected:
    DriverTest();
    ~DriverTest() override;

    // Builds the environment and dispatches the driver's entry point.
    EFI_STATUS Start(board::SmmOptions options = {});
    // The environment without dispatching (to prepare volumes, the provider, ...).
    board::SmmEnvironment& Prepare(board::SmmOptions options = {});

    board::SmmEnvironment& Env() { return *env_; }
    board::VariableSmiClient& Smi() { return *client_; }
    board::FlashChip& Chip() { return chip_; }
    board::Machine& GetMachine() { return machine_; }
    board::SuperIo& GetSuperIo() { return superIo_; }
    SMM_VARIABLE_PROTOCOL* Variables();         // protocol form
    SMM_VARIABLE_PROTOCOL* CheckedVariables();  // second protocol (checked form)
    NVRAM_UPDATE_PROTOCOL* Update();

    // Through the SMI buffer.
    EFI_STATUS Set(const std::string& name, const EFI_GUID& guid, uint32_t attributes,
                   const Bytes& data);
    EFI_STATUS Get(const std::string& name, const EFI_GUID& guid, Bytes* data,
                   uint32_t* attributes = nullptr);
    // Through the SMM variable protocol.
    EFI_STATUS ProtocolSet(const std::string& name, const EFI_GUID& guid, uint32_t attributes,
                           const Bytes& data);
    // Every (name, GUID) enumeration returns, through the SMI buffer.
    std::vector<std::u16string> GetNames();

    // The bytes of both NVRAM areas (0x500000 and 0x530000) in the chip.
    Bytes NvramAreas() const;

  private:
    board::Machine machine_;
    board::FlashChip chip_;
    board::FlashAccess flash_{chip_};
    board::SuperIo superIo_;
    std::unique_ptr<board::SmmEnvironment> env_;
    std::unique_ptr<board::VariableSmiClient> client_;
};

}  // namespace varsmm_test

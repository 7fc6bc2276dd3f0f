#pragma once
// The board's secure-boot state and keys through the running driver: the mode variables, the
// entries of PK, KEK, db and dbx (certificate subjects and digests), enrolling a signed payload,
// back to setup mode as the firmware's setup screen does it, and the deployment mode a factory
// programs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/core/running_board.h"

namespace bsp::core {

struct ModeVariable {
    const char* name;              // "SetupMode"
    std::optional<uint8_t> value;  // absent: the variable does not exist
};

struct SignatureEntry {
    std::string type;  // "x509", "sha256", ... or the type GUID
    EFI_GUID owner{};
    std::string subject;  // x509: the certificate's subject ("(not a certificate)" when unreadable)
    std::string digest;   // x509: sha256 of the certificate; others: the data in hex
};

struct KeyDatabase {
    std::string name;  // "PK", "KEK", "db", "dbx"
    std::vector<SignatureEntry> entries;
    std::optional<size_t> malformedAt;  // where a signature list that cannot be read starts
};

struct SecureBootStatus {
    std::vector<ModeVariable> modes;  // SetupMode, SecureBoot, AuditMode, DeployedMode, VendorKeys
    std::vector<KeyDatabase> databases;
};

SecureBootStatus ReadSecureBoot(RunningBoard& board);
std::optional<uint8_t> ModeValue(const SecureBootStatus& status, const std::string& name);

// PK, KEK, db or dbx; false for any other name.
bool IsKeyDatabase(const std::string& name);
// Writes a signed payload (EFI_VARIABLE_AUTHENTICATION_2 and data) into the database; append
// asks the driver to add to it (the payload must be signed for append).
EFI_STATUS Enroll(RunningBoard& board, const std::string& database,
                  const std::vector<uint8_t>& payload, bool append);

// Reboots, opens key management during pre-boot, removes PK, closes it and reboots: the board
// then boots in setup mode. False with `error` (the driver's answer) when it could not.
bool EnterSetupMode(const std::string& boardOption, bool& created, std::string& error);

// The deployment modes a factory can program, by name, as DeploymentModeNv holds them.
std::optional<uint8_t> DeploymentModeValue(const std::string& name);
// Programs DeploymentModeNv into the board's NVRAM with the store code (the driver itself never
// leaves audit or deployed mode) and reboots the board, so it starts in that mode.
// `pkEnrolled` tells whether the flash holds a PK.
bool ProgramDeploymentMode(const std::string& boardOption, uint8_t mode, bool& pkEnrolled,
                           bool& created, std::string& error);

}  // namespace bsp::core

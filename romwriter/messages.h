/*
 * Keeps the fixed texts together so that SetMessage and SetMessageHex can copy them into the
 * message buffer.
 */
#pragma once
// The texts the plug-in leaves in QUOR_message. Hosts show them to users as they stand.
namespace romwriter::msg {

// Set before a flash context is opened, so it is what remains when the opening fails.
inline constexpr char kDriverShell[] = "Driver shell error.";
inline constexpr char kBiosSize[] = "Incorrect bios size in DMI.";
inline constexpr char kReadDone[] = "Image read successfully completed.";
inline constexpr char kMeVersion[] = "Get current ME version successfully.";
inline constexpr char kBitlocker[] =
    "Please back up your Bitlocker recovery key and suspend Bitlocker encryption in the "
    "operating system before updating your BIOS or ME firmware.";
inline constexpr char kIntegrity[] = "Image integrity check failed.";
inline constexpr char kFormat[] =
    "The file format is not correct. Ensure that the filename extension is .CAP.";
inline constexpr char kSecureLoad[] = "Failed to securely load BIOS.";
inline constexpr char kSecurity[] = "Security verification failed.";
// WriteStage shows this from its start until the outcome replaces it.
inline constexpr char kOutdated[] = "Image outdated. ";
inline constexpr char kUpdateDone[] = "BIOS update successfully completed. ";
inline constexpr char kValidationDone[] = "Image validation sucessfully completed. ";
// SetMessageHex puts the offset between the two parts: 0x1000 gives "Flash verification failed at
// offset 0x00001000."
inline constexpr char kVerifyPrefix[] = "Flash verification failed at offset ";
inline constexpr char kVerifySuffix[] = ".";

}  // namespace romwriter::msg

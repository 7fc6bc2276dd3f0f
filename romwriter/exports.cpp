// The five exported functions and the exported variables with their initial values.
#include "romwriter/exports.h"

#include "romwriter/capsule_checks.h"
#include "romwriter/flash_update.h"
#include "romwriter/messages.h"
#include "romwriter/plugin_state.h"
#include "romwriter/smi_flash.h"
#include "romwriter/variable_service.h"

using namespace romwriter;

extern "C" {

// Array sizes are part of the contract with the host and must agree with the header. The unused
// tail is zero: this 18-character name leaves two zero bytes.
char QUOR_mb[20] = "ORBIT-K410-MAXI-X5";
char QUOR_customer[8] = "ORVO";
char QUOR_major_version[4] = "90";
char QUOR_minor_version[4] = "16";
char QUOR_hardware_compatible_version[4] = "2";
char QUOR_date[12] = "11/10/2025";
uint32_t QUOR_flash_size = 0x01000000;
// Setting this to 0 makes QUOR_update_bios_firmware() ignore the flags it is given.
uint32_t QUOR_caller_id = 0xFFFFFFFF;
uint32_t QUOR_systemflag = 6;
char QUOR_Model_String[20] = "ORBIT K410-MAXI X5";
uint32_t QUOR_pmbase = 0x1800;
uint32_t QUOR_A_S5_Pkg = 7;
uint32_t QUOR_logo = 1;
uint8_t QUOR_product = 0;
uint8_t QUOR_boot_block_version[4] = {0, 0, 0, 0};
uint32_t QUOR_block_count = 0;
char QUOR_message[128] = "";

uint32_t QUOR_check_bios_sw_version() { return 4; }

uint32_t QUOR_platform_specific_update_pre_check(int32_t type, uint32_t* out) {
    // A null out gets the same code as an unknown type. For other calls *out is cleared first, so
    // a type that fails leaves 0 unless its check stores something else.
    if (!out) return kBadPreCheckType;
    *out = 0;
    switch (type) {
        case 1:
            return ManagementEngineCheck(out);
        case 2:
            *out = 1;
            return kOk;
        case 3: {
            static constexpr uint8_t kGuid[16] = {0xA3, 0x31, 0x1C, 0xC6, 0x5D, 0xCB, 0xDD, 0x46,
                                                  0x9F, 0xE5, 0x8A, 0x82, 0xBB, 0xC7, 0x24, 0x83};
            static constexpr VarChar kName[] = {'K', 'v', 'l', 'W', 'r', 'a', 'p', 'p',
                                                'e', 'r', 'S', 'e', 't', 'u', 'p', 0};
            // If the interface does not open, these zeros make *out 0 and the call still returns
            // kOk. Otherwise *out is the fourth byte with bit 1 cleared: 0x03 gives 1 and 0x02
            // gives 0.
            uint8_t value[4] = {0, 0, 0, 0};
            if (OpenVariableInterface()) {
                uint32_t attributes = 0, size = sizeof(value);
                GetVariable(kName, kGuid, &attributes, &size, value);
                CloseVariableInterface();
            }
            *out = value[3] & ~2u;
            return kOk;
        }
        default:
            return kBadPreCheckType;
    }
}

uint32_t QUOR_get_bios_image(uint8_t* buffer, uint32_t* length) {
    SetMessage(msg::kBiosSize);
    // On entry *length is the room in the buffer, which must hold the whole flash.
    if (!buffer || !length || *length < kFlashSize) return kBufferTooSmall;
    uint8_t info[kInfoBlockSize];
    if (FindInformationBlock(info) != kOk) return kNoInformationBlock;
    // Reading back needs only the project code to match; model, brand and compatibility are
    // checked for updates.
    const uint32_t identity = CheckProjectCode(info);
    if (identity != kOk) return identity;
    return ReadBackImage(buffer, length);
}

uint32_t QUOR_check_bios_image(uint8_t* capsule, uintptr_t entry, uint32_t flags) {
    QUOR_block_count = 0;
    const uint32_t c = CallerC();
    if (!(CallerH() == 0x100 || c == 0x200 || c == 0x202 || c == 0x2101 || c == 0x300))
        return kCallerRefused;
    // Validation runs the same path as an update, with kFlagValidate added to the caller's flags.
    const uint32_t result = QUOR_update_bios_firmware(capsule, entry, flags | kFlagValidate);
    // Set only on success, so after a failure the message from the failing step is kept.
    if (result == kOk) SetMessage(msg::kValidationDone);
    return result;
}

uint32_t QUOR_update_bios_firmware(uint8_t* capsule, uintptr_t entry, uint32_t flags) {
    // Stored before the checks, so that the flag tests below work with this call's flags and not
    // those of an earlier one.
    g_state.flags = QUOR_caller_id == 0 ? 0 : flags;
    g_state.entry = entry;
    uint8_t info[kInfoBlockSize];
    // The information block must be found even when kFlagSkipIdentity is set.
    if (FindInformationBlock(info) != kOk) return kNoInformationBlock;
    if (!HasFlag(kFlagSkipIdentity)) {
        const uint32_t identity = CheckIdentity(info);
        if (identity != kOk) return identity;
        // The volume check sits inside the identity branch, so skipping identity skips it too. It
        // applies only to partial updates.
        if (HasFlag(kFlagPartial) && !HasFlag(kFlagSkipFvCheck) && FirmwareVolumePreCheck() != kOk)
            return kFvPreCheckFailed;
    }
    // Opened only after the identity checks, whose early returns therefore have nothing to close.
    // From here on there is a single way out through CloseFlashContext().
    const uint32_t opened = OpenFlashContext();
    if (opened != kOk) return opened;
    uint8_t* image = nullptr;
    uint32_t result = CheckCapsule(capsule, &image);
    // The image pointer is set only when CheckCapsule() returns kOk, so the result must be tested
    // first.
    if (result == kOk && PluginWritesFlash()) result = WriteStage(image);
    CloseFlashContext();
    return result;
}
}

// The file marker a host reads without loading the plug-in: the DOS stub's message with the
// build's marker written over it from the third character on.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define ROMWRITER_MODULE "romwriter32.dll"
// The marker takes the place of characters 3 to 12, so the DOS message keeps its 39 characters. In
// kFileMarker the module name therefore starts at offset 40.
#define ROMWRITER_STUB "Th$QUORFIRM$ cannot be run in DOS mode."
#else
#define ROMWRITER_MODULE "romwriter64.dll"
// This marker is two characters longer and also covers the space and the "c" of "cannot", which
// keeps the length at 39.
#define ROMWRITER_STUB "Th$64QUORFIRM$annot be run in DOS mode."
#endif
// A Windows image carries the marker in its real DOS stub (written there after linking).
#if !defined(_WIN32)
__attribute__((used, section(".romwriter_id"))) static const char kFileMarker[] =
    ROMWRITER_STUB "\0" ROMWRITER_MODULE;
#endif

/*
 * Decides whether an update may go ahead before flash is written. The identity checks read an
 * information block copied out of the mapped flash window, while the volume check maps the window
 * again for itself. The capsule check goes from header to size to upload to verification and gives
 * out the image pointer only at the end. The version check stands apart from the capsule and opens
 * its own flash context. Results are returned as codes, and some steps also set a message.
 */
#include "romwriter/capsule_checks.h"

#include "romwriter/area_table.h"
#include "romwriter/byte_io.h"
#include "romwriter/messages.h"
#include "romwriter/phys_buffer.h"
#include "romwriter/plugin_state.h"
#include "romwriter/secure_flash.h"
#include "romwriter/smi_flash.h"

namespace romwriter {

namespace {

constexpr uint8_t kLocatorGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                      0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};
constexpr char kInfoSignature[] = "$BOOTEFI$";
constexpr char kProjectCode[] = "Z3907";
constexpr char kModel[] = "ORBIT-K410-MAXI-X5";
constexpr char kBrand[] = "ORVO";
constexpr uint8_t kHighestCompatibility = '2';
constexpr uint32_t kMeReadSize = 0x20000;
// Packed the way ManagementEngineCheck() packs the last three parts: (1 << 24) + (32 << 16) +
// 2473. The leading 16 is compared separately.
constexpr uint32_t kMeAdviceBound = 0x012009A9;  // 16.1.32.2473
constexpr uint8_t kVerifyMode2 = 2;
constexpr uint8_t kVerifyMode4 = 4;

const char* const kPreCheckAreas[] = {"NVRAM", "FV_US_MAIN", "FV_MAIN", "FV_BB",
                                      "FV_BB_AFTER_MEMORY"};

// 0 = no verification, else the mode to ask for.
uint8_t VerificationMode() {
    // The order of the tests matters. kFlagVerifyMode4 wins even while validating, and callers
    // that get as far as the CallerH() test with 0x100 are given mode 2 even while validating.
    // Caller 0x300 gets mode 4 when writing and 0 when validating without that flag.
    const bool validating = Validating();
    const uint32_t c = CallerC();
    if (HasFlag(kFlagVerifyMode4)) return kVerifyMode4;
    if (c == 0x101 || c == 0x200) return validating ? 0 : kVerifyMode2;
    if (c == 0x300) return validating ? 0 : kVerifyMode4;
    if (CallerH() == 0x100) return kVerifyMode2;
    return validating ? 0 : kVerifyMode2;
}

}  // namespace

uint32_t FindInformationBlock(uint8_t* out) {
    Mapping window;
    if (!window.Map(kFlashWindowBase, kFlashSize)) return kResourceFailure;
    const uint8_t* w = window.bytes;
    uint32_t guidAt = 0;
    // Searches downwards in steps of 8, so the highest aligned match wins. Starting 16 below the
    // end keeps the comparison inside the window, and the test for 0 stops the unsigned offset
    // from wrapping.
    for (uint32_t p = kFlashSize - 16;; p -= 8) {
        if (SameBytes(w + p, kLocatorGuid, 16)) {
            guidAt = p;
            break;
        }
        if (p == 0) break;
    }
    uint32_t result = kNoInformationBlock;
    // Zero means that no GUID was found. The signature is then searched byte by byte upwards from
    // the GUID.
    if (guidAt != 0) {
        for (uint32_t p = guidAt; p + 9 < kFlashSize; ++p) {
            if (SameBytes(w + p, kInfoSignature, 9)) {
                // A block that starts near the end of the flash is read as far as it goes.
                const uint32_t room = kFlashSize - p;
                const uint32_t n = room < kInfoBlockSize ? room : kInfoBlockSize;
                // Clearing first gives the part past the flash end a defined value: with 100 bytes
                // of room, bytes 100 to 156 stay zero.
                FillBytes(out, 0, kInfoBlockSize);
                CopyBytes(out, w + p, n);
                result = kOk;
                break;
            }
        }
    }
    window.Unmap();
    return result;
}

uint32_t CheckProjectCode(const uint8_t* info) {
    // Compares five characters without the terminator, so text may follow the code in the block.
    return SameBytes(info + 106, kProjectCode, 5) ? kOk : kBadProjectCode;
}

uint32_t CheckIdentity(const uint8_t* info) {
    if (CheckProjectCode(info) != kOk) return kBadProjectCode;
    // sizeof takes in the terminating zero, so a longer model name that begins with this one is
    // refused.
    if (!SameBytes(info + 14, kModel, sizeof(kModel))) return kBadModel;
    if (!SameBytes(info + 74, kBrand, sizeof(kBrand))) return kBadBrand;
    // Compared as a character: '2' passes and '3' is refused.
    if (info[11] > kHighestCompatibility) return kBadCompatibility;
    return kOk;
}

uint32_t FirmwareVolumePreCheck() {
    Mapping window;
    if (!window.Map(kFlashWindowBase, kFlashSize)) return kFvPreCheckFailed;
    uint32_t result = kOk;
    for (const char* name : kPreCheckAreas) {
        const FlashArea* area = FindArea(name);
        // A name missing from the area table is passed over, not treated as a failure. Tag("_FVH")
        // is 0x4856465F, the value Read32() gives for those bytes in memory order.
        if (area && Read32(window.bytes + area->offset + kFvSignatureOffset) != Tag("_FVH")) {
            result = kFvPreCheckFailed;
            break;
        }
    }
    window.Unmap();
    return result;
}

uint32_t CheckCapsule(uint8_t* capsule, uint8_t** image) {
    SetMessage(msg::kIntegrity);
    if (!SecureFlashOffered()) return kSecureFlashFailed;
    // The image must lie inside the capsule: an offset past the header would run the
    // 16 MiB image off the end of the host's buffer.
    if (!capsule || !SameBytes(capsule, kCapsuleGuid, 16) ||
        Read32(capsule + 16) != kCapsuleHeaderSize || Read16(capsule + 28) > kCapsuleHeaderSize) {
        SetMessage(msg::kFormat);
        return kCapsuleNotRecognised;
    }
    // 0x1001000 is the 0x1000 header plus the 0x1000000 image, so an image at the largest accepted
    // offset ends exactly at the capsule's end.
    if (Read32(capsule + 24) != kCapsuleSize) {
        SetMessage(msg::kSecureLoad);
        return kCapsuleSizeWrong;
    }
    // The upload happens only when validating and comes before verification; a failed one shares
    // its result code with a wrong size.
    if (Validating() && !UploadCapsule(capsule, kCapsuleSize)) {
        SetMessage(msg::kSecureLoad);
        return kCapsuleSizeWrong;
    }
    const uint8_t mode = VerificationMode();
    if (mode != 0 && !VerifyCapsule(mode, kCapsuleSize)) {
        SetMessage(msg::kSecurity);
        return kSecureFlashFailed;
    }
    *image = capsule + Read16(capsule + 28);
    return kOk;
}

bool PluginWritesFlash() {
    // Caller 0x101 without the validate or mode 4 flag gets false, and the update then ends with
    // the result of CheckCapsule().
    return Validating() || HasFlag(kFlagVerifyMode4) || (CallerH() == 0x100 && CallerC() != 0x101);
}

uint32_t ManagementEngineCheck(uint32_t* advice) {
    const uint32_t opened = OpenFlashContext();
    // On an open error *advice is left as it was, as it also is when no marker is found.
    if (opened != kOk) return opened;
    FlashBegin();
    FlashRead(0, kMeReadSize);
    const uint8_t* data = DataBuffer();
    uint32_t at = 0xFFFFFFFF;
    for (uint32_t p = 0; p + 4 <= kMeReadSize; ++p) {
        if (SameBytes(data + p, "$MN2", 4)) {
            at = p;
            break;
        }
    }
    // The version numbers follow the marker at +8; a marker too close to the end has none.
    if (at == 0xFFFFFFFF || at + 16 > kMeReadSize) {
        FlashEnd();
        CloseFlashContext();
        return kNoInformationBlock;
    }
    const uint32_t major = Read16(data + at + 8);
    // For 16.1.32.2400, v is 0x01200960, which is below the bound and gives advice 1. Build 2473
    // equals the bound and gives 0, as does a major other than 16.
    const uint32_t v = (static_cast<uint32_t>(Read16(data + at + 10)) << 24) +
                       (static_cast<uint32_t>(Read16(data + at + 12)) << 16) +
                       Read16(data + at + 14);
    SetMessage(msg::kMeVersion);
    FlashEnd();
    CloseFlashContext();
    if (major == 16 && v < kMeAdviceBound) {
        SetMessage(msg::kBitlocker);
        *advice = 1;
    } else {
        *advice = 0;
    }
    return kOk;
}

}  // namespace romwriter

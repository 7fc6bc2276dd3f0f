#pragma once
// Process-wide state of the plug-in besides its exported variables: the update flags and the
// SEG32 entry of the last update call, the result codes and the message writer.
#include <cstddef>
#include <cstdint>

namespace romwriter {

// Update flags (third argument of the check and update exports).
enum UpdateFlag : uint32_t {
    kFlagSkipIdentity = 0x8,
    kFlagVerifyMode4 = 0x10,
    kFlagPartial = 0x100,
    kFlagWholeBackup = 0x400,
    kFlagClearNv = 0x800,
    kFlagUserMain = 0x1000,  // keep no "BSA_" block; with kFlagPartial also write FV_US_MAIN
    kFlagSkipFvCheck = 0x2000,
    kFlagFtmActive = 0x8000,
    kFlagValidate = 0x80000000,
};

enum Result : uint32_t {
    kOk = 0,
    kBadProjectCode = 0x80000001,
    kBadModel = 0x80000002,
    kBadBrand = 0x80000004,
    kBadCompatibility = 0x80000005,
    kFvPreCheckFailed = 0x80000009,
    kNoInformationBlock = 0x80000010,
    kResourceFailure = 0x80000020,
    kBufferTooSmall = 0x80000021,
    kCallerRefused = 0x80000022,
    // A block still differed from the capsule after its last retry.
    kFlashVerifyFailed = 0x80000040,
    kCapsuleNotRecognised = 0x80001000,
    kCapsuleSizeWrong = 0x80001001,
    kSecureFlashFailed = 0x80001002,
    kBadPreCheckType = 0xFFFFFFFF,
};

struct PluginState {
    uint32_t flags;   // flags in force for the current (or last) update call
    uintptr_t entry;  // SEG32 entry of the current (or last) update call; 0 = no SEG32 path
};
extern PluginState g_state;

inline bool Validating() { return (g_state.flags & kFlagValidate) != 0; }
inline bool HasFlag(uint32_t flag) { return (g_state.flags & flag) != 0; }

// Caller identifier as the rules read it: C (low 16 bits) and H (the family byte, bits 8-15).
uint32_t CallerC();
uint32_t CallerH();

// Copies text with its NUL into QUOR_message, cut to fit the buffer.
void SetMessage(const char* text);
// prefix + "0x" + eight hex digits of value + suffix.
void SetMessageHex(const char* prefix, uint32_t value, const char* suffix);

// Block counter (QUOR_block_count).
void CountAdd(uint32_t n);
void CountSub(uint32_t n);

}  // namespace romwriter
